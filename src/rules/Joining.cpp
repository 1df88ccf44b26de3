#include "rules/Joining.h"

#include "primitives/Errors.h"
#include "primitives/FileStream.h"
#include "primitives/Sha256.h"
#include "rules/Checksums.h"

#include <QDir>
#include <QFileInfo>

#include <memory>
#include <vector>

namespace {

// Refuses a destination that is one of the pieces the join would read: creating it would
// empty that piece before it is read.
void checkDestination(const QString &destination, const QList<QStringList> &series)
{
    if (!FileExists(destination))
        return; // a new file cannot be a piece
    for (const QStringList &pieces : series)
        for (const QString &name : pieces)
            if (SameFile(name, destination))
                throw QuorvaneError(
                    QStringLiteral("The destination \"%1\" is one of the files to join (%2)")
                        .arg(destination, name));
}

constexpr qint64 BlockBytes = 1 << 20;

// Reads a file from offset on a block at a time, each block to take, each counted by advance;
// where it ends.
qint64 readBlocks(FileStream &file, qint64 offset, const std::function<void(qint64)> &advance,
                  const std::function<void(QByteArrayView)> &take)
{
    file.setPosition(offset);
    QByteArray block(BlockBytes, Qt::Uninitialized);
    for (;;) {
        if (const auto &hook = BeforeCopyStepHook())
            hook();
        const qint64 n = file.read(block.data(), BlockBytes);
        if (n < 0)
            throw Errors::readError(file.lastError());
        if (n == 0)
            return offset;
        take(QByteArrayView(block.constData(), n));
        advance(n);
        offset += n;
    }
}

// A source another program changed between the sieve's two reads of it.
QuorvaneError changedError(const QString &fileName)
{
    return QuorvaneError(
        QStringLiteral("\"%1\" changed on disk during the join, which reads it twice: the "
                       "destination was left as it was")
            .arg(QDir::toNativeSeparators(fileName)));
}

// Lines written through a buffer of their own.
class LineOutput
{
  public:
    explicit LineOutput(FileReplacement &destination) : m_destination(destination)
    {
        m_buffer.reserve(BlockBytes + 4096);
    }
    void write(QByteArrayView content, QByteArrayView ending)
    {
        if (m_buffer.size() + content.size() + ending.size() > BlockBytes)
            flush();
        if (content.size() > BlockBytes) {
            m_destination.write(content.data(), content.size());
        } else {
            m_buffer.append(content);
        }
        m_buffer.append(ending);
    }
    void flush()
    {
        m_destination.write(m_buffer.constData(), m_buffer.size());
        m_buffer.resize(0);
    }

  private:
    FileReplacement &m_destination;
    QByteArray m_buffer;
};

} // namespace

QString JoinJob::countsText(const LineSieve::Counts &counts)
{
    return QStringLiteral("%1 %2 read, %3 written, %4 %5 left out, %6 left out as listed")
        .arg(counts.read)
        .arg(counts.read == 1 ? QStringLiteral("line") : QStringLiteral("lines"))
        .arg(counts.written)
        .arg(counts.repeats)
        .arg(counts.repeats == 1 ? QStringLiteral("repeat") : QStringLiteral("repeats"))
        .arg(counts.listed);
}

QString CompanionName(const QString &fileName, int number)
{
    const qsizetype dot = ExtensionDot(fileName);
    return fileName.left(dot < 0 ? fileName.size() : dot) + QStringLiteral("._") +
           QString::number(number);
}

QStringList SeriesOf(const QString &fileName)
{
    QStringList series;
    int number = 1;
    for (QString name = fileName; FileExists(name); name = CompanionName(name, ++number))
        series << name;
    return series;
}

bool JoinJob::JoinFiles(const QString &destinationName, const QStringList &sources,
                        const std::function<void(const QString &)> &passedOver, CopySink *sink,
                        bool verify, const JoinSieve &sieving)
{
    Counts = {};
    ChecksumVerdict.clear();
    ChecksumMatches = false;
    DestinationWritten = false;
    QList<QStringList> series; // each source's pieces, listed once
    qint64 total = 0;
    for (const QString &source : sources) {
        series << SeriesOf(source);
        for (const QString &name : std::as_const(series.last()))
            total += qMax<qint64>(FileSizeOf(name), 0);
    }
    checkDestination(destinationName, series);
    QStringList inputs;
    for (const QStringList &pieces : std::as_const(series))
        inputs += pieces;
    const std::optional<Checksums::Listing> listing =
        verify && !sources.isEmpty() ? Checksums::findListing(sources.first()) : std::nullopt;
    qint64 listBytes = 0;
    for (const QString &list : sieving.lists)
        listBytes += qMax<qint64>(FileSizeOf(list), 0);
    Run run(*this, (listing ? 2 * total : total) + listBytes, sink);
    // Made whole beside the destination and put in its place at the end: a stop, a failure
    // or a signal leaves the old destination as it was.
    FileReplacement destination(destinationName, inputs + sieving.lists);
    Sha256 whole;    // of the destination: the pieces in order
    QString differs; // the first listed piece that differs
    std::unique_ptr<LineSieve> sieve;
    std::unique_ptr<LineOutput> output;
    std::unique_ptr<LineSplitter> lines;
    LineSieve::Write write;
    // Sieved, the pieces stay open until the end: they may be read again. What the first read
    // found of each is kept, so that the second finds out a change by another program: its
    // size, and the lines' digest up to its end.
    struct Opened
    {
        std::unique_ptr<FileStream> file;
        qint64 size;
        LineSieve::Digest digest;
    };
    std::vector<Opened> opened;
    try {
        if (sieving.active()) {
            sieve = std::make_unique<LineSieve>(sieving.unique, total + listBytes, sieving.budget);
            output = std::make_unique<LineOutput>(destination);
            write = [&](QByteArrayView content, QByteArrayView ending) {
                output->write(content, ending);
            };
            for (const QString &list : sieving.lists)
                ReadListLines(
                    list, [&](qint64 n) { run.advance(list, n); },
                    [&](QByteArrayView content) { sieve->addListLine(content); });
            sieve->flushLines();
            lines =
                std::make_unique<LineSplitter>([&](QByteArrayView content, QByteArrayView ending) {
                    sieve->addLine(content, ending, write);
                });
        }
        for (qsizetype i = 0; i < sources.size(); ++i) {
            if (passedOver && series[i].isEmpty())
                passedOver(sources[i]);
            for (const QString &name : std::as_const(series[i])) {
                auto owned = std::make_unique<FileStream>(name, FileMode::OpenReadDenyWrite);
                FileStream &piece = *owned;
                if (sieve) {
                    const qint64 size = readBlocks(
                        piece, 0, [&](qint64 n) { run.advance(name, n); },
                        [&](QByteArrayView block) { lines->add(block); });
                    sieve->flushLines(write);
                    opened.push_back({std::move(owned), size, sieve->deferredDigest()});
                } else {
                    run.copy(destination, piece, 0, name);
                }
                if (!listing)
                    continue;
                // The piece read again, while it is still open and kept from change.
                const std::optional<QByteArray> listed = listing->digestOf(name);
                Sha256 own;
                Checksums::hashRange(piece, 0, piece.size(),
                                     listed ? QList<Sha256 *>{&own, &whole}
                                            : QList<Sha256 *>{&whole},
                                     [&](qint64 bytes) { run.advance(name, bytes); });
                if (listed && own.hex() != *listed && differs.isEmpty())
                    differs = name;
            }
        }
        if (sieve) {
            lines->finish();
            sieve->flushLines(write);
            if (sieve->deferred()) {
                // The lines from the first one not decided: decided a partition at a time,
                // then read again and written where kept.
                run.setTotal(run.total() + total - sieve->deferredAt());
                const QString &last = destinationName;
                sieve->decideDeferred([&] { run.advance(last, 0); });
                LineSplitter again([&](QByteArrayView content, QByteArrayView ending) {
                    if (sieve->keepNext(content))
                        output->write(content, ending);
                });
                qint64 start = 0; // of the piece in the joined stream
                for (const Opened &piece : opened) {
                    if (start + piece.size > sieve->deferredAt()) {
                        const QString &name = piece.file->fileName();
                        if (piece.file->size() != piece.size ||
                            readBlocks(
                                *piece.file, qMax<qint64>(0, sieve->deferredAt() - start),
                                [&](qint64 n) { run.advance(name, n); },
                                [&](QByteArrayView block) { again.add(block); }) != piece.size ||
                            sieve->readAgainDigest() != piece.digest)
                            throw changedError(name);
                    }
                    start += piece.size;
                }
                again.finish();
                if (!opened.empty() && sieve->readAgainDigest() != sieve->deferredDigest())
                    throw changedError(opened.back().file->fileName());
            }
            output->flush();
            Counts = sieve->counts();
        }
    } catch (const CopyStopped &) {
        return false;
    }
    // The check comes before the commit: a join that differs from its listing replaces
    // nothing (its temporary goes with destination).
    if (listing) {
        const QString listingName = QFileInfo(listing->fileName).fileName();
        const QByteArray wholeListed = listing->digests.value(listing->wholeName);
        if (differs.isEmpty() && sieve && Counts.written < Counts.read) {
            ChecksumMatches = true;
            ChecksumVerdict = QStringLiteral("checksum of the pieces matches (%1); the "
                                             "destination was not checked: lines were left out")
                                  .arg(listingName);
        } else if (!differs.isEmpty()) {
            ChecksumVerdict = QStringLiteral("checksum differs: the piece \"%1\" is not the one "
                                             "listed in \"%2\"")
                                  .arg(QFileInfo(differs).fileName(), listingName);
        } else if (wholeListed.isEmpty() || whole.hex() != wholeListed) {
            ChecksumVerdict =
                QStringLiteral("checksum differs: \"%1\" is not \"%2\" as listed "
                               "in \"%3\"")
                    .arg(QFileInfo(destinationName).fileName(), listing->wholeName, listingName);
        } else {
            ChecksumMatches = true;
            ChecksumVerdict = QStringLiteral("checksum matches (%1)").arg(listingName);
        }
        if (!ChecksumMatches)
            return true;
    }
    run.commit(destination, destinationName);
    DestinationWritten = true;
    return true;
}

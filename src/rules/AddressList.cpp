#include "rules/AddressList.h"

#include "primitives/Errors.h"
#include "primitives/FileStream.h"
#include "primitives/Scan.h"
#include "primitives/TextFile.h"
#include "rules/ExternalSort.h"
#include "rules/LineSieve.h"

#include <QStringEncoder>
#include <QStringList>
#include <QtEndian>
#include <cstring>

namespace {

// The code points of text, one at a time; a lone surrogate is itself.
template <typename F> bool allCodePoints(QStringView text, F &&accept)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        if (!accept(c))
            return false;
    }
    return true;
}

qsizetype codePointCount(QStringView text)
{
    qsizetype n = 0;
    allCodePoints(text, [&](char32_t) { return ++n, true; });
    return n;
}

bool isAsciiLetter(char32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(char32_t c)
{
    return c >= '0' && c <= '9';
}

bool isLetter(char32_t c)
{
    return c < 0x80 ? isAsciiLetter(c) : QChar::isLetter(c);
}

bool validLocalPart(QStringView local)
{
    static const QString atext = QStringLiteral("!#$%&'*+-/=?^_`{|}~");
    const qsizetype n = codePointCount(local);
    if (n < 1 || n > 64 || local.startsWith(u'.') || local.endsWith(u'.') || local.contains(u".."))
        return false;
    return allCodePoints(local, [](char32_t c) {
        return isLetter(c) || isAsciiDigit(c) || c == '.' || (c < 0x80 && atext.contains(QChar(c)));
    });
}

bool validDomain(QStringView domain)
{
    const auto labels = domain.split(u'.');
    if (labels.size() < 2)
        return false;
    for (const QStringView label : labels) {
        const qsizetype n = codePointCount(label);
        if (n < 1 || n > 63 || label.startsWith(u'-') || label.endsWith(u'-'))
            return false;
        if (!allCodePoints(label,
                           [](char32_t c) { return isLetter(c) || isAsciiDigit(c) || c == '-'; }))
            return false;
    }
    const QStringView last = labels.last();
    return codePointCount(last) >= 2 && allCodePoints(last, isLetter);
}

} // namespace

QString AddressListWriter::listedMessage(qint64 pieces)
{
    return QStringLiteral("%1 %2 left out as found in the lists to leave out")
        .arg(pieces)
        .arg(pieces == 1 ? QStringLiteral("address") : QStringLiteral("addresses"));
}

QString AddressChoices::names() const
{
    QStringList applied;
    if (unique)
        applied << QStringLiteral("Unique");
    if ((unique || !leaveOut.isEmpty()) && ignoreCase)
        applied << QStringLiteral("Ignore case");
    if (sorted)
        applied << QStringLiteral("Sorted");
    if (validOnly)
        applied << QStringLiteral("Valid only");
    if (!leaveOut.isEmpty())
        applied << QStringLiteral("Leave out");
    return applied.join(QStringLiteral(", "));
}

bool IsValidAddress(QStringView piece)
{
    const qsizetype at = piece.indexOf(u'@');
    if (at < 0 || piece.indexOf(u'@', at + 1) >= 0 || codePointCount(piece) > 254)
        return false;
    return validLocalPart(piece.first(at)) && validDomain(piece.sliced(at + 1));
}

QString foldedCase(QStringView text)
{
    QString folded;
    folded.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        c = QChar::toCaseFolded(c);
        if (QChar::requiresSurrogates(c)) {
            folded += QChar(QChar::highSurrogate(c));
            folded += QChar(QChar::lowSurrogate(c));
        } else {
            folded += QChar(char16_t(c));
        }
    }
    return folded;
}

AddressListWriter::AddressListWriter(const AddressChoices &choices, const TextWriter &write,
                                     qsizetype runBytes, qsizetype listBytes)
    : m_choices(choices), m_write(write), m_runBytes(runBytes), m_utf8(isUtf8(write.encoding()))
{
    if (m_choices.unique || m_choices.sorted)
        m_sorter = std::make_unique<ExternalSorter>(ExternalSorter::Order::BytesThenNumber,
                                                    m_choices.unique, runBytes);
    if (m_choices.leaveOut.isEmpty())
        return;
    qint64 bytes = 0;
    for (const QString &list : m_choices.leaveOut)
        bytes += qMax<qint64>(FileSizeOf(list), 0);
    m_sieve = std::make_unique<LineSieve>(false, bytes, listBytes, true);
    for (const QString &list : m_choices.leaveOut)
        ReadListLines(list, {}, [&](QByteArrayView content) {
            if (!m_choices.ignoreCase) {
                m_sieve->addListLine(content);
                return;
            }
            const QString line =
                m_utf8 ? QString::fromUtf8(content) : decodeSystemCodePage(content);
            m_sieve->addListLine(listKey(line));
        });
    m_sieve->flushLines();
}

QByteArray AddressListWriter::listKey(QStringView piece) const
{
    const QString folded = m_choices.ignoreCase ? foldedCase(piece) : QString();
    const QStringView key = m_choices.ignoreCase ? QStringView(folded) : piece;
    QByteArray bytes;
    if (m_utf8)
        bytes = key.toUtf8();
    else
        appendSystemCodePage(bytes, key);
    return bytes;
}

AddressListWriter::~AddressListWriter()
{
    // The pieces before a failure are handed on whole; the failure itself goes on.
    try {
        flushPending();
    } catch (...) {
    }
}

void AddressListWriter::flushPending()
{
    if (m_pending.isEmpty())
        return;
    m_write.encodedBytes(m_pending);
    m_pending.resize(0); // keeps the capacity
}

void AddressListWriter::add(QStringView piece)
{
    if (m_choices.validOnly && !IsValidAddress(piece))
        return;
    if (!m_sieve) {
        keep(piece);
        return;
    }
    // Compared by its key; the piece itself rides along (its UTF-16) and comes back to
    // keep() when it is not listed.
    m_sieve->addLine(
        listKey(piece),
        QByteArrayView(reinterpret_cast<const char *>(piece.utf16()), 2 * piece.size()),
        [this](QByteArrayView, QByteArrayView utf16) { keepUtf16(utf16); });
}

void AddressListWriter::keepUtf16(QByteArrayView utf16)
{
    m_kept.resize(utf16.size() / 2);
    std::memcpy(m_kept.data(), utf16.data(), size_t(utf16.size()));
    keep(m_kept);
}

void AddressListWriter::keep(QStringView piece)
{
    if (!m_sorter) {
        // Gathered encoded, as the save would encode them, and handed on in blocks. An
        // ASCII piece (most) has the same bytes in UTF-8 and in every code page, its break
        // put after it in the same step.
        const qsizetype old = m_pending.size();
        m_pending.resize(old + piece.size() + 2);
        char *out = m_pending.data() + old;
        if (Scan::narrow<Scan::Narrow::Ascii>(out, piece.utf16(), piece.size())) {
            std::memcpy(out + piece.size(), "\r\n", 2);
            lineWritten();
            return;
        }
        m_pending.resize(old);
        if (!encode(m_pending, piece))
            ++m_unstorable;
        endLine();
        return;
    }
    // Only the pieces written count as saved with substitutes, and many a piece sorted is
    // dropped as a repeat: the position's lowest bit carries the fact to the write. Equal
    // pieces still come in the order they were added.
    m_encoded.clear();
    const quint64 position = quint64(m_added++) << 1;
    if (foldsCase()) {
        // Sorted by the folded piece, then where it came (the first met of equal ones
        // first), and carrying the piece as it is: folded, NUL (pieces hold none), the
        // position big-endian, then the piece unless it is its own folded case (most are).
        if (Scan::isAscii(piece)) { // most addresses: folded a byte at a time
            m_encoded.resize(piece.size());
            char *out = m_encoded.data();
            for (const QChar c : piece)
                *out++ = char(c >= u'A' && c <= u'Z' ? c.unicode() + 32 : c.unicode());
        } else if (m_utf8) {
            m_encoded = foldedCase(piece).toUtf8();
        } else {
            appendSystemCodePage(m_encoded, foldedCase(piece));
        }
        const qsizetype folded = m_encoded.size();
        const quint64 bigEndian = qToBigEndian(position);
        m_encoded.append('\0').append(reinterpret_cast<const char *>(&bigEndian), 8);
        const qsizetype at = m_encoded.size();
        if (!encode(m_encoded, piece))
            m_encoded[at - 1] = char(m_encoded[at - 1] | 1);
        if (QByteArrayView(m_encoded).sliced(at) == QByteArrayView(m_encoded).first(folded))
            m_encoded.truncate(at);
        m_sorter->add(m_encoded, position | (m_encoded[folded + 8] & 1));
    } else {
        const bool storable = encode(m_encoded, piece);
        m_sorter->add(m_encoded, position | (storable ? 0 : 1));
    }
}

bool AddressListWriter::encode(QByteArray &bytes, QStringView piece)
{
    if (!m_utf8)
        return appendSystemCodePage(bytes, piece);
    QStringEncoder utf8(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    const qsizetype old = bytes.size();
    bytes.resize(old + utf8.requiredSpace(piece.size()));
    bytes.resize(utf8.appendToBuffer(bytes.data() + old, piece) - bytes.constData());
    return true;
}

QString AddressListWriter::unstorableMessage(qint64 pieces)
{
    return QStringLiteral("%1 %2 characters that %3 cannot store: %4 saved with ? in their "
                          "place")
        .arg(pieces)
        .arg(pieces == 1 ? QStringLiteral("address held") : QStringLiteral("addresses held"))
        .arg(systemCodePageName())
        .arg(pieces == 1 ? QStringLiteral("it was") : QStringLiteral("they were"));
}

void AddressListWriter::writeEncoded(QByteArrayView bytes, quint64 position)
{
    m_unstorable += qint64(position & 1);
    m_pending.append(bytes.data(), bytes.size());
    endLine();
}

void AddressListWriter::endLine()
{
    m_pending.append("\r\n", 2);
    lineWritten();
}

void AddressListWriter::lineWritten()
{
    ++m_written;
    if (m_pending.size() >= (64 << 10))
        flushPending();
}

qint64 AddressListWriter::finish()
{
    if (m_sieve) {
        m_sieve->finishStored([this](QByteArrayView, QByteArrayView utf16) { keepUtf16(utf16); });
        m_listed = m_sieve->counts().listed;
        m_sieve.reset();
    }
    flushPending();
    if (!m_sorter)
        return m_written;
    QByteArray previous;
    bool first = true;
    // A record's key (what pieces count once by) and the piece as written.
    const bool folds = foldsCase();
    auto keyOf = [&](QByteArrayView bytes) {
        return folds ? bytes.first(bytes.indexOf('\0')) : bytes;
    };
    auto pieceOf = [&](QByteArrayView bytes) {
        if (!folds)
            return bytes;
        const QByteArrayView key = keyOf(bytes), piece = bytes.sliced(key.size() + 9);
        return piece.isEmpty() ? key : piece; // a piece in its folded case carries no copy
    };
    // True for the first of pieces of equal keys (they come together, the first added
    // first).
    auto isNew = [&](QByteArrayView bytes) {
        const QByteArrayView key = keyOf(bytes);
        if (!first && QByteArrayView(previous) == key)
            return false;
        first = false;
        previous.resize(key.size());
        std::memcpy(previous.data(), key.data(), size_t(key.size()));
        return true;
    };
    if (!m_choices.unique) {
        m_sorter->finish(
            [&](QByteArrayView bytes, quint64 position) { writeEncoded(bytes, position); });
    } else if (m_choices.sorted) {
        m_sorter->finish([&](QByteArrayView bytes, quint64 position) {
            if (isNew(bytes))
                writeEncoded(pieceOf(bytes), position);
        });
    } else {
        // Each piece once, where it first came: the first of each run of equal pieces,
        // sorted back into the order they were added.
        ExternalSorter byPosition(ExternalSorter::Order::Number, false, m_runBytes);
        m_sorter->finish([&](QByteArrayView bytes, quint64 position) {
            if (isNew(bytes))
                byPosition.add(pieceOf(bytes), position);
        });
        m_sorter.reset();
        byPosition.finish(
            [&](QByteArrayView bytes, quint64 position) { writeEncoded(bytes, position); });
    }
    m_sorter.reset();
    return m_written;
}

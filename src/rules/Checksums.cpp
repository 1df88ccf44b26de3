#include "rules/Checksums.h"

#include "primitives/Errors.h"
#include "primitives/FileStream.h"
#include "primitives/Sha256.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace Checksums {

namespace {
constexpr qint64 HashBlock = 1 << 20;
constexpr qint64 MaxListingSize = 16 << 20; // a checksum file of many pieces is far smaller
const QString Suffix = QStringLiteral(".sha256");

QString folderOf(const QString &fileName)
{
    return QFileInfo(fileName).absolutePath();
}

// A name as sha256sum escapes it: a backslash, a line feed and a carriage return as a
// backslash and '\\', 'n' or 'r'; whether it needed any.
QByteArray escaped(const QByteArray &name, bool &any)
{
    QByteArray out;
    out.reserve(name.size());
    any = false;
    for (const char c : name) {
        const char *escape = c == '\\' ? "\\\\" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : nullptr;
        any = any || escape;
        if (escape)
            out.append(escape);
        else
            out.append(c);
    }
    return out;
}

// The name of an escaped line back; none when an escape is not one of sha256sum's.
std::optional<QByteArray> unescaped(QByteArrayView name)
{
    QByteArray out;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name[i] != '\\') {
            out.append(name[i]);
            continue;
        }
        if (++i == name.size())
            return std::nullopt;
        switch (name[i]) {
        case '\\':
            out.append('\\');
            break;
        case 'n':
            out.append('\n');
            break;
        case 'r':
            out.append('\r');
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
}

// The listing of a checksum file's lines "<64 hex digits>  <name>" (or " *<name>"; with a
// backslash first, the name escaped), or none when a line is not such a line or the file is
// not a regular file (a pipe or a device of that name is passed over, never waited on).
std::optional<Listing> readListing(const QString &fileName)
{
    QByteArray bytes;
    try {
        FileStream file(fileName, FileMode::OpenReadDenyWrite);
        const qint64 size = file.size();
        if (size > MaxListingSize)
            return std::nullopt;
        bytes.resize(size);
        if (size > 0 && file.read(bytes.data(), size) != size)
            return std::nullopt;
    } catch (const QuorvaneError &) {
        return std::nullopt;
    }
    Listing listing{fileName, {}, QFileInfo(fileName).fileName().chopped(Suffix.size())};
    for (const QByteArray &line : bytes.split('\n')) {
        QByteArrayView text = line;
        if (text.endsWith('\r'))
            text.chop(1);
        if (text.isEmpty())
            continue;
        const bool isEscaped = text.startsWith('\\');
        if (isEscaped)
            text = text.sliced(1);
        const QByteArray digest =
            text.first(qMin<qsizetype>(64, text.size())).toByteArray().toLower();
        if (text.size() < 67 || text[64] != ' ' || (text[65] != ' ' && text[65] != '*') ||
            QByteArray::fromHex(digest).toHex() != digest)
            return std::nullopt;
        const std::optional<QByteArray> name =
            isEscaped ? unescaped(text.sliced(66)) : std::optional(text.sliced(66).toByteArray());
        if (!name)
            return std::nullopt;
        listing.digests.insert(FileNameFromBytes(*name), digest);
    }
    return listing;
}
} // namespace

QString fileNameFor(const QString &sourceName, const QString &firstPiece)
{
    return QDir(folderOf(firstPiece)).filePath(QFileInfo(sourceName).fileName() + Suffix);
}

QByteArray line(const QByteArray &hexDigest, const QString &fileName)
{
    bool any = false;
    const QByteArray name = escaped(FileNameBytes(fileName.mid(NamePartStart(fileName))), any);
    return (any ? "\\" : "") + hexDigest + "  " + name + '\n';
}

void hashRange(FileStream &file, qint64 from, qint64 to, const QList<Sha256 *> &hashes,
               const std::function<void(qint64)> &read)
{
    QByteArray block(int(qMin(HashBlock, qMax<qint64>(to - from, 1))), Qt::Uninitialized);
    file.setPosition(from);
    for (qint64 at = from; at < to;) {
        const qint64 got = file.read(block.data(), qMin<qint64>(block.size(), to - at));
        if (got < 0)
            throw Errors::readError();
        if (got == 0)
            throw QuorvaneError(QStringLiteral("The file \"%1\" was shortened while it was read")
                                    .arg(NativeFileName(file.fileName())));
        for (Sha256 *hash : hashes)
            hash->add(block.constData(), got);
        at += got;
        if (read)
            read(got);
    }
}

std::optional<QByteArray> Listing::digestOf(const QString &file) const
{
    if (folderOf(file) != folderOf(fileName))
        return std::nullopt;
    const auto found = digests.constFind(file.mid(NamePartStart(file)));
    return found == digests.cend() ? std::nullopt : std::optional(*found);
}

std::optional<Listing> findListing(const QString &fileName)
{
    const QDir folder(folderOf(fileName));
    QStringList names = FolderEntries(folder.path()).filter(Suffix);
    std::sort(names.begin(), names.end());
    for (const QString &name : std::as_const(names)) {
        if (!name.endsWith(Suffix))
            continue;
        std::optional<Listing> listing = readListing(folder.filePath(name));
        if (listing && listing->digestOf(fileName))
            return listing;
    }
    return std::nullopt;
}

} // namespace Checksums

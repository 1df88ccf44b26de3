// How a chunk that refers to a file's bytes reads them again: decoded as the reader or the
// load decoded them, and checked against the checksum of the text first read.
#include "model/StoreChunk.h"

#include "primitives/Errors.h"
#include "primitives/LineBytes.h"
#include "primitives/Scan.h"

#include <QHash>

#include <cstring>

quint64 StoreChunk::checksumOf(bool isWide, const QByteArray &narrow, const QString &wide,
                               const std::vector<int> &ends)
{
    constexpr size_t Seed = 0x51a7c0de;
    const size_t h = isWide ? qHashBits(wide.constData(), size_t(2 * wide.size()), Seed)
                            : qHashBits(narrow.constData(), size_t(narrow.size()), Seed);
    return qHashBits(ends.data(), ends.size() * sizeof(int), h);
}

namespace {

// Copies n characters into out as Latin-1 bytes; false (out then holds rubbish) when one of
// them lies above U+00FF.
bool narrowInto(char *out, const char16_t *in, qsizetype n)
{
    return Scan::narrow<Scan::Narrow::Latin1>(out, in, n);
}

// Copies the lines of ASCII bytes, each between prefix and suffix, to out (with room for
// 16 bytes more than chars) and the end of each to ends, up to lines lines; the characters
// copied, or -1 when they would be more than chars or the lines fewer than lines.
Q_NEVER_INLINE qsizetype copyAsciiLines(QByteArrayView bytes, QByteArrayView prefix,
                                        QByteArrayView suffix, char *out, qsizetype chars,
                                        int *ends, int lines)
{
    const char *units = bytes.data();
    const qsizetype n = bytes.size();
    // First where each line ends (its break, or the end), then the copies: the loop that
    // copies then runs without a call.
    Scan::Breaks breaks(units, n);
    int found = 0;
    for (qsizetype from = 0; from < n && found < lines; ++found) {
        const qsizetype to = breaks.next(from);
        ends[found] = int(to);
        from = breaks.after(to);
    }
    if (found < lines)
        return -1;
    const qsizetype decoration = prefix.size() + suffix.size();
    qsizetype at = 0;
    qsizetype from = 0;
    for (int line = 0; line < lines; ++line) {
        const qsizetype to = ends[line];
        const qsizetype length = to - from;
        if (length + decoration > chars - at)
            return -1;
        Scan::copyBytes(out + at, prefix.data(), prefix.size());
        at += prefix.size();
        Scan::copyLine(out + at, units + from, length, units + n);
        at += length;
        Scan::copyBytes(out + at, suffix.data(), suffix.size());
        at += suffix.size();
        ends[line] = int(at);
        from = to + (to < n && units[to] == '\r' && to + 1 < n && units[to + 1] == '\n' ? 2 : 1);
    }
    return at;
}

// Throws the read error, leaving the three empty, unless what was decoded is the chunk's
// lines: same, the counts and the checksum.
void verifySource(const StoreChunk &chunk, bool same, int lines, int chars, int at,
                  QByteArray &narrow, QString &wide, std::vector<int> &ends)
{
    same = same && int(ends.size()) == lines && at == chars &&
           StoreChunk::checksumOf(chunk.isWide(), narrow, wide, ends) == chunk.source()->checksum;
    if (!same) {
        narrow = QByteArray();
        wide = QString();
        ends = std::vector<int>();
        throw Errors::readError(); // the file changed since its lines were read
    }
}

} // namespace

void StoreChunk::decodeSource(QByteArray &narrow, QString &wide, std::vector<int> &ends) const
{
    const qint64 byteCount = m_source->end - m_source->begin;
    QByteArray bytes(byteCount, Qt::Uninitialized);
    if (!m_source->file->read(m_source->begin, bytes.data(), byteCount))
        throw Errors::readError();
    // What the chunk held: its counts while it is out of memory, else its own (the buffers
    // may be the chunk's own).
    const int lines = this->lines();
    const int chars = int(size());
    ends.clear();
    ends.reserve(size_t(lines));
    if (m_isWide)
        wide.resize(chars);
    else
        narrow.resize(chars);
    int at = 0;
    bool same = true;
    if (!m_isWide && Scan::isAscii(QLatin1StringView(bytes)) &&
        (isUtf8(m_source->encoding) || m_source->encoding == TextEncoding::SystemCodePage)) {
        // ASCII bytes are their own Latin-1 text: the lines are copied as they are.
        same = Scan::isLatin1(m_source->prefix) && Scan::isLatin1(m_source->suffix);
        narrow.resize(chars + 16); // room for a block of 16 written past the end
        ends.resize(size_t(lines));
        const qsizetype copied =
            copyAsciiLines(bytes, m_source->prefix.toLatin1(), m_source->suffix.toLatin1(),
                           narrow.data(), chars, ends.data(), lines);
        same = same && copied >= 0;
        at = int(copied);
        narrow.resize(chars);
        verifySource(*this, same, lines, chars, at, narrow, wide, ends);
        return;
    }
    QString text;
    same = LineBytes::decode(bytes, m_source->encoding, text);
    bytes = QByteArray();
    // Puts text after the lines taken so far; false when it does not fit or, in a Latin-1
    // chunk, is not Latin-1.
    auto put = [&](QStringView part) {
        if (part.isEmpty()) // (an empty prefix has no characters to point at)
            return true;
        if (part.size() > chars - at)
            return false;
        if (m_isWide)
            std::memcpy(wide.data() + at, part.data(), size_t(part.size()) * 2);
        else if (!narrowInto(narrow.data() + at, part.utf16(), part.size()))
            return false;
        at += int(part.size());
        return true;
    };
    // Lines break at CR LF, CR and LF, as the reader and the load break them.
    const auto *units = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype n = text.size();
    Scan::Breaks breaks(units, n);
    for (qsizetype from = 0; same && from < n && int(ends.size()) < lines;) {
        const qsizetype to = breaks.next(from);
        const QStringView line(units + from, to - from);
        from = breaks.after(to);
        same = put(m_source->prefix) && put(line) && put(m_source->suffix);
        ends.push_back(at);
    }
    verifySource(*this, same, lines, chars, at, narrow, wide, ends);
}

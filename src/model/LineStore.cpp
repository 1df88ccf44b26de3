// A line store's index (the first line and character of each chunk), its reads and the lines
// appended; the edits of lines anywhere in it are LineStoreEdits.cpp's, a chunk's own edits
// StoreChunk's, the cache ChunkCache's, the lines taken in order from a file
// LineStoreSources.cpp's.
#include "model/LineStore.h"

#include "primitives/MixedLines.h"

#include "primitives/Errors.h"
#include "primitives/FileStream.h"

#include <QHash>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

// Copies n characters into out as Latin-1 bytes; false (out then holds rubbish) when one
// of them lies above U+00FF, or with noNul is a NUL.
template <bool noNul = false>
static Q_ALWAYS_INLINE bool narrowInto(char *out, const char16_t *in, qsizetype n)
{
    return Scan::narrow < noNul ? Scan::Narrow::Latin1NoNul : Scan::Narrow::Latin1 > (out, in, n);
}

template <bool noNul, typename... Parts> bool LineStore::appendNarrow(Parts... parts)
{
    const qsizetype size = (qsizetype(0) + ... + parts.size());
    if (startsChunk(size))
        return false;
    Chunk &last = *m_chunks.back();
    if (!last.resident() || last.source() || last.isWide())
        return false;
    const qsizetype old = last.narrow().size();
    const StoreChunk::Text text = last.change();
    text.narrow.resize(old + size);
    char *to = text.narrow.data() + old;
    const auto narrowed = [&](auto part) {
        if constexpr (std::is_same_v<decltype(part), QLatin1StringView>) {
            Scan::copyBytes(to, part.data(), part.size()); // Latin-1 already
        } else if (!narrowInto<noNul>(to, part.utf16(), part.size())) {
            return false;
        }
        to += part.size();
        return true;
    };
    if (!(narrowed(parts) && ...)) {
        text.narrow.resize(old);
        return false;
    }
    endRun();
    text.ends.push_back(int(old + size));
    m_characters += size;
    ++m_count;
    return true;
}

// A line read from a file, decorated (LineStoreSources.cpp).
template bool LineStore::appendNarrow<true>(QStringView, QStringView, QStringView);
template bool LineStore::appendNarrow<true>(QStringView, QLatin1StringView, QStringView);

void LineStore::setCacheLimits(int chunks, qsizetype bytes)
{
    m_cache.setLimits(chunks, bytes);
    m_cache.trim(kept());
}

void LineStore::makeResident(Chunk &chunk) const
{
    m_cache.bringIn(
        chunk,
        [this](const Chunk &c, QByteArray &narrow, QString &wide, std::vector<int> &ends) {
            readSource(c, narrow, wide, ends);
        },
        kept());
}

const LineStore::Chunk &LineStore::resident(size_t c) const
{
    Chunk &chunk = *m_chunks[c];
    makeResident(chunk);
    return chunk;
}

LineStore::Chunk &LineStore::forEdit(size_t c)
{
    Chunk &chunk = *m_chunks[c];
    makeResident(chunk);
    endRun();
    return chunk;
}

bool LineStore::startsChunk(qsizetype length) const
{
    return m_chunks.empty() || m_chunks.back()->lines() >= ChunkLines ||
           m_chunks.back()->size() + length > ChunkChars;
}

void LineStore::rebuildIndex() const
{
    m_firstLine.resize(m_chunks.size());
    m_firstChar.resize(m_chunks.size());
    qsizetype line = 0, characters = 0;
    for (size_t c = 0; c < m_chunks.size(); ++c) {
        m_firstLine[c] = line;
        m_firstChar[c] = characters;
        line += m_chunks[c]->lines();
        characters += m_chunks[c]->size();
    }
    m_indexDirty = false;
}

std::pair<size_t, int> LineStore::locate(qsizetype index) const
{
    if (m_indexDirty)
        rebuildIndex();
    if (index >= m_firstLine.back()) // the last chunk, where lines are added
        return {m_chunks.size() - 1, int(index - m_firstLine.back())};
    const auto it = std::upper_bound(m_firstLine.begin(), m_firstLine.end(), index);
    const size_t chunk = size_t(it - m_firstLine.begin()) - 1;
    return {chunk, int(index - m_firstLine[chunk])};
}

CharCount LineStore::charactersBefore(LineIndex index) const
{
    if (index.get() >= m_count)
        return CharCount(m_characters);
    const auto [c, k] = locate(index.get());
    return CharCount(m_firstChar[c] + resident(c).start(k));
}

LineIndex LineStore::lineAtOffset(CharCount at, int separator) const
{
    const qsizetype offset = at.get();
    if (m_count == 0)
        return LineIndex(0);
    if (m_indexDirty)
        rebuildIndex();
    // The last chunk, then the last line in it, that starts at or before offset.
    size_t low = 0, high = m_chunks.size();
    while (high - low > 1) {
        const size_t mid = (low + high) / 2;
        if (m_firstChar[mid] + separator * m_firstLine[mid] <= offset)
            low = mid;
        else
            high = mid;
    }
    const Chunk &chunk = resident(low);
    const qsizetype within = offset - (m_firstChar[low] + separator * m_firstLine[low]);
    int first = 0, last = chunk.lines() - 1;
    while (first < last) {
        const int mid = (first + last + 1) / 2;
        if (chunk.start(mid) + qsizetype(separator) * mid <= within)
            first = mid;
        else
            last = mid - 1;
    }
    return LineIndex(m_firstLine[low] + first);
}

QString LineStore::line(LineIndex index) const
{
    return line(index, std::numeric_limits<qsizetype>::max());
}

QString LineStore::line(LineIndex index, qsizetype maxLength) const
{
    const auto [c, k] = locate(index.get());
    return lineOf(c, k, maxLength);
}

QString LineStore::lineOf(size_t c, int k, qsizetype maxLength) const
{
    const Chunk &spilled = *m_chunks[c];
    if (!spilled.resident() && spilled.spilledChars() > m_cache.byteLimit() / 4)
        return readSpilledLine(spilled, k, maxLength);
    const Chunk &chunk = resident(c);
    const int length = chunk.ends()[size_t(k)] - chunk.start(k);
    return chunk.text(chunk.start(k), int(qMin<qsizetype>(length, maxLength)));
}

QStringList LineStore::lines(LineIndex from, LineCount wanted, qsizetype maxLength,
                             std::exception_ptr *failure) const
{
    const qsizetype first = from.get();
    QStringList result;
    const qsizetype count = qMin(wanted.get(), m_count - first);
    if (first < 0 || count <= 0)
        return result;
    result.reserve(count);
    auto [c, k] = locate(first);
    bool lost = false; // chunk c cannot be read
    while (result.size() < count) {
        if (!lost) {
            try {
                result << lineOf(c, k, maxLength);
            } catch (const QuorvaneError &) {
                if (!failure)
                    throw;
                if (!*failure)
                    *failure = std::current_exception();
                lost = true;
            }
        }
        if (lost)
            result << UnavailableLine.toString();
        if (++k == m_chunks[c]->lines()) {
            ++c;
            k = 0;
            lost = false;
        }
    }
    return result;
}

QString LineStore::readSpilledLine(const Chunk &chunk, int k, qsizetype maxLength) const
{
    if (chunk.source()) {
        QByteArray narrow;
        QString wide;
        std::vector<int> ends;
        readSource(chunk, narrow, wide, ends);
        const int from = k == 0 ? 0 : ends[size_t(k - 1)];
        const int length = int(qMin<qsizetype>(ends[size_t(k)] - from, maxLength));
        return chunk.isWide() ? wide.mid(from, length)
                              : QString::fromLatin1(narrow.constData() + from, length);
    }
    QString text;
    if (!m_cache.spill().readLine(chunk.spillCopy(), chunk.spilledLines(), chunk.isWide(), k,
                                  maxLength, text))
        throw Errors::readError();
    return text;
}

CharCount LineStore::lineLength(LineIndex index) const
{
    const auto [c, k] = locate(index.get());
    const Chunk &chunk = resident(c);
    return CharCount(chunk.ends()[size_t(k)] - chunk.start(k));
}

void LineStore::startLine(qsizetype length)
{
    if (startsChunk(length)) {
        if (m_indexDirty)
            rebuildIndex();
        // Room for a chunk like the one before from the start, so that it grows without
        // being copied again.
        qsizetype room = ChunkChars / 8;
        if (!m_chunks.empty() && m_chunks.back()->resident()) {
            // A full chunk gives back what its growth reserved, and may leave memory.
            Chunk &full = *m_chunks.back();
            room = qBound(qsizetype(ChunkChars / 64), full.size() + full.size() / 8,
                          qsizetype(ChunkChars));
            full.squeeze();
            m_cache.touch(full);
        }
        m_chunks.push_back(std::make_unique<Chunk>());
        m_chunks.back()->reserve(room, ChunkLines);
        m_cache.entered(m_chunks.back().get());
        m_firstLine.push_back(m_count);
        m_firstChar.push_back(m_characters);
        m_cache.trim(kept());
    }
    lastForEdit().startLine();
    ++m_count;
}

bool LineStore::appendSpilled(QStringView line)
{
    if (line.size() <= ChunkChars || line.size() > std::numeric_limits<int>::max())
        return false;
    const int length = int(line.size());
    const bool wide = !Scan::isLatin1(line);
    const qint64 at = m_cache.spill().writeLine(line, wide);
    if (at < 0)
        return false;
    if (m_indexDirty)
        rebuildIndex();
    m_chunks.push_back(StoreChunk::spilledLine(at, wide, length));
    m_firstLine.push_back(m_count);
    m_firstChar.push_back(m_characters);
    ++m_count;
    m_characters += length;
    return true;
}

void LineStore::append(QStringView first, QStringView second, QStringView third)
{
    // A line of one part (the scan's lines) takes the step without the other two.
    if (second.isEmpty() && third.isEmpty() ? appendNarrow<false>(first)
                                            : appendNarrow<false>(first, second, third))
        return; // the common case, at the cost of one copy
    const qsizetype size = first.size() + second.size() + third.size();
    if (size > ChunkChars) {
        // A huge line goes to a chunk of its own in the spill file at once.
        const QString joined = second.isEmpty() && third.isEmpty()
                                   ? QString()
                                   : first.toString().append(second).append(third);
        if (appendSpilled(joined.isNull() ? first : QStringView(joined)))
            return;
    }
    StoreChunk::checkFits(0, size);
    startLine(size);
    Chunk &chunk = *m_chunks.back();
    for (const QStringView part : {first, second, third})
        chunk.insertText(int(chunk.size()), part);
    chunk.endLastLine();
    m_characters += size;
}

void LineStore::append(QLatin1StringView line)
{
    // Copied as it is into a Latin-1 last chunk with room for it.
    if (!appendNarrow<false>(line))
        append(QString(line)); // a new chunk, a wide one, a huge line
}

void LineStore::clear()
{
    m_run.clear();
    m_chunks.clear();
    m_cache.clear();
    m_firstLine.clear();
    m_firstChar.clear();
    m_indexDirty = false;
    m_count = 0;
    m_characters = 0;
}

void LineStore::forEachLine(const std::function<void(QStringView)> &take) const
{
    for (size_t c = 0; c < m_chunks.size(); ++c) {
        const Chunk &chunk = resident(c);
        // The chunk's text in hand: take may bring other chunks in and send this one out.
        const QString text = chunk.isWide() ? chunk.wide() : QString::fromLatin1(chunk.narrow());
        const std::vector<int> ends = chunk.ends();
        int from = 0;
        for (const int end : ends) {
            take(QStringView(text).sliced(from, end - from));
            from = end;
        }
    }
}

void LineStore::readChunkOf(LineIndex line, ChunkText &out) const
{
    const auto [c, k] = locate(line.get());
    Chunk &chunk = *m_chunks[c];
    out.firstLine = line - LineCount(k);
    out.isWide = chunk.isWide();
    if (chunk.resident()) {
        m_cache.touch(chunk);
        out.ends = chunk.ends();
        if (chunk.isWide())
            out.wide = chunk.wide(); // shared, not copied
        else
            out.narrow = chunk.narrow();
        return;
    }
    readOutOfMemory(chunk, out);
}

void LineStore::readOutOfMemory(const Chunk &chunk, ChunkText &out) const
{
    out.isWide = chunk.isWide();
    if (chunk.source()) {
        readSource(chunk, out.narrow, out.wide, out.ends);
        return;
    }
    if (!m_cache.spill().read(chunk.spillCopy(), chunk.spilledLines(), chunk.spilledChars(),
                              chunk.isWide(), out.ends, out.narrow, out.wide))
        throw Errors::readError();
}

void LineStore::write(const TextWriter &write, bool breakAfterLast) const
{
    QString wide;      // one chunk's lines with their breaks
    QByteArray narrow; // the same for a Latin-1 chunk
    ChunkText read;    // a chunk out of memory, read without passing through the cache
    for (size_t c = 0; c < m_chunks.size(); ++c) {
        const Chunk &chunk = *m_chunks[c];
        const bool breakLast = breakAfterLast || c + 1 < m_chunks.size();
        if (!chunk.resident())
            readOutOfMemory(chunk, read);
        const std::vector<int> &ends = chunk.resident() ? chunk.ends() : read.ends;
        const bool isWide = chunk.isWide();
        const int lines = int(ends.size());
        // Copies the lines of text (of characters T) into out with CR LF between them.
        auto gather = [&](auto &out, const auto *text, qsizetype size) {
            constexpr int Unit = int(sizeof(*text));
            // Room for one block of 16 bytes written past the end; it is cut off below.
            out.resize(size + 2 * (lines - (breakLast ? 0 : 1)) + 16 / Unit);
            auto *to = out.data();
            const auto *end = reinterpret_cast<const char *>(text + size);
            int from = 0;
            for (int k = 0; k < lines; ++k) {
                const int n = ends[size_t(k)] - from;
                Scan::copyLine(reinterpret_cast<char *>(to),
                               reinterpret_cast<const char *>(text + from), n * Unit, end);
                to += n;
                from += n;
                if (k + 1 < lines || breakLast) {
                    *to++ = '\r';
                    *to++ = '\n';
                }
            }
            out.resize(to - out.data());
        };
        if (isWide) {
            const QString &text = chunk.resident() ? chunk.wide() : read.wide;
            gather(wide, text.constData(), text.size());
            write(QStringView(wide));
        } else {
            const QByteArray &text = chunk.resident() ? chunk.narrow() : read.narrow;
            gather(narrow, text.constData(), text.size());
            write(QLatin1StringView(narrow));
        }
    }
}

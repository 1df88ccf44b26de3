// The lines a store takes in order from a file: while they come one after the other, the
// chunk they fill refers to their bytes in the file (a run), sealed with the checksum of its
// text once it is known where its last line ends; such a chunk reads them again when it is
// brought back (SourceStretch.cpp) and makes them its own at an edit or a save over the file.
#include "model/LineStore.h"

#include "primitives/Errors.h"
#include "primitives/FileStream.h"
#include "primitives/Scan.h"

#include <type_traits>

template <typename Add>
bool LineStore::addFromSource(const FileLine &at, QStringView prefix, QStringView suffix,
                              bool fresh, Add add)
{
    // Whether the run's lines go on without a gap.
    const bool follows = m_run.follows(at.file, at.number);
    if (fresh) {
        // The run's lines are all from the file, in order, up to where this one starts.
        if (m_run.chunk() && follows)
            seal(at.start);
        m_run.endNow();
    } else if (m_run.chunk() && (!follows || !m_run.holds(lastChunk(), prefix, suffix))) {
        m_run.endNow(); // lines decorated otherwise, or not all the file's: they stay its own
    }
    m_run.adding(true);
    bool added = false;
    try {
        added = add();
    } catch (...) {
        m_run.adding(false);
        m_run.endNow();
        throw;
    }
    m_run.adding(false);
    if (!added)
        m_run.endNow(); // the caller adds the line another way
    else if (fresh && at.file && at.start >= 0)
        m_run.start(m_chunks.back().get(), at.encoding, at.start, prefix, suffix);
    return added;
}

template <typename View> bool LineStore::putRunLine(View line)
{
    Chunk &last = *m_run.chunk();
    const QByteArray &prefix = m_run.narrowPrefix(), &suffix = m_run.narrowSuffix();
    const qsizetype old = last.narrow().size();
    const qsizetype size = prefix.size() + line.size() + suffix.size();
    if (!m_run.narrow() || !last.resident() || last.isWide() || old + size > ChunkChars ||
        last.lines() >= ChunkLines)
        return false;
    constexpr bool latin1 = std::is_same_v<View, QLatin1StringView>;
    if constexpr (latin1)
        if (holdsNul(line))
            return false;
    const StoreChunk::Text text = last.change();
    text.narrow.resize(old + size);
    char *to = text.narrow.data() + old;
    if constexpr (latin1) {
        Scan::copyBytes(to + prefix.size(), line.data(), line.size());
    } else if (!Scan::narrow<Scan::Narrow::Latin1NoNul>(to + prefix.size(), line.utf16(),
                                                        line.size())) {
        text.narrow.resize(old);
        return false;
    }
    Scan::copyBytes(to, prefix.constData(), prefix.size());
    Scan::copyBytes(to + prefix.size() + line.size(), suffix.constData(), suffix.size());
    text.ends.push_back(int(old + size));
    m_characters += size;
    ++m_count;
    return true;
}
template bool LineStore::putRunLine(QStringView);
template bool LineStore::putRunLine(QLatin1StringView);

ByteCount LineStore::appendLinesFromSource(QLatin1StringView bytes, const SourceFile *file,
                                           qint64 first, qint64 &lines)
{
    lines = 0;
    if (!m_run.continues(lastChunk(), file, first, {}, {}))
        return ByteCount(0);
    Chunk &last = *m_run.chunk();
    const qsizetype old = last.narrow().size();
    if (!last.resident() || last.isWide() || last.lines() >= ChunkLines)
        return ByteCount(0);
    const char *units = bytes.data();
    const qsizetype n = bytes.size();
    const int before = last.lines();
    const StoreChunk::Text text = last.change();
    // The lines' text is shorter than the bytes; room for a block of 16 written past it.
    text.narrow.resize(old + qBound(qsizetype(0), ChunkChars - old, n) + 16);
    char *out = text.narrow.data();
    qsizetype size = old, from = 0;
    Scan::Breaks breaks(units, n);
    for (int count = before; count < ChunkLines; ++count) {
        const qsizetype to = breaks.next(from);
        if (to == n || (units[to] == '\r' && to + 1 == n))
            break; // the line goes on after these bytes, or may
        const qsizetype length = to - from;
        if (size + length > ChunkChars || length > ChunkChars / 2)
            break; // a new chunk, or a long line (the load makes it the store's own)
        Scan::copyLine(out + size, units + from, length, units + n);
        size += length;
        text.ends.push_back(int(size));
        from = breaks.after(to);
    }
    text.narrow.resize(size);
    lines = last.lines() - before;
    if (lines > 0) {
        m_characters += size - old;
        m_count += lines;
        m_run.linesAdded(first + lines - 1);
    }
    return ByteCount(from);
}

template <typename View>
bool LineStore::appendFromSourceGenerally(QStringView prefix, View line, QStringView suffix,
                                          const FileLine &at)
{
    const bool fresh = startsChunk(prefix.size() + line.size() + suffix.size());
    return addFromSource(at, prefix, suffix, fresh, [&] {
        // Most often into a Latin-1 chunk in one step, that also finds a NUL (but in bytes).
        if constexpr (std::is_same_v<View, QLatin1StringView>)
            if (holdsNul(line))
                return false;
        if (appendNarrow<true>(prefix, line, suffix))
            return true;
        if (holdsNul(prefix) || holdsNul(line) || holdsNul(suffix))
            return false;
        if constexpr (std::is_same_v<View, QLatin1StringView>)
            append(prefix, QString(line), suffix);
        else
            append(prefix, line, suffix);
        return true;
    });
}
template bool LineStore::appendFromSourceGenerally(QStringView, QStringView, QStringView,
                                                   const FileLine &);
template bool LineStore::appendFromSourceGenerally(QStringView, QLatin1StringView, QStringView,
                                                   const FileLine &);

void LineStore::seal(qint64 end)
{
    Chunk &chunk = *m_run.chunk();
    if (!chunk.resident() || chunk.source())
        return;
    if (std::optional<SourceStretch> stretch = m_run.stretchUpTo(end))
        chunk.referTo(std::move(*stretch)); // else the chunk keeps its text
}

void LineStore::readSource(const Chunk &chunk, QByteArray &narrow, QString &wide,
                           std::vector<int> &ends) const
{
    try {
        chunk.decodeSource(narrow, wide, ends);
    } catch (const QuorvaneError &) {
        // Named for the user: the file and the lines of this chunk.
        size_t c = 0;
        while (c < m_chunks.size() && m_chunks[c].get() != &chunk)
            ++c;
        if (m_indexDirty)
            rebuildIndex();
        const qint64 first = c < m_firstLine.size() ? m_firstLine[c] + 1 : 0;
        throw SourceChangedError(chunk.source()->file->fileName(), first,
                                 first + chunk.lines() - 1);
    }
}

void LineStore::letGoOf(const QString &fileName) const
{
    std::vector<std::pair<const SourceFile *, bool>> judged; // each file compared once
    for (const auto &chunk : m_chunks) {
        if (!chunk->source())
            continue;
        auto it = std::find_if(judged.begin(), judged.end(), [&](const auto &j) {
            return j.first == chunk->source()->file.get();
        });
        if (it == judged.end())
            it = judged.insert(judged.end(),
                               {chunk->source()->file.get(),
                                SameFile(chunk->source()->file->fileName(), fileName)});
        if (it->second) {
            makeResident(*chunk);
            chunk->ownText();
        }
    }
}

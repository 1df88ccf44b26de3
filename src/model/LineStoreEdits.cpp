// The edits of a line store's lines anywhere in it (replace, insert, remove), and the
// splits and merges of chunks that come with them: a chunk past twice a chunk's limits is
// split, small neighbours are merged, so that an edit touches one chunk and leaves no trail
// of tiny ones.
#include "model/LineStore.h"

#include <iterator>

void LineStore::replace(LineIndex index, QStringView line)
{
    const auto [c, k] = locate(index.get());
    Chunk &chunk = forEdit(c);
    StoreChunk::checkFits(chunk.size(), line.size());
    m_characters += chunk.replaceLine(k, line);
    m_indexDirty = true; // the chunks after this one start elsewhere
    splitIfLarge(c);
}

void LineStore::remove(LineIndex from, LineCount count)
{
    const qsizetype first = from.get();
    qsizetype n = count.get();
    size_t balanceAt = size_t(-1);
    while (n > 0) {
        const auto [c, k] = locate(first);
        Chunk &chunk = forEdit(c);
        const int take = int(qMin<qsizetype>(n, qsizetype(chunk.ends().size()) - k));
        m_characters -= chunk.removeLines(k, take);
        if (chunk.ends().empty()) {
            m_cache.forget(&chunk);
            m_chunks.erase(m_chunks.begin() + qsizetype(c));
        }
        m_count -= take;
        m_indexDirty = true;
        n -= take;
        balanceAt = c;
    }
    if (balanceAt != size_t(-1))
        balance(balanceAt, balanceAt + 1);
}

bool LineStore::mergeIfSmall(size_t c)
{
    if (c + 1 >= m_chunks.size())
        return false;
    const Chunk &a = *m_chunks[c], &b = *m_chunks[c + 1];
    auto small = [](const Chunk &chunk) {
        return chunk.lines() < ChunkLines / 2 && chunk.size() < ChunkChars / 2;
    };
    if ((!small(a) && !small(b)) || a.lines() + b.lines() > ChunkLines ||
        a.size() + b.size() > ChunkChars)
        return false;
    // The second chunk's text in hand first: bringing the first one in may send it out.
    const Chunk &second = resident(c + 1);
    const QString text = second.isWide() ? second.wide() : QString::fromLatin1(second.narrow());
    const std::vector<int> ends = second.ends();
    forEdit(c).appendLines(text, ends);
    m_cache.forget(m_chunks[c + 1].get());
    m_chunks.erase(m_chunks.begin() + qsizetype(c) + 1);
    m_indexDirty = true;
    return true;
}

void LineStore::balance(size_t from, size_t to)
{
    for (size_t c = from > 0 ? from - 1 : 0; c <= to && c + 1 < m_chunks.size();) {
        if (!mergeIfSmall(c)) {
            ++c;
        } else if (to > 0) {
            --to; // the chunks after c moved down by one
        }
    }
    checkShape();
}

void LineStore::checkShape() const
{
#ifndef QT_NO_DEBUG
    qsizetype lines = 0;
    for (const auto &chunk : m_chunks) {
        Q_ASSERT(chunk->lines() > 0);
        Q_ASSERT(chunk->lines() <= 2 * ChunkLines);
        Q_ASSERT(!chunk->source() || chunk->source()->begin < chunk->source()->end);
        lines += chunk->lines();
    }
    Q_ASSERT(lines == m_count);
#endif
}

void LineStore::splitIfLarge(size_t c)
{
    const Chunk &chunk = *m_chunks[c];
    if (chunk.ends().size() <= 2 * ChunkLines && chunk.size() <= 2 * ChunkChars)
        return;
    if (chunk.ends().size() < 2)
        return; // one long line stays whole
    splitChunk(c, int(chunk.ends().size() / 2));
}

void LineStore::splitChunk(size_t c, int line)
{
    std::unique_ptr<Chunk> tail = forEdit(c).splitOff(line);
    m_cache.entered(tail.get());
    m_chunks.insert(m_chunks.begin() + qsizetype(c) + 1, std::move(tail));
    m_indexDirty = true;
}

void LineStore::insertLines(LineIndex at, const QStringList &lines)
{
    const qsizetype index = at.get();
    if (index == m_count) {
        for (const QString &line : lines)
            append(line);
        return;
    }
    if (lines.isEmpty())
        return;
    std::vector<std::unique_ptr<Chunk>> fresh;
    for (const QString &line : lines) {
        if (fresh.empty() || fresh.back()->ends().size() >= ChunkLines ||
            fresh.back()->size() + line.size() > ChunkChars)
            fresh.push_back(std::make_unique<Chunk>());
        Chunk &chunk = *fresh.back();
        chunk.appendLines(line, {int(line.size())});
        m_characters += line.size();
    }
    m_count += lines.size();
    auto [c, k] = locate(index);
    if (k > 0) {
        splitChunk(c, k);
        ++c;
    }
    for (const auto &chunk : fresh) {
        m_cache.touch(*chunk);
        m_cache.entered(chunk.get());
    }
    const size_t added = fresh.size();
    m_chunks.insert(m_chunks.begin() + qsizetype(c), std::make_move_iterator(fresh.begin()),
                    std::make_move_iterator(fresh.end()));
    m_indexDirty = true;
    balance(c, c + added);
    m_cache.trim(kept());
}

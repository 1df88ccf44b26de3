#include "model/ChunkCache.h"

#include "primitives/Errors.h"
#include "primitives/SpillFile.h"

#include <algorithm>

void ChunkCache::forget(const StoreChunk *chunk)
{
    const auto it = std::find(m_resident.begin(), m_resident.end(), chunk);
    if (it != m_resident.end()) {
        *it = m_resident.back();
        m_resident.pop_back();
    }
}

void ChunkCache::trim(Kept kept)
{
    trimKeeping(nullptr, kept);
}

void ChunkCache::trimKeeping(const StoreChunk *chunk, Kept kept)
{
    for (;;) {
        qsizetype bytes = 0;
        StoreChunk *oldest = nullptr;
        int candidates = 0;
        for (StoreChunk *resident : m_resident) {
            if (resident == chunk || resident->m_pinned ||
                std::find(kept.begin(), kept.end(), resident) != kept.end())
                continue;
            ++candidates;
            bytes += resident->memoryBytes();
            if (!oldest || resident->m_lastUse < oldest->m_lastUse)
                oldest = resident;
        }
        if (!oldest || (candidates <= m_chunks && bytes <= m_bytes))
            return;
        leave(*oldest);
        if (!oldest->m_resident)
            forget(oldest);
    }
}

void ChunkCache::leave(StoreChunk &chunk)
{
    // A source chunk is dropped: its text is read again from the file.
    if (!chunk.m_source && chunk.m_spillCopy < 0) {
        const qint64 at = m_spill.write(chunk.m_ends, chunk.m_narrow, chunk.m_wide, chunk.m_isWide);
        if (at < 0) {
            chunk.m_pinned = true; // the disk is full: it stays here
            return;
        }
        chunk.m_spillCopy = at;
    }
    chunk.m_spilledLines = int(chunk.m_ends.size());
    chunk.m_spilledChars = int(chunk.size());
    chunk.m_narrow = QByteArray();
    chunk.m_wide = QString();
    chunk.m_ends = std::vector<int>();
    chunk.m_resident = false;
    // The text freed here lies between small blocks that stay (the chunks' own): given back
    // now and then, so that a run of millions of chunks does not keep it.
    if (++m_left % ReleaseEvery == 0)
        ReleaseFreedMemory();
}

void ChunkCache::readBack(StoreChunk &chunk) const
{
    if (!m_spill.read(chunk.m_spillCopy, chunk.m_spilledLines, chunk.m_spilledChars, chunk.m_isWide,
                      chunk.m_ends, chunk.m_narrow, chunk.m_wide)) {
        chunk.m_narrow = QByteArray();
        chunk.m_wide = QString();
        chunk.m_ends = std::vector<int>();
        throw m_spill.failure();
    }
}

void ChunkCache::clear()
{
    m_resident.clear();
    m_spill.clear();
}

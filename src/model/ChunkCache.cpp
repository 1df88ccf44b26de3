#include "model/ChunkCache.h"

#include "primitives/Errors.h"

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
            if (resident == chunk || resident->pinned ||
                std::find(kept.begin(), kept.end(), resident) != kept.end())
                continue;
            ++candidates;
            bytes += resident->memoryBytes();
            if (!oldest || resident->lastUse < oldest->lastUse)
                oldest = resident;
        }
        if (!oldest || (candidates <= m_chunks && bytes <= m_bytes))
            return;
        leave(*oldest);
        if (!oldest->resident)
            forget(oldest);
    }
}

void ChunkCache::leave(StoreChunk &chunk)
{
    // A source chunk is dropped: its text is read again from the file.
    if (!chunk.source && chunk.spillOffset < 0) {
        const qint64 at = m_spill.write(chunk.ends, chunk.narrow, chunk.wide, chunk.isWide);
        if (at < 0) {
            chunk.pinned = true; // the disk is full: it stays here
            return;
        }
        chunk.spillOffset = at;
    }
    chunk.spilledLines = int(chunk.ends.size());
    chunk.spilledChars = int(chunk.size());
    chunk.narrow = QByteArray();
    chunk.wide = QString();
    chunk.ends = std::vector<int>();
    chunk.resident = false;
}

void ChunkCache::readBack(StoreChunk &chunk) const
{
    if (!m_spill.read(chunk.spillOffset, chunk.spilledLines, chunk.spilledChars, chunk.isWide,
                      chunk.ends, chunk.narrow, chunk.wide)) {
        chunk.narrow = QByteArray();
        chunk.wide = QString();
        chunk.ends = std::vector<int>();
        throw m_spill.failure();
    }
}

void ChunkCache::clear()
{
    m_resident.clear();
    m_spill.clear();
}

#pragma once

#include "model/ChunkSpill.h"
#include "model/StoreChunk.h"

#include <QtGlobal>
#include <array>
#include <vector>

// Which chunks of a line store stay in memory: the ones used last, up to a count and a size;
// the others leave it, their own text written to the spill file (a chunk that cannot be
// written, on a full disk, stays), a chunk of a file's bytes dropped to be read again.
class ChunkCache
{
  public:
    // The chunks that stay whatever the limits (null ones ignored): the last one and the one
    // whose end in its file is not known yet.
    using Kept = std::array<const StoreChunk *, 2>;

    void setLimits(int chunks, qsizetype bytes)
    {
        m_chunks = chunks;
        m_bytes = bytes;
    }
    qsizetype byteLimit() const { return m_bytes; }
    // A chunk is in memory from now on (a new one, or one read back).
    void entered(StoreChunk *chunk) { m_resident.push_back(chunk); }
    // A chunk that is going away leaves the cache.
    void forget(const StoreChunk *chunk);
    // Marks the chunk as used now.
    void touch(StoreChunk &chunk) { chunk.m_lastUse = ++m_uses; }
    // Writes out the least recently used chunks while the cache is over its limits; never
    // the chunks kept (null ones ignored) nor a pinned one.
    void trim(Kept kept);
    // Brings a chunk out of memory back from the spill file, or from its file by
    // readSource(chunk, narrow, wide, ends), which fills the three (the chunk's own) or
    // throws; then trims, keeping it and kept. Throws the read error.
    template <typename ReadSource> void bringIn(StoreChunk &chunk, ReadSource readSource, Kept kept)
    {
        touch(chunk);
        if (chunk.m_resident)
            return;
        if (chunk.m_source)
            readSource(chunk, chunk.m_narrow, chunk.m_wide, chunk.m_ends);
        else
            readBack(chunk);
        chunk.m_resident = true;
        m_resident.push_back(&chunk);
        trimKeeping(&chunk, kept);
    }
    ChunkSpill &spill() const { return m_spill; }
    qsizetype residentCount() const { return qsizetype(m_resident.size()); }
    void clear();

  private:
    void readBack(StoreChunk &chunk) const;
    void trimKeeping(const StoreChunk *chunk, Kept kept);
    // Sends the chunk out of memory.
    void leave(StoreChunk &chunk);

    std::vector<StoreChunk *> m_resident; // in no order
    mutable ChunkSpill m_spill;
    quint64 m_uses = 0;
    // Chunks sent out of memory; the memory freed is given back every ReleaseEvery of them.
    quint64 m_left = 0;
    static constexpr quint64 ReleaseEvery = 1024;
    // A few screens' worth: three of the largest chunks (a million UTF-16 characters each),
    // dozens of usual ones. More does not make reading faster, and a long scan fills it
    // with fresh memory first, each page of which costs the system a fault.
    int m_chunks = 64;
    qsizetype m_bytes = 6 << 20;
};

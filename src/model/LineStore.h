#pragma once

#include "model/ChunkCache.h"
#include "model/LineTypes.h"
#include "model/SourceRun.h"
#include "model/StoreChunk.h"
#include "primitives/SourceFile.h"
#include "primitives/TextFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

// Whole lines in, whole lines out: lines are added, replaced, inserted and removed whole and
// read whole (or cut at a length). The store owns its chunks, their index, the cache of
// them and its spill file, and the run of lines being taken in order from a file; what
// breaks text into lines, and how a text ends, is its user's. A line from a file comes with
// where it lies in the file: the store reads files' bytes again but never a reader.
//
// Lines of text held compactly: chunks of up to ChunkLines lines and ChunkChars characters
// as they are added (edits may grow one to twice that before it is split, and merge small
// neighbours), each one string with the end offsets of its lines, so that a line costs its
// characters and four bytes, and an edit touches one chunk. A chunk whose characters all
// lie below U+0100 keeps them as single bytes (Latin-1), which halves the memory of
// mostly-ASCII text.
//
// Only a bounded cache of chunks stays in memory: the one being appended to and the ones
// used last. The others are written to a private spill file and read back, in one read,
// when a line of theirs is asked for; an edited chunk is written again when it leaves the
// cache. A chunk that cannot be written (a full disk) stays in memory.
//
// A chunk made of lines read in order from a file (appendFromSource) keeps no copy
// of them: it refers to their bytes in the file, which it decodes again when it is needed,
// and it is dropped from memory instead of being written. A checksum of its text, taken
// when the lines were read, is checked at each decoding: text that another program changed
// since then is never handed out (reading it fails with the read error). An edit of such a
// chunk makes its text the store's own.
class LineStore
{
  public:
    // A chunk holds at most this many lines and characters (a longer line has one of its own).
    static constexpr int ChunkLines = 8192;
    static constexpr int ChunkChars = 1 << 20;

    LineStore() = default;
    LineStore(LineStore &&) noexcept = default;
    LineStore &operator=(LineStore &&) noexcept = default;

    LineCount count() const { return LineCount(m_count); }
    QString line(LineIndex index) const;
    // At most the first maxLength characters of the line.
    QString line(LineIndex index, qsizetype maxLength) const;
    // Up to count lines from first on, each cut at maxLength characters: the lines on a
    // screen, found with one lookup. With failure, a line that cannot be read (its file
    // changed) is UnavailableLine and the first failure goes to failure; else it throws.
    QStringList lines(LineIndex first, LineCount count, qsizetype maxLength,
                      std::exception_ptr *failure = nullptr) const;
    static constexpr QStringView UnavailableLine = u"(unavailable)";
    CharCount lineLength(LineIndex index) const;
    // Lines are added whole. A line may come in up to three parts, joined in order.
    void append(QStringView first, QStringView second = {}, QStringView third = {});
    void append(QLatin1StringView line);
    // Whether the next line added, of length characters, starts a chunk (a line read from
    // a file that does must say where it starts in the file).
    bool startsChunk(qsizetype length) const;
    // Where a line read whole from a file lies in it: its file, the reader's number of it,
    // how its bytes decode, and where it starts (-1 when not known; only a line that starts
    // a chunk needs it).
    struct FileLine
    {
        const std::shared_ptr<const SourceFile> &file;
        qint64 number;
        TextEncoding encoding;
        qint64 start;
    };
    // The one way in for a line read from a file: append(prefix, line, suffix) for a line
    // (UTF-16 or Latin-1) of at most half a chunk read whole from at.file. The chunks that
    // come to hold only such lines, one after the other and each with the same prefix and
    // suffix, refer to the file instead of keeping their text. False, with nothing added,
    // when a part holds a NUL.
    // Inline: the steady case of a run runs once a line of a file of millions.
    template <typename View>
    bool appendFromSource(QStringView prefix, View line, QStringView suffix, const FileLine &at)
    {
        if (m_run.continues(lastChunk(), at.file.get(), at.number, prefix, suffix) &&
            putRunLine(line)) {
            m_run.linesAdded(at.number);
            return true;
        }
        return appendFromSourceGenerally(prefix, line, suffix, at);
    }
    // Many such lines at once: whole lines of Latin-1 bytes read in order from file, the
    // first of them its line number first, each ended by a CR LF, CR or LF in bytes (a CR at
    // their end might be the first half of a pair: its line is not whole yet), undecorated:
    // as many as go on with the reference to file that the last chunk is. Returns the bytes
    // they took with their breaks, and their count in lines; 0 where the next line has to
    // take appendFromSource (it starts a chunk).
    ByteCount appendLinesFromSource(QLatin1StringView bytes, const SourceFile *file, qint64 first,
                                    qint64 &lines);
    void replace(LineIndex index, QStringView line);
    // Inserts lines before line index (index == count appends), in chunks of their own.
    void insertLines(LineIndex index, const QStringList &lines);
    void remove(LineIndex first, LineCount n);
    void clear();
    CharCount characterCount() const { return CharCount(m_characters); }
    // Characters of the lines before line index.
    CharCount charactersBefore(LineIndex index) const;
    // The line holding offset when every line is followed by separator characters (the
    // last line when offset lies beyond the end).
    LineIndex lineAtOffset(CharCount offset, int separator) const;
    // Hands every line to take, in order.
    void forEachLine(const std::function<void(QStringView)> &take) const;
    // Before a save over fileName: the chunks that refer to the file it names read it and
    // keep their text, so that a save that rewrites the file in place (a file with other
    // hard links) or replaces it leaves the store's lines as they were.
    void letGoOf(const QString &fileName) const;

    // The lines of one chunk as a search reads them: their text, Latin-1 bytes (narrow) or
    // UTF-16 (wide), with no breaks between lines, and the end offset of each line in it.
    struct ChunkText
    {
        LineIndex firstLine;
        bool isWide = false;
        QByteArray narrow;
        QString wide;
        std::vector<int> ends;
        qsizetype lineCount() const { return qsizetype(ends.size()); }
        qsizetype start(qsizetype k) const { return k == 0 ? 0 : ends[size_t(k - 1)]; }
    };
    // Reads the chunk that holds line (which must exist) into out, reusing its buffers. A
    // chunk out of memory is read in one read and left out: the cache stays as it was.
    void readChunkOf(LineIndex line, ChunkText &out) const;
    // Hands the text to write chunk by chunk, in order: every line followed by CR LF, the
    // last one only when breakAfterLast.
    void write(const TextWriter &write, bool breakAfterLast) const;

    // The cache: at most this many chunks and bytes stay in memory besides the last chunk.
    void setCacheLimits(int chunks, qsizetype bytes);
    qsizetype chunkCount() const { return qsizetype(m_chunks.size()); }
    qsizetype residentChunkCount() const { return m_cache.residentCount(); }
    qint64 spilledBytes() const { return m_cache.spill().size(); }

  private:
    using Chunk = StoreChunk;

    std::pair<size_t, int> locate(qsizetype index) const;
    void rebuildIndex() const;
    // An empty line at the end, in a new chunk when the last one cannot take length more
    // characters or another line.
    void startLine(qsizetype length);
    // Adds a line longer than a chunk holds as a chunk of its own written straight to the
    // spill file; false when it is not that long or cannot be written.
    bool appendSpilled(QStringView line);
    void splitIfLarge(size_t chunk);
    // Merges the chunk after chunk into it when one of the two is under half a chunk's
    // lines and characters and together they make no more than one; true when it did.
    bool mergeIfSmall(size_t chunk);
    // Merges small neighbours from the chunk before from to the one after to: edits that
    // split chunks and add lines of their own leave no trail of tiny chunks.
    void balance(size_t from, size_t to);
    // The store's shape (no empty chunk, none past twice the limit, the line count right),
    // checked where assertions are on.
    void checkShape() const;
    // Adds a Latin-1 line (its parts joined; QStringView or QLatin1StringView) after the
    // others in the last chunk when that is in memory, Latin-1 and has room for it; false,
    // with nothing changed, otherwise (or when a part is not Latin-1, or with noNul holds a
    // NUL).
    template <bool noNul, typename... Parts> bool appendNarrow(Parts... parts);
    void splitChunk(size_t chunk, int line); // lines from line on move to a chunk after it
    // The chunk in memory, read back from the spill file when it was not.
    const Chunk &resident(size_t chunk) const;
    // The same, for a change (a run of a file's lines ends there).
    Chunk &forEdit(size_t chunk);
    // The last chunk for a change; it is nearly always in memory already.
    Chunk &lastForEdit()
    {
        Chunk &last = *m_chunks.back();
        if (!last.resident() || last.source())
            return forEdit(m_chunks.size() - 1);
        endRun();
        return last;
    }
    void makeResident(Chunk &chunk) const;
    // Reads a chunk that is out of memory into out, leaving it out.
    void readOutOfMemory(const Chunk &chunk, ChunkText &out) const;
    // StoreChunk::decodeSource, throwing SourceChangedError, naming the file and the
    // chunk's lines, when they cannot be read or differ.
    void readSource(const Chunk &chunk, QByteArray &narrow, QString &wide,
                    std::vector<int> &ends) const;
    // Line k of chunk c, cut at maxLength characters.
    QString lineOf(size_t c, int k, qsizetype maxLength) const;
    // A line of a spilled chunk too big for the cache, read without bringing it back.
    QString readSpilledLine(const Chunk &chunk, int line, qsizetype maxLength) const;
    // The chunks the cache keeps whatever its limits: the last one, and the run's (it stays
    // until the next line tells where it ends).
    ChunkCache::Kept kept() const { return {lastChunk(), m_run.chunk()}; }
    const Chunk *lastChunk() const { return m_chunks.empty() ? nullptr : m_chunks.back().get(); }

    std::vector<std::unique_ptr<Chunk>> m_chunks;
    mutable ChunkCache m_cache;
    SourceRun m_run; // the lines being taken in order from a file
    void endRun() { m_run.end(); }
    // Adds the line read from a file at at, by add (false: it did not); fresh when it starts
    // a chunk.
    template <typename Add>
    bool addFromSource(const FileLine &at, QStringView prefix, QStringView suffix, bool fresh,
                       Add add);
    // The run's chunk refers to its file's bytes up to end, where its last line ends.
    void seal(qint64 end);
    // Adds such a line between the run's prefix and suffix after the others in the run's
    // Latin-1 chunk where it has room; false, with nothing changed, otherwise or when the
    // line is not Latin-1 or holds a NUL.
    template <typename View> bool putRunLine(View line);
    // appendFromSource for every other line: it may start a chunk, end the run, or be the
    // store's own.
    template <typename View>
    bool appendFromSourceGenerally(QStringView prefix, View line, QStringView suffix,
                                   const FileLine &at);
    mutable std::vector<qsizetype> m_firstLine; // first line number of each chunk
    mutable std::vector<qsizetype> m_firstChar; // characters before each chunk
    mutable bool m_indexDirty = false;
    qsizetype m_count = 0;
    qsizetype m_characters = 0;
};

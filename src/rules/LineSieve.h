#pragma once

// Leaving lines out of a long list in bounded memory, keeping its order: each line seen
// before (Unique lines), and each line of other lists (Leave out lines found in).
#include "primitives/SpillFile.h"
#include "rules/LineSplitter.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

// Decides which lines of a stream are written: a line is left out when one with the same
// bytes came before it (with unique) or is in a list. Lines are told apart by a 127-bit
// fingerprint of their bytes, keyed by a secret drawn at random for each run (Fingerprint.h):
// whatever the lines, two different ones share one with a probability of about n^2 / 2^128
// among n lines, below 10^-14 for 10^12 lines.
//
// The fingerprints to remember live in a table of a fixed budget of memory. When it is full,
// deciding is deferred from that line on: the table is kept as it is, and each later line
// it holds is left out at once; a line it does not hold goes, by its fingerprint's first
// bits, to a partition in a spill file. After the stream each partition is decided alone in
// the table (one still too big is split again), and the caller reads the stream again from
// the first line not decided, asking keepNext() for each line (or, for a stream that cannot
// be read again, the sieve keeps those lines itself).
class LineSieve
{
  public:
    struct Counts
    {
        qint64 read = 0;    // lines of the stream
        qint64 written = 0; // lines kept
        qint64 repeats = 0; // lines left out as seen before
        qint64 listed = 0;  // lines left out as found in a list
    };
    static constexpr qsizetype DefaultBudget = qsizetype(256) << 20;

    // expectedBytes: the lists' and the stream's bytes, to size the partitions. With
    // storeDeferred, the lines not decided are kept in the spill file, for a stream that
    // cannot be read again (finishStored then writes them).
    LineSieve(bool unique, qint64 expectedBytes, qsizetype budget = DefaultBudget,
              bool storeDeferred = false);
    ~LineSieve();
    LineSieve(const LineSieve &) = delete;
    LineSieve &operator=(const LineSieve &) = delete;

    // A line and its end to write, both valid for the call only.
    using Write = std::function<void(QByteArrayView content, QByteArrayView ending)>;

    // A line of a list, before the stream's first line.
    void addListLine(QByteArrayView line);
    // The stream's next line, its end after it: handed to write when it is kept and decided
    // now, a few lines later (a batch is decided at once) or at flushLines().
    void addLine(QByteArrayView content, QByteArrayView ending, const Write &write);
    // Decides the lines given and not decided yet (after the lists, and at the stream's end).
    void flushLines(const Write &write = {});
    // With storeDeferred, at the stream's end: every line not written yet that is kept goes
    // to write, in order.
    void finishStored(const Write &write);
    bool deferred() const { return m_deferredFrom >= 0; }
    qint64 deferredFrom() const { return m_deferredFrom; } // the first line not decided
    qint64 deferredAt() const { return m_deferredAt; }     // where it starts in the stream
    // After the stream: decides the deferred lines, calling progress now and then.
    void decideDeferred(const std::function<void()> &progress);
    // Then for each line from deferredFrom() on, in order (its bytes without its end): whether
    // it is written.
    bool keepNext(QByteArrayView content);

    // What the lines from deferredFrom() on were: a sum of their fingerprints, each weighted
    // by its place, and their count. The stream's as it was given (up to its lines given so
    // far and decided: flushLines), and the lines given to keepNext: when the stream is read
    // again, the two are equal unless its bytes changed in between.
    struct Digest
    {
        quint64 a = 0, b = 0;
        qint64 lines = 0;
        bool operator==(const Digest &) const = default;
    };
    const Digest &deferredDigest() const { return m_deferredDigest; }
    const Digest &readAgainDigest() const { return m_readAgainDigest; }

    const Counts &counts() const { return m_counts; }
    qint64 spilledBytes() const { return m_spill.size(); }

    struct Print
    {
        quint64 a = 0, b = 0; // b's lowest bit: listed, not part of the fingerprint
    };
    class Table;
    class Run;

  private:
    static constexpr size_t BatchLines = 32;
    struct Pending
    {
        qsizetype at, content, ending; // in m_arena
        bool listed;
        Print print;
    };
    void addPending(QByteArrayView content, QByteArrayView ending, bool listed, const Write *write);
    void listPrint(Print print, qint64 bytes);
    bool takePrint(const Print &print, qint64 bytes); // true: written now
    void defer(qint64 seq);
    void remember(const Print &print, quint64 tag); // tag 0 listed, 1 seen, line + 2
    bool decideRun(Run &run, int bits, const std::function<void()> &progress);
    int partitionOf(const Print &print) const;

    bool m_unique;
    qint64 m_expectedBytes;
    bool m_storeDeferred;
    std::unique_ptr<Run> m_stored; // the lines not decided, with storeDeferred
    qint64 m_bytesSeen = 0;
    qint64 m_linesSeen = 0; // of the lists and the stream
    qint64 m_seq = 0;       // the stream's next line
    qint64 m_streamAt = 0;  // where it starts
    qint64 m_deferredFrom = -1;
    qint64 m_deferredAt = -1;
    int m_bits = 0; // partitions: 1 << m_bits, by the fingerprint's first bits
    std::unique_ptr<Table> m_table;
    mutable SpillFile m_spill;
    std::vector<std::unique_ptr<Run>> m_partitions;
    std::vector<std::unique_ptr<Run>> m_drops; // sorted lists of the lines left out
    struct Next;
    std::vector<Next> m_heap; // the drop lists' next lines, smallest first
    qint64 m_next = 0;        // keepNext's line
    Digest m_deferredDigest, m_readAgainDigest;
    Counts m_counts;
    std::vector<Pending> m_pending; // lines given, not decided yet
    QByteArray m_arena;             // their bytes
};

// Reads a list of lines to leave out, a block at a time (each block's size to advance), handing
// each line's bytes without its end to take. A UTF-8 mark at the list's start (as Notepad
// saves one) is no part of its first line.
void ReadListLines(const QString &fileName, const std::function<void(qint64)> &advance,
                   const std::function<void(QByteArrayView)> &take);

// The sieve of Unique lines and of the lines to leave out: a fixed table of the lines'
// fingerprints, the partitions of the lines it could not hold put aside in a spill file, and
// their decision and merge back in order.
#include "rules/LineSieve.h"

#include "primitives/Errors.h"
#include "primitives/FileStream.h"
#include "primitives/Fingerprint.h"
#include "primitives/Scan.h"

#include <QtAlgorithms>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

// ---- The fingerprints' table

namespace {

using Print = LineSieve::Print;

// A line's fingerprint: its keyed 128-bit hash, the lowest bit of b left for the listed mark.
Print printOf(QByteArrayView line)
{
    const Fingerprint f = FingerprintOf(line);
    Print p{f.low, f.high & ~quint64(1)};
    if (p.a == 0 && p.b == 0)
        p.a = 1; // all zero marks an empty slot
    return p;
}

// Adds the line at seq to a digest: its fingerprint weighted by its place, so that lines
// changed, missing, added or moved all change the sum.
void addToDigest(LineSieve::Digest &digest, const Print &p, qint64 seq)
{
    digest.a += p.a * (2 * quint64(seq) + 1);
    digest.b += p.b ^ quint64(seq);
    ++digest.lines;
}

bool isEmpty(const Print &p)
{
    return p.a == 0 && p.b == 0;
}

bool sameFingerprint(const Print &slot, const Print &p)
{
    return slot.a == p.a && (slot.b | 1) == (p.b | 1) && !isEmpty(slot);
}

bool isListed(const Print &p)
{
    return p.b & 1;
}

void writeVarint(char *&out, quint64 v)
{
    while (v >= 0x80) {
        *out++ = char(v | 0x80);
        v >>= 7;
    }
    *out++ = char(v);
}

quint64 readVarint(const char *&in)
{
    quint64 v = 0;
    for (int shift = 0;; shift += 7) {
        const uchar byte = uchar(*in++);
        v |= quint64(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return v;
    }
}

} // namespace

// Open addressing with linear probing over a power of two of slots, filled to seven
// eighths at most. Its memory comes from the system as zero pages (huge ones where there
// are), so an unused part of the budget costs nothing.
class LineSieve::Table
{
  public:
    explicit Table(qsizetype budget)
    {
        while (m_size * 2 * sizeof(Print) <= size_t(budget))
            m_size *= 2;
        m_slots = static_cast<Print *>(AllocateTableMemory(m_size * sizeof(Print)));
        if (!m_slots)
            throw std::bad_alloc();
        if (m_size * sizeof(Print) >= (size_t(64) << 20))
            m_prefault =
                std::thread([this] { PrefaultTableMemory(m_slots, m_size * sizeof(Print)); });
        m_limit = m_size / 8 * 7; // Robin Hood order keeps probes short this full
    }
    ~Table()
    {
        if (m_prefault.joinable())
            m_prefault.join();
        ReleaseTableMemory(m_slots, m_size * sizeof(Print));
    }

    // Asks for a fingerprint's first slot ahead of its probe.
    void prefetch(const Print &p) const
    {
        // A probe this full reads a few slots on: the next cache line too.
        const size_t i = home(p);
        __builtin_prefetch(&m_slots[i]);
        __builtin_prefetch(&m_slots[(i + 4) & (m_size - 1)]);
    }

    // The slot of a fingerprint: its entry (sameFingerprint), or where it would be put. The
    // entries are kept in Robin Hood order (no entry further from its first slot than one
    // after it), so that a probe for a fingerprint not held stops early.
    Print *slotOf(const Print &p) const
    {
        const size_t mask = m_size - 1;
        size_t i = home(p);
        for (size_t d = 0;; ++d, i = (i + 1) & mask) {
            Print &slot = m_slots[i];
            if (isEmpty(slot) || sameFingerprint(slot, p) || distance(i, slot) < d)
                return &slot;
        }
    }
    // Puts a fingerprint not held where slotOf left off: the entries from there on move a
    // slot on, as the order wants.
    void put(Print *slot, Print p)
    {
        ++m_count;
        const size_t mask = m_size - 1;
        size_t i = size_t(slot - m_slots);
        for (size_t d = distance(i, p); !isEmpty(m_slots[i]); i = (i + 1) & mask, ++d) {
            const size_t held = distance(i, m_slots[i]);
            if (held < d) {
                std::swap(p, m_slots[i]);
                d = held;
            }
        }
        m_slots[i] = p;
    }
    bool full() const { return m_count >= m_limit; }
    size_t count() const { return m_count; }
    size_t limit() const { return m_limit; }
    void clear()
    {
        if (m_count > 0)
            std::memset(static_cast<void *>(m_slots), 0, m_size * sizeof(Print));
        m_count = 0;
    }
    template <typename F> void forEach(F f) const
    {
        for (size_t i = 0; i < m_size; ++i)
            if (!isEmpty(m_slots[i]))
                f(m_slots[i]);
    }

  private:
    size_t home(const Print &p) const { return size_t(p.b >> 1) & (m_size - 1); }
    size_t distance(size_t i, const Print &p) const { return (i - home(p)) & (m_size - 1); }

    Print *m_slots = nullptr;
    size_t m_size = 8; // slots, a power of two
    size_t m_count = 0;
    size_t m_limit = 0;
    std::thread m_prefault; // has the system give the pages while the table fills
};

// Records appended to the spill file in chunks of whole records, read back in order: a
// partition's fingerprints with their tags, or a sorted list of lines left out.
class LineSieve::Run
{
  public:
    static constexpr size_t ChunkBytes = 32 << 10;

    explicit Run(SpillFile &spill) : m_spill(spill) {}

    bool isEmpty() const { return m_chunks.empty() && m_buffer.empty(); }

    void appendRecord(const Print &p, quint64 tag)
    {
        char record[16 + 10];
        std::memcpy(record, &p.a, 8);
        const quint64 b = p.b & ~quint64(1);
        std::memcpy(record + 8, &b, 8);
        char *end = record + 16;
        writeVarint(end, tag);
        append(record, size_t(end - record));
    }
    void appendLine(qint64 seq) // seqs in increasing order
    {
        char entry[10];
        char *end = entry;
        writeVarint(end, quint64(seq - m_last));
        m_last = seq;
        append(entry, size_t(end - entry));
    }

    void appendBytes(QByteArrayView content, QByteArrayView ending) // a stored line
    {
        char sizes[20];
        char *end = sizes;
        writeVarint(end, quint64(content.size()));
        writeVarint(end, quint64(ending.size()));
        m_buffer.insert(m_buffer.end(), sizes, end);
        m_buffer.insert(m_buffer.end(), content.begin(), content.end());
        m_buffer.insert(m_buffer.end(), ending.begin(), ending.end());
        if (m_buffer.size() >= ChunkBytes)
            flush();
    }
    bool nextBytes(QByteArrayView &content, QByteArrayView &ending)
    {
        if (!ready())
            return false;
        const char *in = m_read.data() + m_position;
        const qsizetype c = qsizetype(readVarint(in)), e = qsizetype(readVarint(in));
        content = QByteArrayView(in, c);
        ending = QByteArrayView(in + c, e);
        m_position = size_t(in + c + e - m_read.data());
        return true;
    }

    void rewind()
    {
        flush();
        m_chunk = 0;
        m_read.clear();
        m_position = 0;
        m_last = -1;
    }
    bool nextRecord(Print &p, quint64 &tag)
    {
        if (!ready())
            return false;
        const char *in = m_read.data() + m_position;
        std::memcpy(&p.a, in, 8);
        std::memcpy(&p.b, in + 8, 8);
        in += 16;
        tag = readVarint(in);
        m_position = size_t(in - m_read.data());
        return true;
    }
    bool nextLine(qint64 &seq)
    {
        if (!ready())
            return false;
        const char *in = m_read.data() + m_position;
        m_last += qint64(readVarint(in));
        m_position = size_t(in - m_read.data());
        seq = m_last;
        return true;
    }

  private:
    void append(const char *data, size_t size)
    {
        m_buffer.insert(m_buffer.end(), data, data + size);
        if (m_buffer.size() >= ChunkBytes)
            flush();
    }
    void flush()
    {
        if (m_buffer.empty())
            return;
        const qint64 at = m_spill.append(m_buffer.data(), qint64(m_buffer.size()));
        if (at < 0)
            throw m_spill.failure(); // the temporary folder is full
        m_chunks.push_back({at, qint64(m_buffer.size())});
        m_buffer.clear();
    }
    // Whether a record is there to read, the next chunk read in when needed.
    bool ready()
    {
        if (m_position < m_read.size())
            return true;
        if (m_chunk >= m_chunks.size())
            return false;
        const auto [at, size] = m_chunks[m_chunk++];
        m_read.resize(size_t(size));
        if (!m_spill.read(at, m_read.data(), size))
            throw m_spill.failure();
        m_position = 0;
        return true;
    }

    SpillFile &m_spill;
    std::vector<char> m_buffer;                      // appended, not yet in the spill file
    std::vector<std::pair<qint64, qint64>> m_chunks; // where and how long
    qint64 m_last = -1;                              // the last line appended or read
    size_t m_chunk = 0;                              // the next chunk to read
    std::vector<char> m_read;
    size_t m_position = 0;
};

struct LineSieve::Next
{
    qint64 seq;
    int run;
    bool operator>(const Next &other) const { return seq > other.seq; }
};

// ---- LineSieve

LineSieve::LineSieve(bool unique, qint64 expectedBytes, qsizetype budget, bool storeDeferred)
    : m_unique(unique), m_expectedBytes(expectedBytes), m_storeDeferred(storeDeferred),
      m_table(std::make_unique<Table>(budget))
{
}

LineSieve::~LineSieve() = default;

int LineSieve::partitionOf(const Print &print) const
{
    return m_bits == 0 ? 0 : int(print.a >> (64 - m_bits));
}

void LineSieve::addListLine(QByteArrayView line)
{
    addPending(line, {}, true, nullptr);
}

void LineSieve::addLine(QByteArrayView content, QByteArrayView ending, const Write &write)
{
    addPending(content, ending, false, &write);
}

void LineSieve::addPending(QByteArrayView content, QByteArrayView ending, bool listed,
                           const Write *write)
{
    m_pending.push_back({m_arena.size(), content.size(), ending.size(), listed, {}});
    m_arena.append(content);
    m_arena.append(ending);
    if (m_pending.size() == BatchLines)
        flushLines(write ? *write : Write());
}

void LineSieve::flushLines(const Write &write)
{
    // The fingerprints first, their slots asked for from memory at once; then the lines
    // decided in order, while those slots arrive.
    for (Pending &line : m_pending) {
        line.print = printOf(QByteArrayView(m_arena.constData() + line.at, line.content));
        m_table->prefetch(line.print);
    }
    for (const Pending &line : m_pending) {
        const char *at = m_arena.constData() + line.at;
        const QByteArrayView content(at, line.content), ending(at + line.content, line.ending);
        if (line.listed) {
            listPrint(line.print, line.content + 1);
        } else if (takePrint(line.print, line.content + line.ending)) {
            if (write)
                write(content, ending);
        } else if (m_storeDeferred && deferred()) {
            m_stored->appendBytes(content, ending); // decided after the stream
        }
    }
    m_pending.clear();
    m_arena.resize(0);
}

void LineSieve::listPrint(Print p, qint64 bytes)
{
    ++m_linesSeen;
    m_bytesSeen += bytes;
    if (!deferred()) {
        Print *slot = m_table->slotOf(p);
        if (sameFingerprint(*slot, p)) {
            slot->b |= 1;
            return;
        }
        if (!m_table->full()) {
            p.b |= 1;
            m_table->put(slot, p);
            return;
        }
        m_deferredAt = 0;
        defer(0);
    }
    remember(p, 0);
}

bool LineSieve::takePrint(const Print &p, qint64 bytes)
{
    const qint64 seq = m_seq++;
    const qint64 at = m_streamAt;
    m_streamAt += bytes;
    ++m_counts.read;
    ++m_linesSeen;
    m_bytesSeen += bytes;
    if (!deferred()) {
        Print *slot = m_table->slotOf(p);
        if (sameFingerprint(*slot, p)) {
            ++(isListed(*slot) ? m_counts.listed : m_counts.repeats);
            return false;
        }
        if (!m_unique || !m_table->full()) {
            if (m_unique)
                m_table->put(slot, p);
            ++m_counts.written;
            return true;
        }
        m_deferredAt = at;
        defer(seq);
    }
    addToDigest(m_deferredDigest, p, seq);
    remember(p, quint64(seq) + 2);
    return false;
}

void LineSieve::defer(qint64 seq)
{
    m_deferredFrom = seq;
    if (m_storeDeferred)
        m_stored = std::make_unique<Run>(m_spill);
    // The table stays as it is from here on: each later line is looked for in it, and one it
    // does not hold goes to a partition by its fingerprint's first bits. Partitions of a
    // table each for the rest of the lines (fewer of them are new ones; a partition that
    // still outgrows the table is split).
    const qint64 bytesPerLine = qMax<qint64>(1, m_bytesSeen / qMax<qint64>(1, m_linesSeen));
    const qint64 rest = qMax<qint64>(0, m_expectedBytes - m_bytesSeen) / bytesPerLine;
    const qint64 needed = rest / qint64(m_table->limit()) + 1; // lines, not distinct ones
    m_bits = 1;
    while ((qint64(1) << m_bits) < needed && m_bits < 9)
        ++m_bits;
    for (int i = 0; i < (1 << m_bits); ++i)
        m_partitions.push_back(std::make_unique<Run>(m_spill));
    m_drops.push_back(std::make_unique<Run>(m_spill)); // the lines the table holds
}

void LineSieve::remember(const Print &print, quint64 tag)
{
    const Print *slot = m_table->slotOf(print);
    if (!sameFingerprint(*slot, print)) {
        m_partitions[size_t(partitionOf(print))]->appendRecord(print, tag);
    } else if (tag >= 2) {
        ++(isListed(*slot) ? m_counts.listed : m_counts.repeats);
        m_drops[0]->appendLine(qint64(tag - 2));
    }
}

bool LineSieve::decideRun(Run &run, int bits, const std::function<void()> &progress)
{
    m_table->clear();
    auto drops = std::make_unique<Run>(m_spill);
    Counts found;
    bool overflow = false;
    run.rewind();
    // Read a batch at a time, the batch's slots asked for from memory before its probes.
    Print batch[BatchLines];
    quint64 tags[BatchLines];
    size_t filled = 0, next = 0;
    Print p;
    quint64 tag;
    const auto nextRecord = [&] {
        if (next == filled) {
            filled = next = 0;
            while (filled < BatchLines && run.nextRecord(batch[filled], tags[filled]))
                m_table->prefetch(batch[filled++]);
        }
        if (next == filled)
            return false;
        p = batch[next];
        tag = tags[next++];
        return true;
    };
    for (qint64 k = 1; !overflow && nextRecord(); ++k) {
        if ((k & 0xFFFF) == 0 && progress)
            progress();
        Print *slot = m_table->slotOf(p);
        if (sameFingerprint(*slot, p)) {
            if (tag == 0) {
                slot->b |= 1;
            } else if (tag >= 2) {
                ++(isListed(*slot) ? found.listed : found.repeats);
                drops->appendLine(qint64(tag - 2));
            }
            continue;
        }
        if (tag >= 2 && !m_unique)
            continue;
        if (m_table->full()) {
            overflow = true;
            break;
        }
        if (tag == 0)
            p.b |= 1;
        m_table->put(slot, p);
    }
    if (!overflow) {
        drops->rewind();
        m_drops.push_back(std::move(drops));
        m_counts.listed += found.listed;
        m_counts.repeats += found.repeats;
        return true;
    }
    // Too many for the table: split in sixteen by the next bits, each decided alone.
    if (bits + 4 >= 64)
        throw Errors::outOfMemory();
    std::vector<std::unique_ptr<Run>> parts;
    for (int i = 0; i < 16; ++i)
        parts.push_back(std::make_unique<Run>(m_spill));
    run.rewind();
    while (run.nextRecord(p, tag))
        parts[size_t((p.a >> (60 - bits)) & 15)]->appendRecord(p, tag);
    for (const auto &part : parts)
        if (!part->isEmpty())
            decideRun(*part, bits + 4, progress);
    return true;
}

void LineSieve::decideDeferred(const std::function<void()> &progress)
{
    if (!deferred())
        return;
    for (size_t i = 0; i < m_partitions.size(); ++i) {
        if (!m_partitions[i]->isEmpty())
            decideRun(*m_partitions[i], m_bits, progress);
        m_partitions[i].reset();
    }
    m_table->clear();
    // The lists' next lines, smallest first.
    for (size_t i = 0; i < m_drops.size(); ++i) {
        m_drops[i]->rewind();
        qint64 seq;
        if (m_drops[i]->nextLine(seq))
            m_heap.push_back({seq, int(i)});
    }
    std::make_heap(m_heap.begin(), m_heap.end(), std::greater<>());
    m_next = m_deferredFrom;
}

bool LineSieve::keepNext(QByteArrayView content)
{
    const qint64 seq = m_next++;
    addToDigest(m_readAgainDigest, printOf(content), seq);
    if (!m_heap.empty() && m_heap.front().seq == seq) {
        std::pop_heap(m_heap.begin(), m_heap.end(), std::greater<>());
        Next &next = m_heap.back();
        if (m_drops[size_t(next.run)]->nextLine(next.seq))
            std::push_heap(m_heap.begin(), m_heap.end(), std::greater<>());
        else
            m_heap.pop_back();
        return false;
    }
    ++m_counts.written;
    return true;
}

void LineSieve::finishStored(const Write &write)
{
    flushLines(write);
    if (!deferred())
        return;
    decideDeferred({});
    m_stored->rewind();
    QByteArrayView content, ending;
    while (m_stored->nextBytes(content, ending))
        if (keepNext(content))
            write(content, ending);
}

void ReadListLines(const QString &fileName, const std::function<void(qint64)> &advance,
                   const std::function<void(QByteArrayView)> &take)
{
    FileStream file(fileName, FileMode::OpenReadDenyWrite);
    bool first = true;
    LineSplitter lines([&](QByteArrayView content, QByteArrayView) {
        if (std::exchange(first, false) && content.startsWith("\xEF\xBB\xBF"))
            content = content.sliced(3);
        take(content);
    });
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (;;) {
        if (const auto &hook = BeforeCopyStepHook())
            hook();
        const qint64 n = file.read(block.data(), block.size());
        if (n < 0)
            throw Errors::readError(file.lastError());
        if (n == 0)
            break;
        lines.add(QByteArrayView(block.constData(), n));
        if (advance)
            advance(n);
    }
    lines.finish();
}

#include "primitives/SpillFile.h"

#include "primitives/Errors.h"

#include <QDir>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Blocks are reused once written, so the memory they take is fresh only at first.
constexpr qint64 blockBytes = 1 << 20;
constexpr size_t queuedBlocks = 8; // at most this many wait for the writer: 8 MiB

struct Block
{
    qint64 at = 0;   // where its bytes go in the file
    qint64 size = 0; // bytes used of its room
    std::unique_ptr<char[]> bytes;

    // Copies the bytes it holds of the size bytes at offset into data.
    void copyInto(qint64 offset, char *data, qint64 size) const
    {
        const qint64 from = qMax(offset, at);
        const qint64 to = qMin(offset + size, at + this->size);
        if (from < to)
            std::memcpy(data + (from - offset), bytes.get() + (from - at), size_t(to - from));
    }
};

} // namespace

// The file and the thread that writes the blocks handed to it, oldest first.
class SpillFile::Writer
{
  public:
    explicit Writer(qintptr handle) : m_handle(handle), m_thread([this] { writeBlocks(); }) {}

    ~Writer()
    {
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            m_stopping = true;
            m_changed.notify_all();
        }
        m_thread.join();
        release(m_handle);
    }

    bool failed() const
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        return m_failed;
    }
    int writeError() const // the system's code of the write that failed
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        return m_writeError;
    }

    // Takes size bytes for the file at at, handing each full block over to the thread.
    void append(qint64 at, const char *data, qint64 size)
    {
        for (qint64 done = 0; done < size;) {
            if (!m_filling.bytes) {
                m_filling.bytes = room();
                m_filling.at = at + done;
                m_filling.size = 0;
            }
            const qint64 n = qMin(size - done, blockBytes - m_filling.size);
            std::memcpy(m_filling.bytes.get() + m_filling.size, data + done, size_t(n));
            m_filling.size += n;
            done += n;
            if (m_filling.size == blockBytes)
                handOver();
        }
    }

    // 0, or the system's code of the read that failed.
    int read(qint64 offset, char *data, qint64 size) const
    {
        std::unique_lock<std::mutex> lock(m_lock);
        const qint64 written = m_written; // in the file; later bytes are in the blocks
        for (const Block &block : m_queue)
            block.copyInto(offset, data, size);
        m_filling.copyInto(offset, data, size);
        lock.unlock();
        return offset >= written ? 0 : readAt(m_handle, offset, data, qMin(size, written - offset));
    }

  private:
    // Room for a block, reused from a written one where there is one.
    std::unique_ptr<char[]> room()
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        if (m_free.empty())
            return std::unique_ptr<char[]>(new char[blockBytes]);
        std::unique_ptr<char[]> bytes = std::move(m_free.back());
        m_free.pop_back();
        return bytes;
    }

    // Queues the block being filled for writing, waiting while the queue is full.
    void handOver()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [this] { return m_failed || m_queue.size() < queuedBlocks; });
        m_queue.push_back(std::exchange(m_filling, Block()));
        m_changed.notify_all();
    }

    void writeBlocks()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            m_changed.wait(lock, [this] { return m_stopping || (!m_failed && !m_queue.empty()); });
            if (m_stopping)
                return;
            // The first block stays queued, where reads find it, until it is in the file.
            const Block &block = m_queue.front();
            lock.unlock();
            const int error = writeAt(m_handle, block.at, block.bytes.get(), block.size);
            lock.lock();
            if (error == 0) {
                m_written = block.at + block.size;
                m_free.push_back(std::move(m_queue.front().bytes));
                m_queue.pop_front();
            } else {
                m_failed = true; // its blocks stay here, where reads find them
                m_writeError = error;
            }
            m_changed.notify_all();
        }
    }

    const qintptr m_handle;
    Block m_filling; // the block appends go to, the caller's alone until it is handed over
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Block> m_queue;
    std::vector<std::unique_ptr<char[]>> m_free;
    qint64 m_written = 0; // every byte before this is in the file
    bool m_failed = false;
    int m_writeError = 0;
    bool m_stopping = false;
    std::thread m_thread; // last: it starts once the rest is made
};

SpillFile::SpillFile() = default;
SpillFile::~SpillFile() = default;
SpillFile::SpillFile(SpillFile &&other) noexcept = default;
SpillFile &SpillFile::operator=(SpillFile &&other) noexcept = default;

QString TemporaryFolder()
{
#ifdef Q_OS_WIN
    return QDir::tempPath();
#else
    // As the variable names it: Qt's own answer is empty for a folder that does not exist,
    // which would put the file in the root folder.
    const QString folder = qEnvironmentVariable("TMPDIR");
    return folder.isEmpty() ? QStringLiteral("/tmp") : folder;
#endif
}

qint64 SpillFile::append(const char *data, qint64 size)
{
    if (!m_writer) {
        if (m_createError != 0)
            return -1;
        m_folder = TemporaryFolder();
        const qintptr handle = create(m_folder, m_createError);
        if (handle == -1)
            return -1;
        m_writer = std::make_unique<Writer>(handle);
    }
    if (m_writer->failed())
        return -1;
    const qint64 at = m_end;
    m_writer->append(at, data, size);
    m_end += size;
    return at;
}

bool SpillFile::read(qint64 offset, char *data, qint64 size) const
{
    if (offset < 0 || size < 0 || offset + size > m_end || !m_writer)
        return size == 0;
    m_readError = m_writer->read(offset, data, size);
    return m_readError == 0;
}

void SpillFile::clear()
{
    m_writer.reset();
    m_end = 0;
    m_createError = 0;
}

QuorvaneError SpillFile::failure() const
{
    const QString name = QDir::toNativeSeparators(m_folder + QStringLiteral("/quorvane-XXXXXX"));
    if (!m_writer)
        return Errors::createError(name, m_createError);
    const int writeError = m_writer->writeError();
    const QuorvaneError error = writeError != 0 ? Errors::writeError() : Errors::readError();
    const int code = writeError != 0 ? writeError : m_readError;
    QString text = QStringLiteral("%1: %2").arg(name, Errors::withFullStop(error.message()));
    if (code != 0)
        text += QStringLiteral(" (%1)").arg(Errors::systemDescription(code));
    return QuorvaneError(text, code);
}

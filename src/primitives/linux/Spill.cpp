// The platform layer on Linux: the spill file and the source files that memos and lists
// read their lines from again.
#include "primitives/SourceFile.h"
#include "primitives/SpillFile.h"
#include "primitives/linux/Linux.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace LinuxLayer;

qintptr SpillFile::create(const QString &folder, int &error)
{
    // Nameless from the start where the file system allows it: nothing to remove however the
    // program ends; else named and unlinked at once.
    const QByteArray path = QFile::encodeName(folder);
    int fd = ::open(path.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        QByteArray pattern = path + "/quorvane-XXXXXX";
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(pattern.constData());
    }
    error = fd < 0 ? errno : 0;
    return fd;
}

void SpillFile::release(qintptr handle)
{
    ::close(int(handle));
}

// Repeats a positioned transfer until size bytes have moved: false when it fails or moves
// nothing before that.
template <typename Transfer> static bool transferAll(qint64 size, Transfer transfer)
{
    for (qint64 done = 0; done < size;) {
        errno = 0;
        const ssize_t n = retryOnSignal([&] { return transfer(done); });
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

int SpillFile::writeAt(qintptr handle, qint64 offset, const char *data, qint64 size)
{
    if (transferAll(size, [&](qint64 done) {
            return ::pwrite(int(handle), data + done, size_t(size - done), offset + done);
        }))
        return 0;
    return errno != 0 ? errno : ENOSPC; // a write that took nothing
}

int SpillFile::readAt(qintptr handle, qint64 offset, char *data, qint64 size)
{
    if (transferAll(size, [&](qint64 done) {
            return ::pread(int(handle), data + done, size_t(size - done), offset + done);
        }))
        return 0;
    return errno != 0 ? errno : EIO; // the file shorter than what was written to it
}

void *AllocateTableMemory(size_t bytes)
{
    void *memory =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return nullptr;
    ::madvise(memory, bytes, MADV_HUGEPAGE); // a hint: without it the pages are small
    return memory;
}

void PrefaultTableMemory(void *memory, size_t bytes)
{
    // A piece at a time, from the start, where the first entries go.
    constexpr size_t piece = size_t(16) << 20;
    for (size_t done = 0; done < bytes; done += piece)
        if (::madvise(static_cast<char *>(memory) + done, qMin(piece, bytes - done),
                      MADV_POPULATE_WRITE) != 0)
            return; // an older kernel: the pages come at first use
}

void ReleaseTableMemory(void *memory, size_t bytes)
{
    if (memory)
        ::munmap(memory, bytes);
}

bool SourceFile::openShared()
{
    // No lock: other programs go on writing the file as they please. A pipe's open does not
    // wait for a writer: it is refused below.
    int fd = retryOnSignal([&] {
        return ::open(nativeName(m_fileName).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    });
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd); // only a regular file's bytes can be read again
        fd = -1;
    }
    m_handle = fd;
    return fd >= 0;
}

void SourceFile::release()
{
    if (m_handle >= 0)
        ::close(int(m_handle));
    m_handle = -1;
}

bool SourceFile::isAt(const QString &fileName) const
{
    struct stat open, named;
    return m_handle >= 0 && ::fstat(int(m_handle), &open) == 0 &&
           ::stat(nativeName(fileName).constData(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

bool SourceFile::read(qint64 offset, char *data, qint64 size) const
{
    return transferAll(size, [&](qint64 done) {
        return ::pread(int(m_handle), data + done, size_t(size - done), offset + done);
    });
}

void ReleaseFreedMemory()
{
    malloc_trim(0);
}

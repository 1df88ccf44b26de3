// The platform layer on Linux: the safe replacement of a file (a temporary beside it, or
// nameless, put in place at commit) and the signals that remove its temporaries.
#include "primitives/Errors.h"
#include "primitives/FileStream.h"
#include "primitives/Platform.h"
#include "primitives/Process.h"
#include "primitives/SpillFile.h"
#include "primitives/linux/Linux.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/falloc.h>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace LinuxLayer;

namespace {

// Temporaries that carry a name until they replace their target: a signal that ends the
// program removes them first, each by its name in its folder (a descriptor), so that a long
// path does not matter. The handler reads only this fixed storage; a slot's name is written
// before the slot is marked used.
constexpr int PendingSlots = 64;
constexpr size_t PendingNameSize = 32;
struct PendingTemporary
{
    int folder;
    char name[PendingNameSize];
};
PendingTemporary pending[PendingSlots];
volatile sig_atomic_t pendingUsed[PendingSlots];
constexpr int CleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// What the handler writes to standard error before the program ends; changed only while the
// cleanup signals are held.
char *volatile interruptNote = nullptr;
volatile size_t interruptNoteSize = 0;
size_t interruptNoteCapacity = 0;

// The thread that holds the signals back around commits: a signal that another thread
// receives is passed on to it, so that it waits while that thread holds it.
pthread_t cleanupThread;

extern "C" void removePendingAndEnd(int signal)
{
    if (!pthread_equal(pthread_self(), cleanupThread)) {
        pthread_kill(cleanupThread, signal);
        return;
    }
    for (int i = 0; i < PendingSlots; ++i)
        if (pendingUsed[i])
            ::unlinkat(pending[i].folder, pending[i].name, 0);
    for (size_t done = 0; interruptNote && done < interruptNoteSize;) {
        const ssize_t n = ::write(2, interruptNote + done, interruptNoteSize - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal); // the usual status, 128 + the signal
}

void installCleanupHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        cleanupThread = pthread_self();
        for (const int signal : CleanupSignals) {
            struct sigaction old = {};
            if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL ||
                (old.sa_flags & SA_SIGINFO))
                continue; // ignored (nohup) or handled by the program: left as it is
            struct sigaction action = {};
            action.sa_handler = removePendingAndEnd;
            sigfillset(&action.sa_mask);
            ::sigaction(signal, &action, nullptr);
        }
    });
}

// Holds the cleanup signals back while it lives: a temporary is never on disk without its
// name registered, and a commit's rename or overwrite runs to its end (a held-back signal is
// handled when it ends).
class CleanupSignalsHeld
{
  public:
    CleanupSignalsHeld()
    {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : CleanupSignals)
            sigaddset(&held, signal);
        pthread_sigmask(SIG_BLOCK, &held, &m_old);
    }
    ~CleanupSignalsHeld() { pthread_sigmask(SIG_SETMASK, &m_old, nullptr); }
    CleanupSignalsHeld(const CleanupSignalsHeld &) = delete;
    CleanupSignalsHeld &operator=(const CleanupSignalsHeld &) = delete;

  private:
    sigset_t m_old;
};

std::mutex pendingTaking;

// A slot for a temporary's name in folder; -1 when every slot is taken.
int registerPending(int folder, const QByteArray &name)
{
    Q_ASSERT(size_t(name.size()) < PendingNameSize);
    const std::lock_guard lock(pendingTaking);
    for (int i = 0; i < PendingSlots; ++i)
        if (!pendingUsed[i]) {
            pending[i].folder = folder;
            std::memcpy(pending[i].name, name.constData(), size_t(name.size()) + 1);
            pendingUsed[i] = 1;
            return i;
        }
    return -1;
}

void unregisterPending(int folder, const QByteArray &name)
{
    const std::lock_guard lock(pendingTaking);
    for (int i = 0; i < PendingSlots; ++i)
        if (pendingUsed[i] && pending[i].folder == folder && name == pending[i].name)
            pendingUsed[i] = 0;
}

// Makes a new temporary name in folder with make (which answers 0 or
// the system's code, EEXIST for a name taken), registered for the cleanup: 0, or the code of
// the last failure.
template <typename Make> int makeTemporaryName(int folder, QByteArray &name, Make make)
{
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        name = temporaryName();
        const int slot = registerPending(folder, name);
        if (slot < 0)
            return EMFILE;
        error = make(name);
        if (error != 0)
            pendingUsed[slot] = 0;
    }
    return error;
}

// A new temporary in folder, created as a shell redirection creates a file (mode 0666 less
// the umask, or the folder's default ACL). Where the file system can, it has no name until
// commit (O_TMPFILE), so that nothing is left however the program ends, SIGKILL included;
// elsewhere it is named and registered for the cleanup (name set). The descriptor, or -1
// with the system's code in error.
int createTemporary(int folder, QByteArray &name, int &error)
{
    name.clear();
    // A nameless file gets its name through /proc at commit.
    if (!NamedTemporariesOnly() && ::access("/proc/self/fd", X_OK) == 0) {
        const int fd = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
    }
    int fd = -1;
    error = makeTemporaryName(folder, name, [&](const QByteArray &candidate) {
        fd = ::openat(folder, candidate.constData(),
                      O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        return fd >= 0 ? 0 : errno;
    });
    if (error != 0)
        name.clear();
    return error == 0 ? fd : -1;
}

// Gives a nameless temporary a registered name in folder: 0, or the system's code.
int nameTemporary(int folder, int fd, QByteArray &name)
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    const int error = makeTemporaryName(folder, name, [&](const QByteArray &candidate) {
        return ::linkat(AT_FDCWD, self.constData(), folder, candidate.constData(),
                        AT_SYMLINK_FOLLOW) == 0
                   ? 0
                   : errno;
    });
    if (error != 0)
        name.clear();
    return error;
}

// The name a chain of symbolic links ends at (the last one may name a missing file); the
// name itself when it is no link.
QByteArray followLinks(QByteArray name)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(name.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return name;
        QByteArray target(qMax<qsizetype>(st.st_size, 255) + 1, Qt::Uninitialized);
        const ssize_t n = ::readlink(name.constData(), target.data(), size_t(target.size()));
        if (n < 0 || n >= target.size())
            return name;
        target.truncate(n);
        if (!target.startsWith('/')) {
            const qsizetype slash = name.lastIndexOf('/');
            target.prepend(slash < 0 ? QByteArray() : name.left(slash + 1));
        }
        name = target;
    }
    return name; // a loop: the open fails with ELOOP
}

// Gives the temporary to the target's owner and group with the target's extended attributes
// and mode; false when any of them cannot be kept.
bool takeOnIdentityOf(int target, const struct stat &st, int temporary)
{
    struct stat now;
    if (::fstat(temporary, &now) != 0)
        return false;
    if ((now.st_uid != st.st_uid || now.st_gid != st.st_gid) &&
        ::fchown(temporary, st.st_uid, st.st_gid) != 0)
        return false;
    ssize_t size = ::flistxattr(target, nullptr, 0);
    if (size < 0 && errno != ENOTSUP)
        return false;
    if (size > 0) {
        QByteArray names(size, Qt::Uninitialized);
        size = ::flistxattr(target, names.data(), size_t(names.size()));
        if (size < 0)
            return false;
        for (const char *name = names.constData(); name < names.constData() + size;
             name += std::strlen(name) + 1) {
            const ssize_t length = ::fgetxattr(target, name, nullptr, 0);
            if (length < 0)
                return false;
            QByteArray value(qMax<ssize_t>(length, 1), Qt::Uninitialized);
            const ssize_t got = ::fgetxattr(target, name, value.data(), size_t(value.size()));
            if (got < 0 || ::fsetxattr(temporary, name, value.constData(), size_t(got), 0) != 0)
                return false;
        }
    }
    // Last: a change of owner clears the set-id bits, and they are kept with the owner.
    return ::fchmod(temporary, st.st_mode & 07777) == 0;
}

} // namespace

void RunWithInterruptsHeld(const std::function<void()> &work)
{
    const CleanupSignalsHeld held;
    work();
}

void AddToInterruptNote(QByteArrayView text)
{
    const CleanupSignalsHeld held;
    const size_t size = interruptNoteSize;
    if (size + size_t(text.size()) > interruptNoteCapacity) {
        const size_t capacity = qMax<size_t>(2 * interruptNoteCapacity, size + text.size() + 256);
        char *grown = static_cast<char *>(std::malloc(capacity));
        if (!grown)
            throw std::bad_alloc();
        if (size)
            std::memcpy(grown, interruptNote, size);
        char *old = interruptNote;
        interruptNote = grown;
        interruptNoteCapacity = capacity;
        std::free(old);
    }
    std::memcpy(interruptNote + size, text.data(), size_t(text.size()));
    interruptNoteSize = size + size_t(text.size());
}

const int PlatformErrors::IsFolder = EISDIR;
const int PlatformErrors::AccessDenied = EACCES;
const int PlatformErrors::DiskFull = ENOSPC;

int FileReplacement::findTarget(Target &target)
{
    const QByteArray finalName = followLinks(nativeName(m_target.m_fileName));
    m_finalName = FileNameFromNative(finalName);
    struct stat st;
    if (::stat(finalName.constData(), &st) != 0)
        return errno == ENOENT ? 0 : errno;
    target.exists = true;
    if (S_ISDIR(st.st_mode)) {
        target.folder = true;
        return 0;
    }
    // Opened for writing only and without waiting: a pipe without a reader is refused, not
    // waited for, and the program holds no read end of it. What is opened is what is told.
    const int fd = ::open(finalName.constData(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return errno;
    m_target.m_handle = fd;
    if (::fstat(fd, &st) != 0 || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        return errno;
    target.diskFile = S_ISREG(st.st_mode);
    target.links = int(qMin<nlink_t>(st.st_nlink, 1 << 20));
    target.identity[0] = st.st_dev;
    target.identity[1] = st.st_ino;
    return 0;
}

bool FileReplacement::isSameFile(const QString &input, const Target &target) const
{
    struct stat in;
    return ::stat(nativeName(input).constData(), &in) == 0 && in.st_dev == target.identity[0] &&
           in.st_ino == target.identity[1];
}

int FileReplacement::openDirect()
{
    return 0; // open since findTarget
}

int FileReplacement::holdTarget()
{
    return takeLock(int(m_target.m_handle), F_WRLCK) ? 0 : Errors::SharingViolation;
}

int FileReplacement::openFolder()
{
    // The temporary is named relative to the target's folder: only each name's own length
    // is limited, however long the path.
    const QByteArray folder = folderOf(nativeName(m_finalName));
    m_folder = ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return m_folder < 0 ? errno : 0;
}

int FileReplacement::createTemporaryBeside()
{
    installCleanupHandlers();
    const CleanupSignalsHeld held;
    QByteArray name;
    int error = 0;
    const int fd = createTemporary(int(m_folder), name, error);
    if (fd < 0)
        return error;
    m_temporary.m_handle = fd;
    m_temporaryName = QString::fromLatin1(name); // empty while it has no name
    return 0;
}

bool FileReplacement::takeOnIdentity()
{
    struct stat st;
    return ::fstat(int(m_target.m_handle), &st) == 0 &&
           takeOnIdentityOf(int(m_target.m_handle), st, int(m_temporary.m_handle));
}

int FileReplacement::createTemporaryElsewhere()
{
    QByteArray pattern = QFile::encodeName(TemporaryFolder()) + "/quorvane-save-XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    ::unlink(pattern.constData()); // nameless: nothing to remove however the program ends
    m_temporary.m_handle = fd;
    return 0;
}

bool FileReplacement::refusesName(int code)
{
    return code == EACCES || code == EPERM;
}

FileReplacement::~FileReplacement()
{
    discardTemporary();
    if (m_folder >= 0)
        ::close(int(m_folder));
}

void FileReplacement::discardTemporary()
{
    m_temporary.close();
    if (!m_temporaryName.isEmpty()) {
        const QByteArray name = m_temporaryName.toLatin1();
        ::unlinkat(int(m_folder), name.constData(), 0);
        unregisterPending(int(m_folder), name);
    }
    m_temporaryName.clear();
}

void FileReplacement::wrote(qint64 size)
{
    if (m_way != Way::Replace || !m_targetExists)
        return;
    m_written += size;
    // The commit waits until the temporary that replaces the target is on the disk: its
    // writing back is started as it grows, so that it goes on while the rest is produced
    // instead of all at the end.
    constexpr qint64 WritebackStep = qint64(8) << 20;
    if (m_written - m_writtenBack >= WritebackStep) {
        ::sync_file_range(int(m_temporary.m_handle), m_writtenBack, m_written - m_writtenBack,
                          SYNC_FILE_RANGE_WRITE);
        m_writtenBack = m_written;
    }
}

namespace {

// Copies every byte of from over to from its start, then cuts to to from's size and puts it
// on the disk; 0, or the system's code of the failure.
int copyWhole(int from, int to)
{
    struct stat st;
    if (::fstat(from, &st) != 0)
        return errno;
    std::unique_ptr<char[]> buffer(new char[1 << 20]);
    for (off_t at = 0; at < st.st_size;) {
        if (const auto &hook = BeforeCopyStepHook())
            hook();
        const ssize_t n = retryOnSignal([&] { return ::pread(from, buffer.get(), 1 << 20, at); });
        if (n <= 0)
            return n < 0 ? errno : EIO;
        for (ssize_t done = 0; done < n;) {
            const ssize_t put = retryOnSignal(
                [&] { return ::pwrite(to, buffer.get() + done, size_t(n - done), at + done); });
            if (put <= 0)
                return put < 0 ? errno : ENOSPC;
            done += put;
        }
        at += n;
    }
    if (::ftruncate(to, st.st_size) != 0 || ::fsync(to) != 0)
        return errno;
    return 0;
}

// "NAME.qv-backup", or "NAME.qv-backup-N" for the Nth try, NAME cut short (never inside a
// UTF-8 character) where the whole would pass the system's limit of a name.
QByteArray backupName(const QByteArray &baseName, int n)
{
    const QByteArray suffix = ".qv-backup" + (n > 1 ? '-' + QByteArray::number(n) : QByteArray());
    qsizetype keep = qMin(baseName.size(), NAME_MAX - suffix.size());
    while (keep > 0 && keep < baseName.size() && (uchar(baseName[keep]) & 0xC0) == 0x80)
        --keep;
    return baseName.left(keep) + suffix;
}

// A copy of the target's old text, made before it is overwritten in place, so that only the
// old text or the new one is ever lost to a SIGKILL or a power cut: "NAME.qv-backup" beside
// the target, or in the temporary folder where the target's folder takes no new name.
// Removed once the new text is whole.
class Backup
{
  public:
    // The target is baseName in folder, whose name is folderName.
    Backup(int folder, const QString &folderName, const QByteArray &baseName)
    {
        // The target read through a descriptor of its own (the one written may not read).
        const int target = ::openat(folder, baseName.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (target < 0)
            throw Errors::writeError(errno);
        struct Closed
        {
            int fd;
            ~Closed() { ::close(fd); }
        } closed{target};
        m_fd = create(folder, baseName);
        if (m_fd < 0) {
            m_path = TemporaryFolder();
            m_folder =
                ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            m_fd = m_folder >= 0 ? create(m_folder, baseName) : -1;
        } else {
            m_path = folderName;
            m_folder = ::dup(folder);
        }
        int error = m_fd >= 0 ? copyWhole(target, m_fd) : errno;
        if (error == 0)
            return;
        // No room for the old text: nothing is overwritten, and no part copy is left.
        if (m_fd >= 0)
            remove();
        release();
        throw Errors::writeError(error);
    }
    ~Backup() { release(); }
    // Puts the old text back over the target; 0 when it is whole again, else the system's
    // code.
    int restore(int target) const { return copyWhole(m_fd, target); }
    void remove() { ::unlinkat(m_folder, m_name.constData(), 0); }
    QString path() const { return m_path + u'/' + FileNameFromNative(m_name); }

  private:
    void release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_folder >= 0)
            ::close(m_folder);
        m_fd = m_folder = -1;
    }
    int create(int folder, const QByteArray &baseName)
    {
        for (int n = 1; n < 100; ++n) {
            m_name = backupName(baseName, n);
            const int fd = ::openat(folder, m_name.constData(),
                                    O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
            if (fd >= 0 || errno != EEXIST)
                return fd;
        }
        return -1;
    }

    int m_folder = -1;
    int m_fd = -1;
    QByteArray m_name;
    QString m_path; // the folder's name
};

// Gives back the room taken past a file's end (a reservation of a copy that failed), the
// file's bytes left as they are.
void releaseRoomPastEnd(int fd, off_t reserved)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || reserved <= st.st_size)
        return;
    ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, st.st_size, reserved - st.st_size);
    // ext4 punches no hole past the end; a cut to the same size frees what lies there.
    const off_t block = qMax<off_t>(st.st_blksize, 512);
    if (::fstat(fd, &st) == 0 && st.st_blocks * 512 > (st.st_size + block - 1) / block * block)
        retryOnSignal([&] { return ::ftruncate(fd, st.st_size); });
}

} // namespace

void FileReplacement::copyOverTarget()
{
    const int from = int(m_temporary.m_handle);
    const int to = int(m_target.m_handle);
    struct stat st;
    if (::fstat(from, &st) != 0)
        throw Errors::writeError(errno);
    // The room is taken first (the size left as it is), so that a full disk fails before
    // any old byte is lost; whatever fails, the room taken is given back.
    struct Reserved
    {
        int fd;
        off_t size;
        bool kept = false;
        ~Reserved()
        {
            if (!kept)
                releaseRoomPastEnd(fd, size);
        }
    } reserved{to, st.st_size};
    if (::fallocate(to, FALLOC_FL_KEEP_SIZE, 0, st.st_size) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS && errno != EINVAL)
        throw Errors::writeError(errno);
    // From the backup's making to the last new byte, no signal ends the program: only
    // SIGKILL or a power cut can leave the target part old, part new, the old text then
    // whole in the backup.
    const CleanupSignalsHeld held;
    const QByteArray finalName = nativeName(m_finalName);
    Backup backup(int(m_folder), FileNameFromNative(folderOf(finalName)),
                  finalName.mid(finalName.lastIndexOf('/') + 1));
    if (const int error = copyWhole(from, to)) {
        if (const int restoreError = backup.restore(to))
            throw oldTextKeptIn(backup.path(), restoreError);
        backup.remove();
        throw Errors::writeError(error);
    }
    reserved.kept = true;
    backup.remove();
}

FileReplacement::CommitHold::CommitHold(FileReplacement &replacement) : m_replacement(replacement)
{
    // A target that is an input was read under its own lock until now.
    if (replacement.m_targetIsInput && !takeLock(int(replacement.m_target.m_handle), F_WRLCK))
        throw Errors::createError(replacement.m_target.fileName(), Errors::SharingViolation);
}

FileReplacement::CommitHold::~CommitHold() = default;

bool FileReplacement::putTemporaryInPlace()
{
    // A replaced file survives a power cut as the old text or the new: the new one is on the
    // disk before it takes the name. A new file has no old text to lose and takes its name
    // at once, as cp, split and sort leave theirs.
    if (m_targetExists && ::fsync(int(m_temporary.m_handle)) != 0)
        throw Errors::writeError();
    const QByteArray finalName = nativeName(m_finalName);
    const QByteArray baseName = finalName.mid(finalName.lastIndexOf('/') + 1);
    // A new file's nameless temporary takes its final name in one step: nothing to leave.
    if (m_temporaryName.isEmpty() && !m_targetExists) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_temporary.m_handle);
        if (::linkat(AT_FDCWD, self.constData(), int(m_folder), baseName.constData(),
                     AT_SYMLINK_FOLLOW) == 0) {
            m_temporary.close();
            return true;
        }
        // Another program made the name meanwhile, or the folder refuses it: the usual way.
    }
    int error = 0;
    if (m_temporaryName.isEmpty()) {
        const CleanupSignalsHeld held; // named and registered in one step
        QByteArray name;
        error = nameTemporary(int(m_folder), int(m_temporary.m_handle), name);
        m_temporaryName = QString::fromLatin1(name);
    }
    if (error == 0) {
        const QByteArray temporary = m_temporaryName.toLatin1();
        const CleanupSignalsHeld held; // renamed and forgotten in one step
        if (::renameat(int(m_folder), temporary.constData(), int(m_folder), baseName.constData()) ==
            0) {
            unregisterPending(int(m_folder), temporary);
            m_temporaryName.clear();
            m_temporary.close();
            return true;
        }
        error = errno;
    }
    if (!refusesName(error))
        throw Errors::writeError();
    return false;
}

// The platform layer on Windows: the steps of the safe replacement of a file (a hidden
// temporary beside it, marked to be deleted on close until ReplaceFileW puts it in place) and
// the console's control events that remove temporaries.
#include "primitives/Errors.h"
#include "primitives/FileStream.h"
#include "primitives/Process.h"
#include "primitives/SpillFile.h"
#include "primitives/windows/Windows.h"

#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QUuid>

#include <memory>
#include <mutex>

using namespace WindowsLayer;

namespace {

// Temporaries that carry a name until they replace their target. A console's control
// event (Ctrl+C, Ctrl+Break, its window closed, log-off, shut-down) removes them before the
// process ends; a commit holds the lock, so that the event waits until it is done.
std::recursive_mutex pendingLock;
QList<std::wstring> pendingNames;

QByteArray interruptNote; // written to standard error by a control event

BOOL WINAPI removePendingOnControlEvent(DWORD)
{
    const std::lock_guard lock(pendingLock);
    for (const std::wstring &name : std::as_const(pendingNames))
        ::DeleteFileW(name.c_str()); // the file goes when the process closes its handle
    pendingNames.clear();
    DWORD written = 0;
    if (!interruptNote.isEmpty())
        ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), interruptNote.constData(),
                    DWORD(interruptNote.size()), &written, nullptr);
    // Ended here with the status Windows gives a program that Ctrl+C ends (Wine's default
    // would exit with 0, a success): at once, as the main thread may be anywhere, holding
    // any lock; the handles close and the marked temporaries go with them.
    ::TerminateProcess(::GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

void installControlHandler()
{
    static std::once_flag once;
    std::call_once(once, [] { ::SetConsoleCtrlHandler(removePendingOnControlEvent, TRUE); });
}

void registerPending(const std::wstring &name)
{
    installControlHandler();
    const std::lock_guard lock(pendingLock);
    pendingNames.append(name);
}

void unregisterPending(const std::wstring &name)
{
    const std::lock_guard lock(pendingLock);
    pendingNames.removeAll(name);
}

// Marks an open file to be deleted when its last handle closes, or clears the mark: a
// temporary so marked goes with the process however it ends, TerminateProcess included.
bool setDeleteOnClose(HANDLE h, bool remove)
{
    FILE_DISPOSITION_INFO info = {};
    info.DeleteFile = remove;
    return ::SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info);
}

// Creates a hidden temporary in folder, marked to be deleted
// on close and registered for the control events; the handle, or INVALID_HANDLE_VALUE with
// the system's code in error.
HANDLE createTemporary(const QString &folder, QString &name, DWORD &error)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = folder + u'/' + QLatin1StringView(temporaryName());
        const HANDLE h =
            ::CreateFileW(nativeName(name).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                          FILE_SHARE_DELETE, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            setDeleteOnClose(h, true);
            registerPending(nativeName(name));
            return h;
        }
        error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            break;
    }
    name.clear();
    return INVALID_HANDLE_VALUE;
}

} // namespace

const int PlatformErrors::IsFolder = ERROR_ACCESS_DENIED;
const int PlatformErrors::AccessDenied = ERROR_ACCESS_DENIED;
const int PlatformErrors::DiskFull = ERROR_DISK_FULL;

int FileReplacement::findTarget(Target &target)
{
    const QFileInfo info(m_target.m_fileName);
    m_finalName = info.isSymLink() ? info.symLinkTarget() : info.absoluteFilePath();
    const HANDLE probe = openForIdentity(m_finalName);
    if (probe == INVALID_HANDLE_VALUE)
        return 0; // no such file: a new one
    BY_HANDLE_FILE_INFORMATION found = {};
    const bool known = ::GetFileInformationByHandle(probe, &found);
    const DWORD type = ::GetFileType(probe);
    ::CloseHandle(probe);
    target.exists = true;
    target.folder = known && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    target.readOnly = known && (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
    target.diskFile = type == FILE_TYPE_DISK;
    if (known) {
        target.links = int(found.nNumberOfLinks);
        target.identity[0] = found.dwVolumeSerialNumber;
        target.identity[1] = quint64(found.nFileIndexHigh) << 32 | found.nFileIndexLow;
    } else {
        target.identity[0] = target.identity[1] = ~quint64(0); // the same as no input
    }
    return 0;
}

bool FileReplacement::isSameFile(const QString &input, const Target &target) const
{
    BY_HANDLE_FILE_INFORMATION in;
    return target.identity[0] != ~quint64(0) && identityOf(input, in) &&
           in.dwVolumeSerialNumber == target.identity[0] &&
           (quint64(in.nFileIndexHigh) << 32 | in.nFileIndexLow) == target.identity[1];
}

int FileReplacement::openDirect()
{
    // A device (NUL, CON) or a pipe, written as it is.
    const HANDLE h =
        ::CreateFileW(nativeName(m_finalName).c_str(), GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return int(::GetLastError());
    m_target.m_handle = reinterpret_cast<qintptr>(h);
    return 0;
}

int FileReplacement::holdTarget()
{
    // Others may still rename or delete it; ReplaceFileW needs that sharing.
    const HANDLE h = ::CreateFileW(nativeName(m_finalName).c_str(), GENERIC_WRITE,
                                   FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return int(::GetLastError());
    m_target.m_handle = reinterpret_cast<qintptr>(h);
    return 0;
}

int FileReplacement::openFolder()
{
    return 0; // temporaries are named by their full names
}

int FileReplacement::createTemporaryBeside()
{
    DWORD error = 0;
    const HANDLE h = createTemporary(QFileInfo(m_finalName).absolutePath(), m_temporaryName, error);
    if (h == INVALID_HANDLE_VALUE)
        return int(error);
    m_temporary.m_handle = reinterpret_cast<qintptr>(h);
    return 0;
}

bool FileReplacement::takeOnIdentity()
{
    return true; // ReplaceFileW keeps the target's attributes, owner and security
}

int FileReplacement::createTemporaryElsewhere()
{
    const QString name = TemporaryFolder() + QStringLiteral("/quorvane-save-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces);
    const HANDLE h =
        ::CreateFileW(nativeName(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                      CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return int(::GetLastError());
    m_temporary.m_handle = reinterpret_cast<qintptr>(h);
    return 0;
}

bool FileReplacement::refusesName(int code)
{
    return code == ERROR_ACCESS_DENIED;
}

FileReplacement::~FileReplacement()
{
    discardTemporary();
}

void FileReplacement::discardTemporary()
{
    const bool opened = m_temporary.isOpen();
    m_temporary.close();
    if (!m_temporaryName.isEmpty()) {
        const std::wstring name = nativeName(m_temporaryName);
        if (opened)
            ::DeleteFileW(name.c_str()); // when the mark to delete it on close did not take
        unregisterPending(name);
    }
    m_temporaryName.clear();
}

void FileReplacement::wrote(qint64) {}

namespace {

// Copies every byte of from over to from its start, then cuts to to from's size and puts it
// on the disk; 0, or the system's code of the failure.
DWORD copyWhole(HANDLE from, HANDLE to)
{
    LARGE_INTEGER size = {};
    if (!::GetFileSizeEx(from, &size))
        return ::GetLastError();
    auto failure = [](DWORD otherwise) {
        const DWORD error = ::GetLastError();
        return error != 0 ? error : otherwise; // a transfer that moved nothing
    };
    std::unique_ptr<char[]> buffer(new char[1 << 20]);
    for (qint64 at = 0; at < size.QuadPart;) {
        if (const auto &hook = BeforeCopyStepHook())
            hook();
        const qint64 n = qMin<qint64>(1 << 20, size.QuadPart - at);
        ::SetLastError(0);
        if (!transferAll(at, n, [&](qint64 done, DWORD want, DWORD *got, OVERLAPPED *o) {
                return ::ReadFile(from, buffer.get() + done, want, got, o);
            }))
            return failure(ERROR_HANDLE_EOF);
        if (!transferAll(at, n, [&](qint64 done, DWORD want, DWORD *put, OVERLAPPED *o) {
                return ::WriteFile(to, buffer.get() + done, want, put, o);
            }))
            return failure(ERROR_DISK_FULL);
        at += n;
    }
    FILE_END_OF_FILE_INFO end = {};
    end.EndOfFile = size;
    if (!::SetFileInformationByHandle(to, FileEndOfFileInfo, &end, sizeof end) ||
        !::FlushFileBuffers(to))
        return ::GetLastError();
    return 0;
}

// "NAME.qv-backup", or "NAME.qv-backup-N" for the Nth try, NAME cut short (never inside a
// surrogate pair) where the whole would pass the system's limit of a name.
QString backupName(const QString &baseName, int n)
{
    const QString suffix =
        QStringLiteral(".qv-backup") + (n > 1 ? u'-' + QString::number(n) : QString());
    qsizetype keep = qMin(baseName.size(), 255 - suffix.size());
    if (keep > 0 && keep < baseName.size() && baseName[keep].isLowSurrogate())
        --keep;
    return baseName.left(keep) + suffix;
}

// A copy of the target's old text, made before it is overwritten in place, so that only the
// old text or the new one is ever lost to a process ended by force or a power cut:
// "NAME.qv-backup" beside the target, or in the temporary folder where the target's folder
// takes no new name. Removed once the new text is whole.
class Backup
{
  public:
    Backup(HANDLE target, const QString &targetName)
    {
        const QFileInfo info(targetName);
        DWORD error = create(info.absolutePath(), info.fileName());
        if (m_handle == INVALID_HANDLE_VALUE)
            error = create(TemporaryFolder(), info.fileName());
        if (m_handle != INVALID_HANDLE_VALUE)
            error = copyWhole(target, m_handle);
        if (error == 0)
            return;
        // No room for the old text: nothing is overwritten, and no part copy is left.
        if (m_handle != INVALID_HANDLE_VALUE)
            remove();
        throw Errors::writeError(int(error));
    }
    ~Backup()
    {
        if (m_handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_handle);
    }
    Backup(const Backup &) = delete;
    Backup &operator=(const Backup &) = delete;
    // Puts the old text back over the target; 0 when it is whole again, else the system's
    // code.
    DWORD restore(HANDLE target) const { return copyWhole(m_handle, target); }
    void remove()
    {
        setDeleteOnClose(m_handle, true);
        ::CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }
    const QString &path() const { return m_path; }

  private:
    // 0, or the system's code of the failure.
    DWORD create(const QString &folder, const QString &baseName)
    {
        for (int n = 1; n < 100; ++n) {
            m_path = folder + u'/' + backupName(baseName, n);
            m_handle =
                ::CreateFileW(nativeName(m_path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (m_handle != INVALID_HANDLE_VALUE)
                return 0;
            const DWORD error = ::GetLastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
                return error;
        }
        return ERROR_FILE_EXISTS;
    }

    HANDLE m_handle = INVALID_HANDLE_VALUE;
    QString m_path;
};

} // namespace

void FileReplacement::copyOverTarget()
{
    // The target opened anew to be read as well: its old text goes to the backup first.
    m_target.close();
    m_target.m_fileName = m_finalName;
    const HANDLE to = ::CreateFileW(nativeName(m_finalName).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (to == INVALID_HANDLE_VALUE)
        throw Errors::createError(m_target.fileName(), int(::GetLastError()));
    m_target.m_handle = reinterpret_cast<qintptr>(to);
    const HANDLE from = handleOf(m_temporary.m_handle);
    LARGE_INTEGER size = {}, old = {};
    if (!::GetFileSizeEx(from, &size) || !::GetFileSizeEx(to, &old))
        throw Errors::writeError(int(::GetLastError()));
    Backup backup(to, m_finalName);
    // The room is taken first, so that a full disk fails before any old byte is lost; a
    // refusal leaves the target's size as it was.
    if (size.QuadPart > old.QuadPart && !m_target.resize(size.QuadPart)) {
        const int error = m_target.lastError();
        m_target.resize(old.QuadPart);
        backup.remove();
        throw Errors::writeError(error);
    }
    if (const DWORD error = copyWhole(from, to)) {
        if (const DWORD restoreError = backup.restore(to))
            throw oldTextKeptIn(backup.path(), int(restoreError));
        backup.remove();
        throw Errors::writeError(int(error));
    }
    backup.remove();
}

// A control event waits until the target holds the old bytes or the new.
FileReplacement::CommitHold::CommitHold(FileReplacement &replacement) : m_replacement(replacement)
{
    pendingLock.lock();
}

FileReplacement::CommitHold::~CommitHold()
{
    pendingLock.unlock();
}

bool FileReplacement::putTemporaryInPlace()
{
    const HANDLE h = handleOf(m_temporary.m_handle);
    if (!::FlushFileBuffers(h))
        throw Errors::writeError();
    // Visible from now on, with the target's own attributes, and kept when closed.
    const DWORD kept = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                       FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD old =
        m_targetExists ? ::GetFileAttributesW(nativeName(m_finalName).c_str()) : DWORD(0);
    FILE_BASIC_INFO basic = {};
    basic.FileAttributes =
        old != INVALID_FILE_ATTRIBUTES && (old & kept) ? old & kept : FILE_ATTRIBUTE_NORMAL;
    if (!::SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic) ||
        !setDeleteOnClose(h, false))
        throw Errors::writeError();
    m_temporary.close();
    // The target's handle is let go only now, just before the replacement.
    m_target.close();
    const std::wstring temporary = nativeName(m_temporaryName);
    const std::wstring target = nativeName(m_finalName);
    unregisterPending(temporary);
    // ReplaceFileW keeps the target's attributes, owner and security; a new target is moved in.
    const BOOL replaced =
        m_targetExists ? ::ReplaceFileW(target.c_str(), temporary.c_str(), nullptr,
                                        REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                       : ::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH);
    if (!replaced) {
        ::DeleteFileW(temporary.c_str());
        m_temporaryName.clear();
        throw Errors::writeError();
    }
    m_temporaryName.clear();
    return true;
}

void RunWithInterruptsHeld(const std::function<void()> &work)
{
    installControlHandler();
    const std::lock_guard lock(pendingLock);
    work();
}

void AddToInterruptNote(QByteArrayView text)
{
    installControlHandler();
    const std::lock_guard lock(pendingLock);
    interruptNote += text;
}

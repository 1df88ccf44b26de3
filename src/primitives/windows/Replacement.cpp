// The platform layer on Windows: the steps of the safe replacement of a file (a hidden
// temporary beside it, marked to be deleted on close until ReplaceFileW puts it in place) and
// the console's control events that remove temporaries.
#include "primitives/Errors.h"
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

void FileReplacement::copyOverTarget()
{
    if (!m_target.isOpen()) {
        m_target.m_fileName = m_finalName;
        const HANDLE h = ::CreateFileW(nativeName(m_finalName).c_str(), GENERIC_WRITE, 0, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            throw Errors::createError(m_target.fileName(), int(::GetLastError()));
        m_target.m_handle = reinterpret_cast<qintptr>(h);
    }
    const HANDLE from = handleOf(m_temporary.m_handle);
    LARGE_INTEGER size = {}, zero = {};
    if (!::GetFileSizeEx(from, &size) || !::SetFilePointerEx(from, zero, nullptr, FILE_BEGIN))
        throw Errors::writeError();
    // The room is taken first, so that a full disk fails before any old byte is lost.
    LARGE_INTEGER old = {};
    ::GetFileSizeEx(handleOf(m_target.m_handle), &old);
    if (size.QuadPart > old.QuadPart && !m_target.resize(size.QuadPart))
        throw Errors::writeError();
    m_target.setPosition(0);
    std::unique_ptr<char[]> buffer(new char[1 << 20]);
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(from, buffer.get(), 1 << 20, &got, nullptr))
            throw Errors::writeError();
        if (got == 0)
            break;
        for (DWORD done = 0; done < got;) {
            const qint64 put = m_target.write(buffer.get() + done, got - done);
            if (put <= 0)
                throw Errors::writeError();
            done += DWORD(put);
        }
    }
    if (!m_target.resize(size.QuadPart) || !::FlushFileBuffers(handleOf(m_target.m_handle)))
        throw Errors::writeError();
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

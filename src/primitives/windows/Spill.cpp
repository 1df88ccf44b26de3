// The platform layer on Windows: the spill file, the sieve's table memory, and the source
// files that memos and lists read their lines from again (opened anew for each read).
#include "primitives/SourceFile.h"
#include "primitives/SpillFile.h"
#include "primitives/windows/Windows.h"

#include <QDir>
#include <QUuid>

using namespace WindowsLayer;

qintptr SpillFile::create(const QString &folder, int &error)
{
    const QString name = QDir::toNativeSeparators(
        folder + QStringLiteral("/quorvane-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    // Deleted by the system when the handle is closed, also when the process dies.
    const HANDLE handle = ::CreateFileW(
        reinterpret_cast<const wchar_t *>(name.utf16()), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
        CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    error = handle == INVALID_HANDLE_VALUE ? int(::GetLastError()) : 0;
    return handle == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<qintptr>(handle);
}

void SpillFile::release(qintptr handle)
{
    ::CloseHandle(reinterpret_cast<HANDLE>(handle));
}

int SpillFile::writeAt(qintptr handle, qint64 offset, const char *data, qint64 size)
{
    ::SetLastError(0);
    if (transferAll(offset, size, [&](qint64 done, DWORD want, DWORD *n, OVERLAPPED *at) {
            return ::WriteFile(reinterpret_cast<HANDLE>(handle), data + done, want, n, at);
        }))
        return 0;
    const DWORD error = ::GetLastError();
    return error != 0 ? int(error) : ERROR_DISK_FULL; // a write that took nothing
}

int SpillFile::readAt(qintptr handle, qint64 offset, char *data, qint64 size)
{
    ::SetLastError(0);
    if (transferAll(offset, size, [&](qint64 done, DWORD want, DWORD *n, OVERLAPPED *at) {
            return ::ReadFile(reinterpret_cast<HANDLE>(handle), data + done, want, n, at);
        }))
        return 0;
    const DWORD error = ::GetLastError();
    return error != 0 ? int(error) : ERROR_HANDLE_EOF;
}

void *AllocateTableMemory(size_t bytes)
{
    // Zeroed by the system; large pages would need a privilege users do not have.
    return ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void PrefaultTableMemory(void *, size_t)
{
    // Windows commits the pages at VirtualAlloc; they are cleared at first touch.
}

void ReleaseTableMemory(void *memory, size_t)
{
    if (memory)
        ::VirtualFree(memory, 0, MEM_RELEASE);
}

namespace {

// The file at the name, opened for reading with every sharing (other programs go on writing,
// renaming and deleting it), with its volume and file index; nullptr when it cannot be opened
// or is no file on a disk.
HANDLE openSource(const QString &fileName, quint64 identity[2])
{
    const HANDLE handle = ::CreateFileW(nativeName(fileName).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    BY_HANDLE_FILE_INFORMATION info;
    if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &info)) {
        ::CloseHandle(handle); // only a file's bytes can be read again
        return nullptr;
    }
    identity[0] = info.dwVolumeSerialNumber;
    identity[1] = quint64(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return handle;
}

} // namespace

bool SourceFile::openShared()
{
    // No handle is kept: a file open by anyone cannot be renamed over, whatever its sharing,
    // so each read opens it again (read).
    const HANDLE handle = openSource(m_fileName, m_identity);
    if (!handle)
        return false;
    ::CloseHandle(handle);
    return true;
}

void SourceFile::release() {}

bool SourceFile::isAt(const QString &fileName) const
{
    quint64 identity[2];
    const HANDLE handle = openSource(fileName, identity);
    if (!handle)
        return false;
    ::CloseHandle(handle);
    return identity[0] == m_identity[0] && identity[1] == m_identity[1];
}

bool SourceFile::read(qint64 offset, char *data, qint64 size) const
{
    quint64 identity[2];
    const HANDLE handle = openSource(m_fileName, identity);
    if (!handle)
        return false;
    const bool same = identity[0] == m_identity[0] && identity[1] == m_identity[1];
    const bool read =
        same && transferAll(offset, size, [&](qint64 done, DWORD want, DWORD *n, OVERLAPPED *at) {
            return ::ReadFile(handle, data + done, want, n, at);
        });
    ::CloseHandle(handle);
    return read;
}

void ReleaseFreedMemory() {} // the Windows heap decommits what is freed

#pragma once

// What the files of the platform layer on Windows share (none of it leaves them).
#include "primitives/FileStream.h"
#include "primitives/Platform.h"

#include <QString>
#include <string>

#include <windows.h>

namespace WindowsLayer {

inline HANDLE handleOf(qintptr handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

// A name as the system takes it. A long one (its full name past what the old calls take)
// is given in the extended form "\\?\", so that it opens whether or not the system's long
// path setting is on; the manifest declares the programs aware of long paths as well.
std::wstring nativeName(const QString &fileName);

// Whether two files' volume and file index are the same.
bool sameIdentity(const BY_HANDLE_FILE_INFORMATION &a, const BY_HANDLE_FILE_INFORMATION &b);
// A handle that reads only the attributes of a file or folder, whoever holds it.
HANDLE openForIdentity(const QString &name);
// A named file's volume, file index and number of names; false when it cannot be had.
bool identityOf(const QString &name, BY_HANDLE_FILE_INFORMATION &info);

// Repeats a positioned transfer (ReadFile or WriteFile with an offset) until size bytes
// have moved: false when it fails or moves nothing before that.
template <typename Transfer> bool transferAll(qint64 offset, qint64 size, Transfer transfer)
{
    for (qint64 done = 0; done < size;) {
        OVERLAPPED at = {};
        at.Offset = DWORD(quint64(offset + done) & 0xFFFFFFFFu);
        at.OffsetHigh = DWORD(quint64(offset + done) >> 32);
        DWORD n = 0;
        const DWORD want = DWORD(qMin<qint64>(size - done, 1 << 30));
        if (!transfer(done, want, &n, &at) || n == 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace WindowsLayer

// The platform layer on Windows: file handles (opened with the real share modes, read,
// write) and file names.
#include "primitives/Errors.h"
#include "primitives/windows/Windows.h"

#include <QDir>
#include <QFileInfo>

using namespace WindowsLayer;

namespace WindowsLayer {

std::wstring nativeName(const QString &fileName)
{
    const QString name = QDir::toNativeSeparators(fileName);
    constexpr qsizetype LongName = MAX_PATH - 12; // the limit of a folder's name
    if (name.size() < LongName / 2 && QFileInfo(fileName).isAbsolute())
        return name.toStdWString();
    if (name.startsWith(u"\\\\?\\") || name.startsWith(u"\\\\.\\"))
        return name.toStdWString();
    const QString full =
        QDir::toNativeSeparators(QDir::cleanPath(QDir::current().absoluteFilePath(fileName)));
    if (full.size() < LongName)
        return name.toStdWString();
    if (full.startsWith(u"\\\\")) // \\server\share\...
        return (QStringLiteral(u"\\\\?\\UNC\\") + full.mid(2)).toStdWString();
    if (full.size() > 2 && full[1] == u':')
        return (QStringLiteral(u"\\\\?\\") + full).toStdWString();
    return name.toStdWString();
}

} // namespace WindowsLayer

namespace {

DWORD shareModeFor(int sharing)
{
    switch (sharing) {
    case 0x20:
        return FILE_SHARE_READ; // deny write
    case 0x30:
        return FILE_SHARE_WRITE; // deny read
    case 0x40:
        return FILE_SHARE_READ | FILE_SHARE_WRITE; // deny none
    default:
        return 0; // exclusive
    }
}

} // namespace

const int PlatformErrors::InvalidParameter = ERROR_INVALID_PARAMETER;
const int PlatformErrors::FileNotFound = ERROR_FILE_NOT_FOUND;

int FileStream::openHandle(const OpenMode &spec, bool truncate)
{
    const DWORD access = spec.access == 0   ? GENERIC_READ
                         : spec.access == 1 ? GENERIC_WRITE
                                            : GENERIC_READ | GENERIC_WRITE;
    const DWORD disposition =
        spec.create ? (truncate ? CREATE_ALWAYS : OPEN_ALWAYS) : OPEN_EXISTING;
    const HANDLE h =
        ::CreateFileW(nativeName(m_fileName).c_str(), access, shareModeFor(spec.sharing), nullptr,
                      disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return int(::GetLastError());
    // Only files on a disk are read: a device (NUL, CON, COM1, reserved names with any
    // extension among them) or a pipe is refused at once.
    if (!spec.create && ::GetFileType(h) != FILE_TYPE_DISK) {
        ::CloseHandle(h);
        return ERROR_ACCESS_DENIED;
    }
    m_handle = reinterpret_cast<qintptr>(h);
    return 0;
}

FileStream::FileStream(StandardInput) : m_fileName(QStringLiteral("-"))
{
    HANDLE h = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), ::GetStdHandle(STD_INPUT_HANDLE),
                           ::GetCurrentProcess(), &h, 0, FALSE, DUPLICATE_SAME_ACCESS))
        throw Errors::openError(m_fileName, int(::GetLastError()));
    m_handle = reinterpret_cast<qintptr>(h);
}

void FileStream::close()
{
    if (m_handle != -1)
        ::CloseHandle(handleOf(m_handle));
    m_handle = -1;
}

qint64 FileStream::size() const
{
    LARGE_INTEGER size;
    return ::GetFileSizeEx(handleOf(m_handle), &size) ? qint64(size.QuadPart) : 0;
}

qint64 FileStream::position() const
{
    LARGE_INTEGER zero{}, position{};
    ::SetFilePointerEx(handleOf(m_handle), zero, &position, FILE_CURRENT);
    return qint64(position.QuadPart);
}

void FileStream::setPosition(qint64 position)
{
    LARGE_INTEGER to;
    to.QuadPart = position;
    ::SetFilePointerEx(handleOf(m_handle), to, nullptr, FILE_BEGIN);
}

qint64 FileStream::read(char *buffer, qint64 count)
{
    DWORD got = 0;
    const DWORD asked = DWORD(qMin<qint64>(count, 1 << 30));
    if (!::ReadFile(handleOf(m_handle), buffer, asked, &got, nullptr)) {
        m_lastError = int(::GetLastError());
        // A pipe whose writer has closed its end reads as the end of the data.
        return m_lastError == ERROR_BROKEN_PIPE ? 0 : -1;
    }
    return got;
}

qint64 FileStream::write(const char *buffer, qint64 count)
{
    DWORD put = 0;
    const DWORD asked = DWORD(qMin<qint64>(count, 1 << 30));
    if (!::WriteFile(handleOf(m_handle), buffer, asked, &put, nullptr)) {
        m_lastError = int(::GetLastError());
        return -1;
    }
    return put;
}

bool FileStream::resize(qint64 size)
{
    LARGE_INTEGER to;
    to.QuadPart = size;
    if (!::SetFilePointerEx(handleOf(m_handle), to, nullptr, FILE_BEGIN) ||
        !::SetEndOfFile(handleOf(m_handle))) {
        m_lastError = int(::GetLastError());
        return false;
    }
    return true;
}

QByteArray NativeFileName(const QString &fileName)
{
    return fileName.toLocal8Bit(); // only for showing: the system takes names as UTF-16
}

QString FileNameFromNative(QByteArrayView name)
{
    return QString::fromLocal8Bit(name);
}

QByteArray FileNameBytes(const QString &fileName)
{
    return fileName.toUtf8();
}

QStringList FolderEntries(const QString &folder)
{
    // The system's names are UTF-16: Qt lists them as they are.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

QString FileNameFromBytes(QByteArrayView bytes)
{
    return QString::fromUtf8(bytes);
}

qint64 FileStream::copyFrom(FileStream &, qint64)
{
    return -2; // no copy inside the system here: the caller copies through a buffer
}

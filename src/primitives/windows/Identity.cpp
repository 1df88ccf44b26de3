// The platform layer on Windows: a file's size, identity and existence (attributes by
// GetFileAttributesExW), the system's error texts, and the ANSI code page that GetACP names.
#include "primitives/Errors.h"
#include "primitives/TextFile.h"
#include "primitives/windows/Windows.h"

using namespace WindowsLayer;

namespace WindowsLayer {

bool sameIdentity(const BY_HANDLE_FILE_INFORMATION &a, const BY_HANDLE_FILE_INFORMATION &b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

HANDLE openForIdentity(const QString &name)
{
    return ::CreateFileW(nativeName(name).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool identityOf(const QString &name, BY_HANDLE_FILE_INFORMATION &info)
{
    const HANDLE h = openForIdentity(name);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const bool known = ::GetFileInformationByHandle(h, &info);
    ::CloseHandle(h);
    return known;
}

} // namespace WindowsLayer

qint64 FileSizeOf(const QString &fileName)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (fileName.isEmpty() ||
        !::GetFileAttributesExW(nativeName(fileName).c_str(), GetFileExInfoStandard, &data))
        return -1;
    return (qint64(data.nFileSizeHigh) << 32) + qint64(data.nFileSizeLow);
}

bool SameFile(const QString &first, const QString &second)
{
    BY_HANDLE_FILE_INFORMATION a, b;
    return !first.isEmpty() && !second.isEmpty() && identityOf(first, a) && identityOf(second, b) &&
           sameIdentity(a, b);
}

bool FileExists(const QString &fileName)
{
    if (fileName.isEmpty())
        return false;
    const std::wstring name = nativeName(fileName);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (::GetFileAttributesExW(name.c_str(), GetFileExInfoStandard, &data)) {
        const DWORD attributes = data.dwFileAttributes;
        if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return !(attributes & FILE_ATTRIBUTE_DIRECTORY);
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            return false;
        // A link: it exists when its target can be opened, or is held by another process.
        const HANDLE h = ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            ::CloseHandle(h);
            return true;
        }
        return ::GetLastError() == ERROR_SHARING_VIOLATION;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
        error == ERROR_INVALID_NAME)
        return false;
    // The attributes are refused: look for the name in its folder instead.
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW(name.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    ::FindClose(search);
    return !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

namespace Errors {

QString systemErrorText(int errorCode)
{
    wchar_t *text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(errorCode), 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    const QString result = length ? QString::fromWCharArray(text, int(length)) : QString();
    ::LocalFree(text);
    return result;
}

int dosErrorCode(int errorCode)
{
    switch (errorCode) {
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BAD_PATHNAME:
        return 3; // a name the system refuses
    default:
        return errorCode; // the system's codes are the DOS codes
    }
}

} // namespace Errors

QString decodeSystemCodePage(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return QString();
    const int size = int(bytes.size());
    const int length = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
    QString text(length, Qt::Uninitialized);
    ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, reinterpret_cast<wchar_t *>(text.data()),
                          length);
    return text;
}

bool decodesAsLatin1(QByteArrayView bytes)
{
    // Every code page a system may use keeps ASCII; Windows-1252 differs from Latin-1 only
    // in 0x80-0x9F. differing: how many bytes from 0x80 on may decode to other characters.
    const unsigned differing = ::GetACP() == 1252 ? 0x20 : 0x80;
    unsigned found = 0;
    for (const char c : bytes)
        found |= unsigned(uchar(c) - 0x80u < differing);
    return found == 0;
}

bool appendSystemCodePage(QByteArray &bytes, QStringView text)
{
    if (text.isEmpty())
        return true;
    const auto *wide = reinterpret_cast<const wchar_t *>(text.utf16());
    const int size = int(text.size());
    // No best fit: a character the code page lacks becomes the substitute, not a look-alike
    // (U+0301 is not the acute accent 0xB4, nor a fullwidth letter its ASCII one). UTF-8
    // stores every character and takes no flags nor the question whether it substituted.
    const UINT codePage = ::GetACP();
    const bool utf8 = codePage == CP_UTF8;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const int length =
        ::WideCharToMultiByte(codePage, flags, wide, size, nullptr, 0, nullptr, nullptr);
    const qsizetype old = bytes.size();
    bytes.resize(old + length);
    BOOL substituted = FALSE;
    ::WideCharToMultiByte(codePage, flags, wide, size, bytes.data() + old, length, nullptr,
                          utf8 ? nullptr : &substituted);
    return !substituted;
}

bool appendSystemCodePage(QByteArray &bytes, QLatin1StringView text)
{
    bool stored = true;
    char16_t wide[4096]; // Latin-1 is UTF-16 without its high bytes
    for (qsizetype from = 0; from < text.size(); from += 4096) {
        const qsizetype n = qMin<qsizetype>(4096, text.size() - from);
        for (qsizetype i = 0; i < n; ++i)
            wide[i] = uchar(text[from + i].toLatin1());
        stored = appendSystemCodePage(bytes, QStringView(wide, n)) && stored;
    }
    return stored;
}

QByteArrayView systemCodePageBom()
{
    return ::GetACP() == CP_UTF8 ? QByteArrayView("\xEF\xBB\xBF") : QByteArrayView();
}

QString systemCodePageName()
{
    const UINT codePage = ::GetACP();
    if (codePage == CP_UTF8)
        return QStringLiteral("UTF-8");
    return codePage >= 874 && codePage <= 1258 && codePage != 932 && codePage != 936 &&
                   codePage != 949 && codePage != 950
               ? QStringLiteral("Windows-%1").arg(codePage)
               : QStringLiteral("code page %1").arg(codePage);
}

bool systemCodePageIsSingleByte()
{
    CPINFO info{};
    return ::GetCPInfo(CP_ACP, &info) && info.MaxCharSize == 1;
}

qsizetype systemCodePageTail(const char *data, qsizetype size)
{
    if (systemCodePageIsSingleByte())
        return 0;
    if (::GetACP() == CP_UTF8) {
        const qsizetype tail = utf8Tail(data, size);
        return tail > 3 ? 0 : tail;
    }
    // A double-byte code page: walked from the first byte, which starts a character; a lead
    // byte that is last waits for its second byte.
    qsizetype i = 0;
    while (i < size)
        i += ::IsDBCSLeadByte(BYTE(data[i])) ? 2 : 1;
    return i > size ? 1 : 0;
}

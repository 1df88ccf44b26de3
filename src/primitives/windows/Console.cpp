// The platform layer on Windows: the process's standard streams and console, its working
// folder and its arguments.
#include "primitives/Process.h"
#include "primitives/windows/Windows.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>
#include <fcntl.h>
#include <io.h>

using namespace WindowsLayer;

void IgnoreFileSizeLimitSignal()
{
    // Windows ends no process for a file size limit: a failed write is an error.
}

void MakeStandardStreamsValid()
{
    // A standard handle that is missing stays missing: what the program opens never takes
    // its place, and a write to it fails.
}

void LeaveProgramFolder()
{
    wchar_t system[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
    const QString current = QDir::cleanPath(QDir::currentPath());
    const auto same = [&current](const QString &folder) {
        return !folder.isEmpty() &&
               QDir::cleanPath(folder).compare(current, Qt::CaseInsensitive) == 0;
    };
    // The installation: the program's folder, or the one holding it when that is its "bin"
    // (never a drive's root), with every folder in it.
    QString installation = QDir::cleanPath(QCoreApplication::applicationDirPath());
    if (QFileInfo(installation).fileName().compare(u"bin", Qt::CaseInsensitive) == 0) {
        const QString above = QFileInfo(installation).absolutePath();
        if (!QDir(above).isRoot())
            installation = above;
    }
    const bool inInstallation =
        same(installation) || current.startsWith(installation + u'/', Qt::CaseInsensitive);
    if (!inInstallation &&
        !same(QDir::fromNativeSeparators(QString::fromWCharArray(system, int(length)))))
        return;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty())
        QDir::setCurrent(documents);
}

void IgnoreBrokenPipeSignal()
{
    // A write to a pipe without a reader fails with ERROR_NO_DATA: no signal.
}

void AttachStandardStreams()
{
    // Output sent to a pipe or a file: the runtime's streams are tied to it.
    auto bind = [](DWORD which, FILE *stream) {
        const HANDLE handle = ::GetStdHandle(which);
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
            return false;
        const int fd = _open_osfhandle(intptr_t(handle), _O_BINARY);
        if (fd < 0)
            return false;
        if (_fileno(stream) < 0)
            std::freopen("NUL", "wb", stream);
        return _dup2(fd, _fileno(stream)) == 0;
    };
    const bool bound = bind(STD_OUTPUT_HANDLE, stdout);
    bind(STD_ERROR_HANDLE, stderr);
    if (!bound && ::AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::freopen("CONOUT$", "w", stdout);
        std::freopen("CONOUT$", "w", stderr);
    }
}

void MakeStandardOutputBinary()
{
    _setmode(_fileno(stdout), _O_BINARY);
}

bool WriteText(bool toError, const QString &text)
{
    std::FILE *stream = toError ? stderr : stdout;
    const HANDLE handle = ::GetStdHandle(toError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (handle && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode)) {
        std::fflush(stream); // what the runtime holds goes first
        for (qsizetype done = 0; done < text.size();) {
            DWORD written = 0;
            const DWORD want = DWORD(qMin<qsizetype>(text.size() - done, 8192));
            if (!::WriteConsoleW(handle, text.utf16() + done, want, &written, nullptr) ||
                written == 0)
                return false;
            done += written;
        }
        return true;
    }
    const QByteArray bytes = text.toUtf8();
    return std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) == size_t(bytes.size());
}

bool StandardErrorIsTerminal()
{
    return _isatty(2) != 0;
}

QStringList ProgramArguments(int, char **)
{
    return QCoreApplication::arguments(); // from the UTF-16 command line
}

namespace {

// A standard handle's identity when it is a file on disk.
bool standardFile(DWORD which, BY_HANDLE_FILE_INFORMATION &info)
{
    const HANDLE h = ::GetStdHandle(which);
    return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetFileType(h) == FILE_TYPE_DISK &&
           ::GetFileInformationByHandle(h, &info);
}

} // namespace

bool StandardOutputIs(const QString &fileName)
{
    BY_HANDLE_FILE_INFORMATION out, in;
    return standardFile(STD_OUTPUT_HANDLE, out) && !fileName.isEmpty() &&
           identityOf(fileName, in) && sameIdentity(in, out);
}

bool StandardOutputIsStandardInput()
{
    BY_HANDLE_FILE_INFORMATION out, in;
    return standardFile(STD_OUTPUT_HANDLE, out) && standardFile(STD_INPUT_HANDLE, in) &&
           sameIdentity(in, out);
}

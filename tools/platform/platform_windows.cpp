// SPDX-License-Identifier: MIT
#include "platform/platform.h"
#include "platform/windows_files_p.h"

#include "wide_text/wide_text.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

using wide_text::utf8;
using wide_text::wide;

// Tells where an output path leads and whether it can be written, and handles streams and the
// console, through Win32 calls. checkOutputTarget sorts a path by what stands there: standard
// output, a folder, something that opens (checkExisting) or nothing yet (checkNew). A usable one
// fills in an OutputTarget, whose identity shows whether two outputs meet in one file; a refused
// one gives false with the reason in error. Paths travel as narrow strings and are made wide for
// the system call.
std::string reason(DWORD error)
{
    return wide_text::systemMessage(error, "error " + std::to_string(error));
}

// Call it straight after the call that failed: the last error is kept per thread, and the next
// system call may overwrite it.
std::string lastReason() { return reason(::GetLastError()); }

std::string nativeSeparators(std::string path)
{
    for (char &c : path) {
        if (c == '/')
            c = '\\';
    }
    return path;
}

namespace {

std::size_t lastSeparator(const std::string &path) { return path.find_last_of("/\\"); }

std::string identityText(const FileIdentity &identity)
{
    return std::to_string(identity.volume) + ":" + std::to_string(identity.high) + ":" +
           std::to_string(identity.low);
}

} // namespace

std::string folderOf(const std::string &path)
{
    const std::size_t slash = lastSeparator(path);
    if (slash == std::string::npos)
        return ".";
    // A root keeps its separator, as "C:" alone means the current folder of that drive: "C:\a.txt"
    // has its last separator at 2 and gives "C:\", while "C:\d\a.txt" gives "C:\d".
    return slash == 0 || (slash == 2 && path[1] == ':') ? path.substr(0, slash + 1)
                                                        : path.substr(0, slash);
}

std::string baseNameOf(const std::string &path)
{
    const std::size_t slash = lastSeparator(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool identityOf(HANDLE handle, FileIdentity *identity)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(handle, &info))
        return false;
    *identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return true;
}

// Shares reading, writing and deletion, so as not to clash with others who have the file open; it
// still fails when they refuse the access asked for. The caller closes the handle.
HANDLE openExisting(const std::string &native, DWORD access, DWORD flags)
{
    return ::CreateFileW(wide(native).c_str(), access,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, flags, nullptr);
}

namespace {

// Windows takes names in any case for the same file.
std::string upperCase(const std::string &text)
{
    std::wstring upper = wide(text);
    if (!upper.empty())
        ::CharUpperBuffW(&upper[0], static_cast<DWORD>(upper.size()));
    return utf8(upper);
}

DWORD attributesOf(const std::string &path)
{
    return ::GetFileAttributesW(wide(nativeSeparators(path)).c_str());
}

// Absolute, trailing dots and spaces dropped; empty when longer than
// MAX_PATH or not a path.
std::string absolutePathOf(const std::string &path)
{
    wchar_t full[MAX_PATH];
    const DWORD length =
        ::GetFullPathNameW(wide(nativeSeparators(path)).c_str(), MAX_PATH, full, nullptr);
    // When the path does not fit, the call returns the size it needs, terminator included, instead
    // of a length: 261 for 260 characters. Only below MAX_PATH (260) does the buffer hold a whole
    // path.
    return length > 0 && length < MAX_PATH ? utf8(full, length) : std::string();
}

// As Windows names it.
std::string fullPathOf(const std::string &path)
{
    const std::string full = absolutePathOf(path);
    return full.empty() ? nativeSeparators(path) : full;
}

// The file of a loaded module (null: the program itself).
std::string moduleFileOf(HMODULE module)
{
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(module, path, MAX_PATH);
    // A path that does not fit is cut and the buffer size returned, so a length of MAX_PATH means
    // a cut name and counts as none.
    return length > 0 && length < MAX_PATH ? utf8(path, length) : std::string();
}

// Opened as it will be written, but left as it is: a read-only file, or
// one that another program (a spreadsheet) holds open, is found now.
bool isWritable(const std::string &native, DWORD attributes, Writing writing, std::string *error)
{
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        *error = "it is read-only";
        return false;
    }
    // Replacing it deletes it.
    const DWORD access = writing == Writing::AsAWhole ? GENERIC_WRITE | DELETE : GENERIC_WRITE;
    const HANDLE file = openExisting(native, access);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD openError = ::GetLastError();
        *error = openError == ERROR_SHARING_VIOLATION
                     ? "another program holds it open (" + reason(openError) + ")"
                     : reason(openError);
        return false;
    }
    ::CloseHandle(file);
    return true;
}

bool isStandardOutput(HANDLE file)
{
    FileIdentity identity;
    FileIdentity out;
    // With standard output redirected into out.txt, an output named out.txt has the same volume
    // and file index and so counts as standard output. Consoles and pipes are ruled out by the
    // type.
    return ::GetFileType(file) == FILE_TYPE_DISK && identityOf(file, &identity) &&
           identityOf(::GetStdHandle(STD_OUTPUT_HANDLE), &out) && identity == out;
}

// `existing` is open without access, only to tell what it is; closed here.
bool checkExisting(const std::string &path, HANDLE existing, DWORD attributes, Writing writing,
                   OutputTarget *target, std::string *error)
{
    const DWORD type = ::GetFileType(existing);
    FileIdentity identity;
    const bool identified = identityOf(existing, &identity);
    const bool standardOutput = isStandardOutput(existing);
    ::CloseHandle(existing);
    if (standardOutput) {
        *target = {TargetKind::StandardOutput, path, "-"};
        return true;
    }
    // NUL, CON, a serial port, a named pipe: written into.
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
        *target = {TargetKind::InPlace, path,
                   type == FILE_TYPE_PIPE ? upperCase(fullPathOf(path)) : ""};
        return true;
    }
    if (type != FILE_TYPE_DISK) {
        *error = "it is not a regular file";
        return false;
    }
    if (!isWritable(nativeSeparators(path), attributes, writing, error))
        return false;
    *target = {TargetKind::Replace, resolvedPath(path),
               identified ? identityText(identity) : upperCase(fullPathOf(path))};
    // The rest is for a file replaced as a whole, which needs another one created beside it. The
    // target is already filled in if that check fails, so callers must go by the result.
    if (writing == Writing::AsItGoes)
        return true;
    removeLeftovers(target->path);
    return canCreateBeside(target->path, error);
}

// A file or a folder as one file, whichever path leads to it; empty when
// the system cannot tell.
std::string identityAt(const std::string &native)
{
    // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS; no access is asked for,
    // since reading the identity needs none.
    const HANDLE handle = openExisting(native, 0, FILE_FLAG_BACKUP_SEMANTICS);
    FileIdentity identity;
    const bool identified = identityOf(handle, &identity);
    if (handle != INVALID_HANDLE_VALUE)
        ::CloseHandle(handle);
    return identified ? identityText(identity) : std::string();
}

// No file there yet: it will be created in its folder.
bool checkNew(const std::string &path, OutputTarget *target, std::string *error)
{
    const DWORD attributes = attributesOf(folderOf(path));
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *error = "there is no folder " + folderOf(path);
        return false;
    }
    const std::string full = fullPathOf(path);
    // A file that does not exist has no index of its own, so it is known by its folder's identity
    // and its name in capitals: a.csv and A.CSV in the folder 7:0:42 both give 7:0:42\A.CSV. Two
    // new outputs of one name can thus be matched before either exists.
    std::string folder = identityAt(folderOf(full));
    if (folder.empty())
        folder = upperCase(folderOf(full));
    *target = {TargetKind::Replace, path, folder + "\\" + upperCase(baseNameOf(full))};
    removeLeftovers(path);
    return canCreateBeside(path, error);
}

HANDLE osHandleOf(std::FILE *stream)
{
    return reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
}

} // namespace

bool isRegularFile(const std::string &path)
{
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
}

std::string resolvedPath(const std::string &path)
{
    if (attributesOf(path) == INVALID_FILE_ATTRIBUTES)
        return path;
    const std::string full = absolutePathOf(path);
    return full.empty() ? path : full;
}

std::string executableFolder(const char *argv0)
{
    std::string executable = moduleFileOf(nullptr);
    if (executable.empty())
        executable = argv0;
    const std::size_t slash = lastSeparator(executable);
    return slash == std::string::npos ? std::string(".") : executable.substr(0, slash);
}

std::string pathIn(const std::string &folder, const std::string &name)
{
    return nativeSeparators(folder) + "\\" + name;
}

std::string fileIdentity(const std::string &path) { return identityAt(nativeSeparators(path)); }

bool checkOutputTarget(const std::string &path, Writing writing, OutputTarget *target,
                       std::string *error)
{
    if (path == "-") {
        *target = {TargetKind::StandardOutput, path, "-"};
        return true;
    }
    const DWORD attributes = attributesOf(path);
    // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a file that does not
    // exist would pass for a folder.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *error = "it is a folder";
        return false;
    }
    // Asking for no access lets this open succeed even on a file that another program holds for
    // itself, so that checkExisting is reached and isWritable can name the cause.
    const HANDLE existing = openExisting(nativeSeparators(path), 0);
    if (existing != INVALID_HANDLE_VALUE)
        return checkExisting(path, existing, attributes, writing, target, error);
    const DWORD openError = ::GetLastError();
    // Both codes mean that nothing is there yet; where the folder is what is missing, checkNew
    // says so.
    if (openError != ERROR_FILE_NOT_FOUND && openError != ERROR_PATH_NOT_FOUND) {
        *error = reason(openError);
        return false;
    }
    return checkNew(path, target, error);
}

std::FILE *openStreamFile(const std::string &path, std::string *error)
{
    std::FILE *const stream = ::_wfopen(wide(path).c_str(), L"wb");
    if (!stream) {
        *error = std::strerror(errno);
        return nullptr;
    }
    std::setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

bool streamFileSize(std::FILE *stream, std::uint64_t *size)
{
    LARGE_INTEGER length;
    if (!::GetFileSizeEx(osHandleOf(stream), &length))
        return false;
    *size = static_cast<std::uint64_t>(length.QuadPart);
    return true;
}

bool cutStreamFile(std::FILE *stream, std::uint64_t size)
{
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    const HANDLE file = osHandleOf(stream);
    // SetEndOfFile cuts at the file pointer, so the pointer moves first. It stays at the new end:
    // after a write that broke off at 1300, cutting to 1000 lets the next one start at 1000.
    return ::SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
}

void setStandardOutputBinary()
{
    // Bytes still buffered were written as text and must leave in that mode before it changes.
    std::fflush(stdout);
    ::_setmode(::_fileno(stdout), _O_BINARY);
}

bool isTerminal(std::FILE *stream)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    DWORD mode = 0;
    // GetConsoleMode fails for a file or a pipe, which tells them from a terminal. A console that
    // refuses the control sequences does not count as one either; once switched on here, they stay
    // on.
    if (handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode))
        return false;
    // The status line moves the cursor with control sequences.
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) ||
           ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

// A best effort: a thread left at its priority only draws a little sooner.
void lowerThreadPriority()
{
    ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

} // namespace platform

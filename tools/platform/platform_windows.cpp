// SPDX-License-Identifier: MIT
#include "platform/platform.h"

#include "wide_text/wide_text.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <random>

namespace platform {

namespace {

using wide_text::utf8;
using wide_text::wide;

std::string reason(DWORD error)
{
    return wide_text::systemMessage(error, "error " + std::to_string(error));
}

std::string lastReason() { return reason(::GetLastError()); }

// Windows takes either slash; its own calls want backslashes.
std::string nativeSeparators(std::string path)
{
    for (char &c : path) {
        if (c == '/')
            c = '\\';
    }
    return path;
}

std::size_t lastSeparator(const std::string &path) { return path.find_last_of("/\\"); }

std::string folderOf(const std::string &path)
{
    const std::size_t slash = lastSeparator(path);
    if (slash == std::string::npos)
        return ".";
    return slash == 0 || (slash == 2 && path[1] == ':') ? path.substr(0, slash + 1)
                                                        : path.substr(0, slash);
}

struct FileIdentity {
    DWORD volume = 0;
    DWORD high = 0;
    DWORD low = 0;
    bool operator==(const FileIdentity &other) const
    {
        return volume == other.volume && high == other.high && low == other.low;
    }
};

bool identityOf(HANDLE handle, FileIdentity *identity)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_HANDLE_VALUE || !::GetFileInformationByHandle(handle, &info))
        return false;
    *identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return true;
}

std::string identityText(const FileIdentity &identity)
{
    return std::to_string(identity.volume) + ":" + std::to_string(identity.high) + ":" +
           std::to_string(identity.low);
}

std::string baseNameOf(const std::string &path)
{
    const std::size_t slash = lastSeparator(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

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

// Shared for everything: only to look at, or to write without keeping
// others from the file.
HANDLE openExisting(const std::string &native, DWORD access, DWORD flags = 0)
{
    return ::CreateFileW(wide(native).c_str(), access,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, flags, nullptr);
}

// Absolute, trailing dots and spaces dropped; empty when longer than
// MAX_PATH or not a path.
std::string absolutePathOf(const std::string &path)
{
    wchar_t full[MAX_PATH];
    const DWORD length =
        ::GetFullPathNameW(wide(nativeSeparators(path)).c_str(), MAX_PATH, full, nullptr);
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
    return length > 0 && length < MAX_PATH ? utf8(path, length) : std::string();
}

// A temporary file that replaces FILE is named .FILE.talven-XXXXXX, and is
// held open, shared for reading only, for as long as its writer writes
// it: a later run can delete only what a killed run left.
constexpr char kTemporaryMark[] = ".talven-";
constexpr std::size_t kTemporaryUniqueChars = 6;

std::string temporaryPrefix(const std::string &path)
{
    const std::string folder = folderOf(nativeSeparators(path));
    const char *const separator = folder.back() == '\\' ? "" : "\\";
    return folder + separator + "." + baseNameOf(path) + kTemporaryMark;
}

// A new file beside `path` that nobody else will pick, open for writing.
HANDLE createBeside(const std::string &path, std::string *name)
{
    static std::minstd_rand unique(::GetCurrentProcessId() ^ ::GetTickCount());
    const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = temporaryPrefix(path);
        for (std::size_t i = 0; i < kTemporaryUniqueChars; ++i)
            *name += letters[unique() % (sizeof letters - 1)];
        const HANDLE file = ::CreateFileW(wide(*name).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS)
            return file;
    }
    return INVALID_HANDLE_VALUE;
}

// The temporary files of runs that were killed while replacing `path`;
// one still open is another run's, and is not deleted.
void removeLeftovers(const std::string &path)
{
    const std::string prefix = temporaryPrefix(path);
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW(wide(prefix + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    const std::string folder = prefix.substr(0, lastSeparator(prefix) + 1);
    const std::wstring namePrefix = wide(prefix.substr(folder.size()));
    // The pattern may also match by a file's short name: the long one is
    // compared again.
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            std::wcslen(found.cFileName) == namePrefix.size() + kTemporaryUniqueChars &&
            ::_wcsnicmp(found.cFileName, namePrefix.c_str(), namePrefix.size()) == 0)
            ::DeleteFileW((wide(folder) + found.cFileName).c_str());
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

// The file that will replace `path` has to be created in the same folder.
bool canCreateBeside(const std::string &path, std::string *error)
{
    std::string probe;
    const HANDLE file = createBeside(path, &probe);
    if (file == INVALID_HANDLE_VALUE) {
        *error = "cannot create a file in " + folderOf(path) + ": " + lastReason();
        return false;
    }
    ::CloseHandle(file);
    ::DeleteFileW(wide(probe).c_str());
    return true;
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
    if (writing == Writing::AsItGoes)
        return true;
    removeLeftovers(target->path);
    return canCreateBeside(target->path, error);
}

// A file or a folder as one file, whichever path leads to it; empty when
// the system cannot tell.
std::string identityAt(const std::string &native)
{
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

bool writeAll(HANDLE file, const std::string &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return true;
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
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *error = "it is a folder";
        return false;
    }
    const HANDLE existing = openExisting(nativeSeparators(path), 0);
    if (existing != INVALID_HANDLE_VALUE)
        return checkExisting(path, existing, attributes, writing, target, error);
    const DWORD openError = ::GetLastError();
    if (openError != ERROR_FILE_NOT_FOUND && openError != ERROR_PATH_NOT_FOUND) {
        *error = reason(openError);
        return false;
    }
    return checkNew(path, target, error);
}

bool replaceFile(const std::string &path, const std::string &bytes, std::string *error)
{
    std::string temporary;
    const HANDLE file = createBeside(path, &temporary);
    if (file == INVALID_HANDLE_VALUE) {
        *error = "cannot create a file in " + folderOf(path) + ": " + lastReason();
        return false;
    }
    const bool written = writeAll(file, bytes) && ::FlushFileBuffers(file);
    const DWORD writeError = ::GetLastError();
    ::CloseHandle(file);
    if (!written) {
        *error = reason(writeError);
        ::DeleteFileW(wide(temporary).c_str());
        return false;
    }
    // ReplaceFile keeps the replaced file's attributes and security; a file
    // that does not exist yet is simply renamed into place.
    const std::wstring native = wide(nativeSeparators(path));
    const std::wstring replacement = wide(temporary);
    const bool replaced = ::GetFileAttributesW(native.c_str()) != INVALID_FILE_ATTRIBUTES
                              ? ::ReplaceFileW(native.c_str(), replacement.c_str(), nullptr,
                                               REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                              : ::MoveFileExW(replacement.c_str(), native.c_str(),
                                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!replaced) {
        *error = lastReason();
        ::DeleteFileW(replacement.c_str());
        return false;
    }
    return true;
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
    return ::SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
}

void setStandardOutputBinary()
{
    std::fflush(stdout);
    ::_setmode(::_fileno(stdout), _O_BINARY);
}

bool isTerminal(std::FILE *stream)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    DWORD mode = 0;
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

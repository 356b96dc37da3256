// SPDX-License-Identifier: MIT
// Windows: the module's own wide file name, QueryPerformanceCounter, a TLS
// slot of the library's own, the folders and the status file. Paths are
// UTF-8 here and wide at every call.
#include "trace_os_p.h"
#include "trace/trace_format.h"

#include <windows.h>

#include <vector>

namespace trace {
namespace os {

std::wstring wide(const std::string &text)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring converted(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &converted[0], n);
    return converted;
}

namespace {

std::string utf8(const wchar_t *text, int length)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string converted(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, length, &converted[0], n, nullptr, nullptr);
    return converted;
}

// The module's file name is absolute as Windows gives it.
std::string findLibraryPath()
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&findLibraryPath), &module))
        return std::string();
    std::vector<wchar_t> name(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(module, name.data(), DWORD(name.size()));
        if (n == 0)
            return std::string();
        if (n < name.size())
            return utf8(name.data(), int(n));
        if (name.size() >= 32768)
            return std::string();
        name.resize(name.size() * 2);
    }
}

uint64_t counterFrequency()
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<uint64_t>(frequency.QuadPart);
}

struct AtLoad {
    AtLoad()
        : frequency(counterFrequency()), tls(TlsAlloc()), path(findLibraryPath()),
          monotonic(monotonicNs()), wall(wallMicros()), thread(threadId())
    {
    }
    ~AtLoad()
    {
        if (tls != TLS_OUT_OF_INDEXES)
            TlsFree(tls);
    }
    uint64_t frequency;
    DWORD tls;
    std::string path;
    uint64_t monotonic;
    uint64_t wall;
    uint32_t thread;
};

// Taken during the load, before any entry point can be called.
const AtLoad takenAtLoad;

} // namespace

std::string failure(const char *what, const std::string &path)
{
    const DWORD code = GetLastError();
    wchar_t *text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::string message = n ? utf8(text, int(n)) : std::string();
    if (text)
        LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    return std::string(what) + " " + path + ": error " + std::to_string(code) +
           (message.empty() ? std::string() : ", " + message);
}

const std::string &libraryPath() { return takenAtLoad.path; }
uint64_t loadMonotonicNs() { return takenAtLoad.monotonic; }
uint64_t loadWallMicros() { return takenAtLoad.wall; }
uint32_t loadThread() { return takenAtLoad.thread; }

uint64_t monotonicNs()
{
    const uint64_t frequency = takenAtLoad.frequency ? takenAtLoad.frequency : counterFrequency();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const uint64_t ticks = static_cast<uint64_t>(now.QuadPart);
    // The usual 10 MHz counter: a multiplication, not three 64-bit
    // divisions, which 32-bit x86 makes in the run time library.
    if (frequency && 1000000000u % frequency == 0)
        return ticks * (1000000000u / frequency);
    return ticks / frequency * 1000000000u + ticks % frequency * 1000000000u / frequency;
}

uint64_t wallMicros()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const uint64_t ticks = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return ticks / 10 - 11644473600000000ull; // from 1601 to 1970
}

uint32_t threadId() { return GetCurrentThreadId(); }
uint32_t processId() { return GetCurrentProcessId(); }
uint16_t platform() { return tracefile::kPlatformWindows; }
void yieldThread() { SwitchToThread(); }

void *currentCall()
{
    return takenAtLoad.tls == TLS_OUT_OF_INDEXES ? nullptr : TlsGetValue(takenAtLoad.tls);
}

void setCurrentCall(void *call)
{
    if (takenAtLoad.tls != TLS_OUT_OF_INDEXES)
        TlsSetValue(takenAtLoad.tls, call);
}

bool isAbsolute(const std::string &path)
{
    const bool drive = path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
    return drive || (!path.empty() && (path[0] == '\\' || path[0] == '/'));
}

std::string folderOf(const std::string &path)
{
    const std::string::size_type slash = path.find_last_of("\\/");
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string joinPath(const std::string &folder, const std::string &name)
{
    if (name == ".")
        return folder;
    if (name.compare(0, 2, "./") == 0 || name.compare(0, 2, ".\\") == 0)
        return joinPath(folder, name.substr(2));
    if (folder.empty() || isAbsolute(name))
        return name;
    const char last = folder[folder.size() - 1];
    return last == '\\' || last == '/' ? folder + name : folder + "\\" + name;
}

// Notepad before Windows 10 shows a file of LF line ends as one line.
const char *lineEnd() { return "\r\n"; }

std::string userTraceFolder()
{
    wchar_t folder[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return std::string();
    const std::string local = utf8(folder, int(n));
    return isAbsolute(local) ? joinPath(local, "TALVEN_TCP\\traces") : std::string();
}

Outcome readSmallFile(const std::string &path, std::size_t maxBytes, std::string *contents,
                      std::string *error)
{
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return Outcome::kMissing;
        *error = failure("cannot open", path);
        return Outcome::kFailed;
    }
    LARGE_INTEGER size;
    Outcome outcome = Outcome::kDone;
    if (!GetFileSizeEx(file, &size) || static_cast<uint64_t>(size.QuadPart) > maxBytes) {
        *error = path + " is larger than " + std::to_string(maxBytes) + " bytes";
        outcome = Outcome::kFailed;
    } else {
        contents->resize(static_cast<std::size_t>(size.QuadPart));
        DWORD got = 0;
        if (!contents->empty() &&
            (!ReadFile(file, &(*contents)[0], DWORD(contents->size()), &got, nullptr) ||
             got != contents->size())) {
            *error = failure("cannot read", path);
            outcome = Outcome::kFailed;
        }
    }
    CloseHandle(file);
    return outcome;
}

namespace {

bool isFolder(const std::string &path)
{
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

Outcome makeFolders(const std::string &path, std::string *error)
{
    // From past the drive or the share (C:\, \\server\share\) on.
    std::string::size_type from = 3;
    if (path.compare(0, 2, "\\\\") == 0 || path.compare(0, 2, "//") == 0) {
        from = path.find_first_of("\\/", 2);
        from = from == std::string::npos ? path.size() : path.find_first_of("\\/", from + 1);
    }
    for (std::string::size_type slash = path.find_first_of("\\/", from);;
         slash = path.find_first_of("\\/", slash + 1)) {
        const std::string folder = path.substr(0, slash);
        // An existing folder may answer "access denied" rather than "exists".
        if (!CreateDirectoryW(wide(folder).c_str(), nullptr) && !isFolder(folder)) {
            *error = failure("cannot create", folder);
            return Outcome::kFailed;
        }
        if (slash == std::string::npos)
            break;
    }
    return Outcome::kDone;
}

Outcome TextFile::create(const std::string &path, const std::string &text, std::string *error)
{
    HANDLE file = CreateFileW(wide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_EXISTS)
            return Outcome::kExists;
        *error = failure("cannot create", path);
        return Outcome::kFailed;
    }
    handle_ = reinterpret_cast<intptr_t>(file);
    if (append(text))
        return Outcome::kDone;
    // A full disk: no empty status file is left behind.
    *error = failure("cannot write", path);
    close();
    DeleteFileW(wide(path).c_str());
    return Outcome::kFailed;
}

bool TextFile::append(const std::string &text)
{
    DWORD written = 0;
    return handle_ != -1 &&
           WriteFile(reinterpret_cast<HANDLE>(handle_), text.data(), DWORD(text.size()), &written,
                     nullptr) &&
           written == text.size();
}

void TextFile::close()
{
    if (handle_ != -1)
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

void debugMessage(const std::string &text) { OutputDebugStringW(wide(text).c_str()); }

} // namespace os
} // namespace trace

#include "loader/shared_library.h"

#include <windows.h>

namespace host {

namespace {

std::string reason(DWORD error)
{
    char *text = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string message =
        length && text ? std::string(text, length) : "error " + std::to_string(error);
    if (text)
        ::LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.'))
        message.pop_back();
    return message;
}

HMODULE moduleOf(void *handle) { return static_cast<HMODULE>(handle); }

} // namespace

bool SharedLibrary::open(const std::string &path, std::string *error)
{
    close();
    // By its full path, so that Windows looks for the DLLs it needs (Qt, the
    // run time) in its own folder first and never searches for the library.
    std::string native = path;
    for (char &c : native) {
        if (c == '/')
            c = '\\';
    }
    char full[MAX_PATH];
    const DWORD length = ::GetFullPathNameA(native.c_str(), MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH) {
        *error = length ? "the path is too long" : reason(::GetLastError());
        return false;
    }
    // No message box if a DLL it needs is missing: the error comes back.
    const UINT previous = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    handle = ::LoadLibraryExA(full, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const DWORD loadError = ::GetLastError();
    ::SetErrorMode(previous);
    if (!handle)
        *error = reason(loadError);
    return handle != nullptr;
}

void SharedLibrary::close()
{
    if (handle)
        ::FreeLibrary(moduleOf(handle));
    handle = nullptr;
}

void *SharedLibrary::symbol(const char *name) const
{
    // GetProcAddress would search the program itself for a null handle.
    return handle ? reinterpret_cast<void *>(::GetProcAddress(moduleOf(handle), name)) : nullptr;
}

std::string SharedLibrary::fileOf(const void *) const
{
    char path[MAX_PATH];
    const DWORD length = handle ? ::GetModuleFileNameA(moduleOf(handle), path, MAX_PATH) : 0;
    return length > 0 && length < MAX_PATH ? std::string(path, length) : std::string();
}

} // namespace host

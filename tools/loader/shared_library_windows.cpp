// SPDX-License-Identifier: MIT
#include "loader/shared_library.h"

#include "wide_text/wide_text.h"

namespace loader {

namespace {

HMODULE moduleOf(void *handle) { return static_cast<HMODULE>(handle); }

std::string reason(DWORD error)
{
    return wide_text::systemMessage(error, "error " + std::to_string(error));
}

} // namespace

bool SharedLibrary::open(const std::string &path, std::string *error)
{
    close();
    // By its full path, so that Windows looks for the DLLs it needs (Qt, the
    // run time) in its own folder first and never searches for the library.
    std::wstring native = wide_text::wide(path);
    for (wchar_t &c : native) {
        if (c == L'/')
            c = L'\\';
    }
    wchar_t full[MAX_PATH];
    const DWORD length = ::GetFullPathNameW(native.c_str(), MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH) {
        *error = length ? "the path is too long" : reason(::GetLastError());
        return false;
    }
    // No message box if a DLL it needs is missing: the error comes back.
    const UINT previous = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    handle = ::LoadLibraryExW(full, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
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
    wchar_t path[MAX_PATH];
    const DWORD length = handle ? ::GetModuleFileNameW(moduleOf(handle), path, MAX_PATH) : 0;
    return length > 0 && length < MAX_PATH ? wide_text::utf8(path, length) : std::string();
}

bool SharedLibrary::isTraceBuild() const
{
    HMODULE module = moduleOf(handle);
    HRSRC resource =
        module ? ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16)) : nullptr;
    HGLOBAL loaded = resource ? ::LoadResource(module, resource) : nullptr;
    const void *bytes = loaded ? ::LockResource(loaded) : nullptr;
    if (!bytes)
        return false;
    // RT_VERSION; the file description as the version resource holds it, UTF-16.
    const wchar_t mark[] = L"TALVEN_TCP trace build";
    const std::string text(static_cast<const char *>(bytes), ::SizeofResource(module, resource));
    return text.find(std::string(reinterpret_cast<const char *>(mark), sizeof mark)) !=
           std::string::npos;
}

} // namespace loader

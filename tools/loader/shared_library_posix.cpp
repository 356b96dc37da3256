// SPDX-License-Identifier: MIT
#include "loader/shared_library.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>

namespace loader {

bool SharedLibrary::open(const std::string &path, std::string *error)
{
    close();
    // dlopen searches the library path for a bare name; a host loads by path.
    const std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
    handle = ::dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *reason = ::dlerror();
        *error = reason ? reason : "unknown reason";
    }
    return handle != nullptr;
}

void SharedLibrary::close()
{
    if (handle)
        ::dlclose(handle);
    handle = nullptr;
}

void *SharedLibrary::symbol(const char *name) const
{
    return handle ? ::dlsym(handle, name) : nullptr;
}

std::string SharedLibrary::fileOf(const void *address) const
{
    Dl_info info{};
    if (!handle || !::dladdr(address, &info) || !info.dli_fname)
        return {};
    char resolved[PATH_MAX];
    return ::realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
}

} // namespace loader

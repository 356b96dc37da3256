// SPDX-License-Identifier: MIT
#include "loader/shared_library.h"

#include <dlfcn.h>
#include <link.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace loader {

namespace {

struct MarkSearch {
    ElfW(Addr) base;
    bool found = false;
};

// The notes of one segment: name size, description size and type, then
// the name and the description, each padded to the segment's alignment.
bool holdsTraceMark(const unsigned char *notes, std::size_t bytes, std::size_t alignment)
{
    const auto padded = [alignment](std::size_t n) {
        return (n + alignment - 1) / alignment * alignment;
    };
    for (std::size_t at = 0; bytes - at >= 12;) {
        uint32_t header[3];
        std::memcpy(header, notes + at, sizeof header);
        const std::size_t name = at + 12;
        const std::size_t description = name + padded(header[0]);
        if (description > bytes || padded(header[1]) > bytes - description)
            return false;
        if (header[0] == 11 && header[1] == 6 && header[2] == 1 &&
            std::memcmp(notes + name, "TALVEN_TCP", 11) == 0 &&
            std::memcmp(notes + description, "trace", 6) == 0)
            return true;
        at = description + padded(header[1]);
    }
    return false;
}

int searchObject(dl_phdr_info *info, std::size_t, void *data)
{
    MarkSearch &search = *static_cast<MarkSearch *>(data);
    if (info->dlpi_addr != search.base)
        return 0;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_NOTE)
            continue;
        // The segment's address, as the dynamic loader gives it: a number.
        const ElfW(Addr) address = info->dlpi_addr + segment.p_vaddr;
        // NOLINTNEXTLINE(performance-no-int-to-ptr)
        const auto *notes = reinterpret_cast<const unsigned char *>(address);
        search.found |= holdsTraceMark(notes, segment.p_memsz, segment.p_align == 8 ? 8 : 4);
    }
    return 1;
}

} // namespace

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

bool SharedLibrary::isTraceBuild() const
{
    link_map *map = nullptr;
    if (!handle || ::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map)
        return false;
    MarkSearch search{map->l_addr};
    ::dl_iterate_phdr(searchObject, &search);
    return search.found;
}

} // namespace loader

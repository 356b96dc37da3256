// Linux: dlopen and dlsym; hidden names from the library's symbol table as
// nm lists it, placed at the library's load address.
#include "library_access.h"
#include "loaded_driver.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <sstream>

std::map<std::string, uintptr_t> librarySymbols(const std::string &nmOptions,
                                                const std::string &library)
{
    std::map<std::string, uintptr_t> symbols;
    const std::string command = "nm " + nmOptions + " '" + library + "'";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return symbols;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name)
            symbols[name] = static_cast<uintptr_t>(std::stoull(address, nullptr, 16));
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return symbols;
}

void *openLibrary(const char *path, std::string &error)
{
    void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        error = dlerror();
    return handle;
}

void closeLibrary(void *handle) { dlclose(handle); }

void *exportedSymbol(void *handle, const char *name) { return dlsym(handle, name); }

void *hiddenSymbol(void *handle, const char *name)
{
    static const std::map<std::string, uintptr_t> symbols = librarySymbols("--defined-only");
    const auto found = symbols.find(name);
    link_map *map = nullptr;
    if (found == symbols.end() || !handle || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0)
        return nullptr;
    // The symbol's offset in the file plus where the file was loaded.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    return reinterpret_cast<void *>(map->l_addr + found->second);
}

#include "loaded_driver.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <map>
#include <sstream>

namespace {

template <typename Pointer>
void take(void *address, const char *name, Pointer &target)
{
    target = reinterpret_cast<Pointer>(address);
    ASSERT_NE(target, nullptr) << "entry point " << name << " not exported";
}

} // namespace

std::map<std::string, uintptr_t> librarySymbols(const std::string &nmOptions)
{
    std::map<std::string, uintptr_t> symbols;
    const std::string command = "nm " + nmOptions + " '" + TALVEN_LIBRARY_PATH + "'";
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

LoadedDriver::LoadedDriver()
{
    handle_ = dlopen(TALVEN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        ADD_FAILURE() << "cannot load " << TALVEN_LIBRARY_PATH << ": " << dlerror();
        return;
    }
#define TALVEN_RESOLVE(Name) take(symbol(#Name), #Name, api_.Name);
    TALVEN_ENTRY_POINTS(TALVEN_RESOLVE)
#undef TALVEN_RESOLVE
}

LoadedDriver::~LoadedDriver()
{
    unload();
}

void LoadedDriver::unload()
{
    if (handle_)
        dlclose(handle_);
    handle_ = nullptr;
    api_ = EntryPoints{};
}

void *LoadedDriver::symbol(const char *name) const
{
    return dlsym(handle_, name);
}

void *LoadedDriver::hiddenSymbol(const std::string &name) const
{
    static const std::map<std::string, uintptr_t> symbols = librarySymbols("--defined-only");
    const auto found = symbols.find(name);
    link_map *map = nullptr;
    if (found == symbols.end() || !handle_ || dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0)
        return nullptr;
    return reinterpret_cast<void *>(map->l_addr + found->second);
}

DriverState LoadedDriver::state() const
{
    DriverState state;
    state.driver = static_cast<const TALVEN_TCP *>(hiddenSymbol("theDriver"));
    state.triggerByte = static_cast<uint8_t *const *>(hiddenSymbol("triggerByte"));
    state.registerArea = static_cast<int16_t *const *>(hiddenSymbol("registerArea"));
    state.registerCount = static_cast<const int32_t *>(hiddenSymbol("registerCount"));
    EXPECT_TRUE(state.driver && state.triggerByte && state.registerArea && state.registerCount)
        << "driver state not found in the symbol table of " << TALVEN_LIBRARY_PATH;
    return state;
}

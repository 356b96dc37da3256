// Windows: LoadLibrary and GetProcAddress. Hidden names come from the DLL's
// own COFF symbol table, which the build lists with the cross nm into
// TALVEN_LIBRARY_SYMBOLS (32-bit x86 names carry a leading underscore);
// where the DLL was placed is measured at one exported entry point.
#include "library_access.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace {

// TALVEN_TEST_LIBRARY_SYMBOLS names the list of a library under test
// other than the build's own (the trace build).
std::map<std::string, uintptr_t> dllSymbols()
{
    std::map<std::string, uintptr_t> symbols;
    const char *chosen = std::getenv("TALVEN_TEST_LIBRARY_SYMBOLS");
    const std::string list = chosen && *chosen ? chosen : TALVEN_LIBRARY_SYMBOLS;
    std::ifstream in(list);
    EXPECT_TRUE(in) << "cannot read " << list;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name)
            symbols[name] = static_cast<uintptr_t>(std::stoull(address, nullptr, 16));
    }
    return symbols;
}

} // namespace

void *openLibrary(const char *path, std::string &error)
{
    HMODULE module = LoadLibraryA(path);
    if (!module)
        error = "LoadLibrary failed with error " + std::to_string(GetLastError());
    return reinterpret_cast<void *>(module);
}

void closeLibrary(void *handle) { FreeLibrary(static_cast<HMODULE>(handle)); }

void *exportedSymbol(void *handle, const char *name)
{
    // GetProcAddress would search the program itself for a null handle.
    if (!handle)
        return nullptr;
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void *hiddenSymbol(void *handle, const char *name)
{
    static const std::map<std::string, uintptr_t> symbols = dllSymbols();
    const auto found = symbols.find(std::string("_") + name);
    const auto anchor = symbols.find("_ComCommunication");
    void *placed = exportedSymbol(handle, "ComCommunication");
    if (found == symbols.end() || anchor == symbols.end() || !placed)
        return nullptr;
    return reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(placed) - anchor->second +
                                    found->second);
}

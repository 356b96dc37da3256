// SPDX-License-Identifier: MIT
#include "loaded_driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// Each defined name and its offset, from lines as nm prints them.
std::map<std::string, uintptr_t> symbolsOf(std::istream &listing)
{
    std::map<std::string, uintptr_t> symbols;
    std::string line;
    while (std::getline(listing, line)) {
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name)
            symbols[name] = static_cast<uintptr_t>(std::stoull(address, nullptr, 16));
    }
    return symbols;
}

// The library under test's own symbol table. Under Windows, where the tests
// cannot run nm, the build listed it with the cross nm into
// TALVEN_LIBRARY_SYMBOLS (TALVEN_TEST_LIBRARY_SYMBOLS for a library other
// than the build's own); its 32-bit names carry a leading underscore.
#if defined(_WIN32)
const char kNamePrefix[] = "_";

std::map<std::string, uintptr_t> hiddenTable()
{
    const char *chosen = std::getenv("TALVEN_TEST_LIBRARY_SYMBOLS");
    const std::string list = chosen && *chosen ? chosen : TALVEN_LIBRARY_SYMBOLS;
    std::ifstream in(list);
    EXPECT_TRUE(in) << "cannot read " << list;
    return symbolsOf(in);
}
#else
const char kNamePrefix[] = "";

std::map<std::string, uintptr_t> hiddenTable() { return librarySymbols("--defined-only"); }
#endif

// A name the library does not export, where the loader placed it: its
// offset from the exported ComCommunication, from where that was placed.
void *hiddenSymbol(const LoadedDriver &lib, const char *name)
{
    static const std::map<std::string, uintptr_t> symbols = hiddenTable();
    const auto found = symbols.find(kNamePrefix + std::string(name));
    const auto anchor = symbols.find(kNamePrefix + std::string("ComCommunication"));
    void *placed = lib.symbol("ComCommunication");
    if (found == symbols.end() || anchor == symbols.end() || !placed)
        return nullptr;
    const uintptr_t address = reinterpret_cast<uintptr_t>(placed) - anchor->second + found->second;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): an address the table gives
    return reinterpret_cast<void *>(address);
}

} // namespace

const char *libraryUnderTest()
{
    const char *chosen = std::getenv("TALVEN_TEST_LIBRARY");
    return chosen && *chosen ? chosen : TALVEN_LIBRARY_PATH;
}

#if !defined(_WIN32)
std::map<std::string, uintptr_t> librarySymbols(const std::string &nmOptions,
                                                const std::string &library)
{
    const std::string command = "nm " + nmOptions + " '" + library + "'";
    std::string listing;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char chunk[4096];
        for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
            listing.append(chunk, n);
        EXPECT_EQ(pclose(pipe), 0) << command;
    } else {
        ADD_FAILURE() << "cannot run " << command;
    }
    std::istringstream in(listing);
    return symbolsOf(in);
}
#endif

LoadedDriver::LoadedDriver()
{
    std::string error;
    if (!library_.load(libraryUnderTest(), &error))
        ADD_FAILURE() << error;
}

DriverState LoadedDriver::state() const
{
    DriverState state;
    state.driver = static_cast<const TALVEN_TCP *>(hiddenSymbol(*this, "theDriver"));
    state.triggerByte = static_cast<uint8_t *const *>(hiddenSymbol(*this, "triggerByte"));
    state.registerArea = static_cast<int16_t *const *>(hiddenSymbol(*this, "registerArea"));
    state.registerCount = static_cast<const int32_t *>(hiddenSymbol(*this, "registerCount"));
    EXPECT_TRUE(state.driver && state.triggerByte && state.registerArea && state.registerCount)
        << "driver state not found in the symbol table of " << libraryUnderTest();
    return state;
}

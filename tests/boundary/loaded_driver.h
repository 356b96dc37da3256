// SPDX-License-Identifier: MIT
// The library as a host sees it: loaded by path through the hosts' loader,
// entry points looked up by name and called through pointers. For checks a
// host cannot make, it also finds the driver's hidden state through the
// library's symbol table.
#ifndef TALVEN_TESTS_LOADED_DRIVER_H
#define TALVEN_TESTS_LOADED_DRIVER_H

#include "loader/library_loader.h"
#include "talven_tcp.h"

#include <cstdint>
#include <map>
#include <string>

class TALVEN_TCP;

using loader::EntryPoints;

// The driver's module-global state, read in place.
struct DriverState {
    const TALVEN_TCP *driver;
    uint8_t *const *triggerByte;
    int16_t *const *registerArea;
    const int32_t *registerCount;
};

// The library under test: TALVEN_TEST_LIBRARY from the environment where
// set (the trace build, from a folder with its settings), else the build's
// own TALVEN_LIBRARY_PATH.
const char *libraryUnderTest();

#if !defined(_WIN32)
// A built library's symbols and their offsets, as `nm OPTIONS` lists them;
// by default the library under test's.
std::map<std::string, uintptr_t> librarySymbols(const std::string &nmOptions,
                                                const std::string &library = libraryUnderTest());
#endif

class LoadedDriver {
public:
    LoadedDriver(); // loads libraryUnderTest(); fails the test if it cannot

    LoadedDriver(const LoadedDriver &) = delete;
    LoadedDriver &operator=(const LoadedDriver &) = delete;

    const EntryPoints &api() const { return library_.entryPoints(); }
    void *symbol(const char *name) const { return library_.symbol(name); } // null if not exported
    DriverState state() const;
    void unload() { library_.unload(); }

private:
    loader::DriverLibrary library_;
};

#endif

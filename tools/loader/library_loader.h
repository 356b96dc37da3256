// SPDX-License-Identifier: MIT
// The library, loaded by path, and its thirteen entry points looked up by
// name: hosts never link it.
#ifndef TALVEN_HOST_LIBRARY_LOADER_H
#define TALVEN_HOST_LIBRARY_LOADER_H

#include "loader/shared_library.h"
#include "talven_tcp.h"

#include <string>

namespace loader {

// One pointer per entry point, named and typed as the public header
// declares it.
struct EntryPoints {
// NOLINTNEXTLINE(bugprone-macro-parentheses): Name is declared, not evaluated
#define TALVEN_ENTRY_POINT_FIELD(Name) decltype(&::Name) Name = nullptr;
    TALVEN_ENTRY_POINTS(TALVEN_ENTRY_POINT_FIELD)
#undef TALVEN_ENTRY_POINT_FIELD
};

class DriverLibrary {
public:
    // Loads `path` and resolves every entry point; on failure `error` says
    // why, naming each missing entry point, or the build a library of
    // another word size or platform belongs to.
    bool load(const std::string &path, std::string *error);
    void unload(); // also when it goes

    const EntryPoints &entryPoints() const { return entries; }
    // Any exported name, the constructor's among them; null if none.
    void *symbol(const char *name) const { return library.symbol(name); }
    const std::string &path() const { return loadedPath; } // resolved, once loaded
    // The trace build rather than the ordinary library; the trace build
    // starts nothing until an entry point is called.
    bool isTraceBuild() const { return library.isTraceBuild(); }

private:
    SharedLibrary library;
    std::string loadedPath;
    EntryPoints entries;
};

} // namespace loader

#endif

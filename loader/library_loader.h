// The library, loaded by path, and its thirteen entry points looked up by
// name: the host never links it.
#ifndef TALVEN_HOST_LIBRARY_LOADER_H
#define TALVEN_HOST_LIBRARY_LOADER_H

#include "talven_tcp.h"

#include <string>

namespace host {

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
    DriverLibrary() = default;
    ~DriverLibrary(); // unloads

    DriverLibrary(const DriverLibrary &) = delete;
    DriverLibrary &operator=(const DriverLibrary &) = delete;

    // Loads `path` and resolves every entry point; on failure `error` says
    // why, naming each missing entry point, or the build a library of
    // another word size or platform belongs to.
    bool load(const std::string &path, std::string *error);

    const EntryPoints &entryPoints() const { return entries; }
    const std::string &path() const { return loadedPath; } // resolved, once loaded

private:
    void *handle = nullptr;
    std::string loadedPath;
    EntryPoints entries;
};

// The library beside the executable, else the one in its install prefix's
// library folder; for the host of the build tree, the library built with
// it. When none exists, the path beside the executable.
std::string defaultLibraryPath(const char *argv0);

} // namespace host

#endif

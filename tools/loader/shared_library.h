// SPDX-License-Identifier: MIT
// A shared library loaded by path and its exported names looked up, as a
// host does: dlopen and dlsym (shared_library_posix.cpp), LoadLibrary and
// GetProcAddress (shared_library_windows.cpp).
#ifndef TALVEN_LOADER_SHARED_LIBRARY_H
#define TALVEN_LOADER_SHARED_LIBRARY_H

#include <string>

namespace loader {

class SharedLibrary {
public:
    SharedLibrary() = default;
    ~SharedLibrary() { close(); }

    SharedLibrary(const SharedLibrary &) = delete;
    SharedLibrary &operator=(const SharedLibrary &) = delete;

    // Loads the file at `path`, never one found on a search path (a bare
    // name is a file in the current folder); false, with the system's
    // reason in `error`, if it does not load. Closes the one loaded before.
    bool open(const std::string &path, std::string *error);
    void close();

    // The address exported under `name`, or null.
    void *symbol(const char *name) const;

    // The file the library was loaded from, found through `address`, one
    // of its own; absolute, links resolved. Empty if the system cannot tell.
    std::string fileOf(const void *address) const;

    // Whether the loaded file is TALVEN_TCP's trace build, by the mark it
    // carries outside its export table (trace/build_mark.cpp): an ELF note,
    // the version resource's file description.
    bool isTraceBuild() const;

private:
    void *handle = nullptr;
};

} // namespace loader

#endif

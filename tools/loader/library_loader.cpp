// SPDX-License-Identifier: MIT
#include "loader/library_loader.h"

#include "loader/library_file_p.h"

namespace loader {

namespace {

template <typename Function>
void lookUp(const SharedLibrary &library, const char *name, Function *target, std::string *missing)
{
    void *symbol = library.symbol(name);
    if (!symbol) {
        *missing += missing->empty() ? "" : ", ";
        *missing += name;
        return;
    }
    *target = reinterpret_cast<Function>(symbol);
}

} // namespace

bool DriverLibrary::load(const std::string &path, std::string *error)
{
    unload();
    std::string reason;
    if (!library.open(path, &reason)) {
        std::string build = notThisHostsLibrary(path);
        if (build.empty())
            build = missingDependency(path);
        *error = "cannot load library " + path + ": " + (build.empty() ? reason : build);
        return false;
    }

    std::string missing;
#define TALVEN_LOOK_UP(Name) lookUp(library, #Name, &entries.Name, &missing);
    TALVEN_ENTRY_POINTS(TALVEN_LOOK_UP)
#undef TALVEN_LOOK_UP
    if (!missing.empty()) {
        *error = "library " + path + " lacks the entry point(s): " + missing;
        return false;
    }
    // The file that was really loaded, which a name alone may not tell.
    loadedPath = library.fileOf(reinterpret_cast<const void *>(entries.ComCommunication));
    if (loadedPath.empty())
        loadedPath = path;
    return true;
}

void DriverLibrary::unload()
{
    library.close();
    loadedPath.clear();
    entries = EntryPoints{};
}

} // namespace loader

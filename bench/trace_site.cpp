// SPDX-License-Identifier: MIT
#include "trace_site.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace bench {

// Sets up a throwaway folder whose unique path must exist before the library and its settings file
// go in beside each other; the destructor empties and removes it.
TraceSite::TraceSite(const char *traceLibraryPath, Library library)
{
    folder_ = "/tmp/talven-bench-XXXXXX";
    // mkdtemp replaces the X's in place, so folder_ holds the real path afterwards.
    if (!mkdtemp(&folder_[0])) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    library_ = folder_ + "/libTALVEN_TCP.so.1";
    if (library == Library::kCopy)
        std::ofstream(library_, std::ios::binary)
            << std::ifstream(traceLibraryPath, std::ios::binary).rdbuf();
    else if (symlink(traceLibraryPath, library_.c_str()) != 0) {
        std::perror(library_.c_str());
        std::exit(1);
    }
    std::ofstream(folder_ + "/TALVEN_TCP.trace.ini")
        << "# the defaults: replies with their bytes\n";
}

TraceSite::~TraceSite()
{
    if (DIR *dir = opendir(folder_.c_str())) {
        // rmdir refuses a folder with entries, so files added later go too; unlinking a symlink
        // leaves its target.
        while (const dirent *entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                unlink((folder_ + "/" + name).c_str());
        }
        closedir(dir);
    }
    rmdir(folder_.c_str());
}

} // namespace bench

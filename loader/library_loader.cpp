/*
 * Opens the driver library and fills a table of function pointers from its symbols. load first
 * drops whatever was loaded before, then opens the file and looks up each entry point by name. If
 * the file will not open, its first bytes are read to see whether it belongs to another platform
 * or word size, which explains more than the system's own message.
 */
#include "loader/library_loader.h"

#include <cstdio>

namespace host {

namespace {

// Why a file that exists would not load as this host's library: the
// build it belongs to, from its first bytes; empty if that is not it.
std::string wrongBuild(const std::string &path)
{
    unsigned char head[5] = {};
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return {};
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    // All five bytes must have been read, since the checks further down also use head[4], the ELF
    // class.
    const bool elf =
        got == 5 && head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
#ifdef _WIN32
    if (elf)
        return path + " is a Linux library; load it with the Linux talven-host, and give this "
                      "talven-host.exe the TALVEN_TCP.dll of the win32 build";
#else
    if (got >= 2 && head[0] == 'M' && head[1] == 'Z')
        return path + " is a Windows DLL; load it with the Windows talven-host.exe";
    if (elf && (head[4] == 1 || head[4] == 2)) {
        // The width of a pointer is the word size of this program: 8 bytes make 64, so a library
        // of class 1 is reported as 32-bit.
        const int hostBits = static_cast<int>(sizeof(void *) * 8);
        const int libraryBits = head[4] == 1 ? 32 : 64;
        if (libraryBits != hostBits)
            return path + " is a " + std::to_string(libraryBits) +
                   "-bit library and this talven-host is " + std::to_string(hostBits) +
                   "-bit; use the talven-host of a " + std::to_string(libraryBits) + "-bit build" +
                   (libraryBits == 32 ? " (the x86 flavour: build/x86/bin/talven-host)" : "");
    }
#endif
    return {};
}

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
        const std::string build = wrongBuild(path);
        *error = "cannot load library " + path + ": " + (build.empty() ? reason : build);
        return false;
    }

    // Collects the absent names over the whole table, so that one error lists them all.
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
    // The old pointers lead into a library that is now closed, so they go back to null. lookUp
    // relies on this too: it leaves the target untouched when a name is missing.
    entries = EntryPoints{};
}

} // namespace host

#include "host/library_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace host {

namespace {

bool fileExists(const std::string &path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// `path` with links resolved, as /proc/self/exe gives the executable; the
// path itself if it does not exist.
std::string resolvedPath(const char *path)
{
    char buffer[PATH_MAX];
    return ::realpath(path, buffer) ? std::string(buffer) : std::string(path);
}

std::string executableDirectory(const char *argv0)
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string path = length > 0 ? std::string(buffer, static_cast<std::size_t>(length))
                                  : std::string(argv0);
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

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
    const int hostBits = static_cast<int>(sizeof(void *) * 8);
    if (got >= 2 && head[0] == 'M' && head[1] == 'Z')
        return path + " is a Windows DLL; load it with the Windows talven-host.exe";
    if (got == 5 && head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F'
        && (head[4] == 1 || head[4] == 2)) {
        const int libraryBits = head[4] == 1 ? 32 : 64;
        if (libraryBits != hostBits)
            return path + " is a " + std::to_string(libraryBits) + "-bit library and this talven-host is "
                   + std::to_string(hostBits) + "-bit; use the talven-host of a " + std::to_string(libraryBits)
                   + "-bit build" + (libraryBits == 32 ? " (the x86 flavour: build/x86/host/talven-host)" : "");
    }
    return {};
}

// The one platform call of the lookup: the address exported under `name`,
// or null.
void *resolve(void *handle, const char *name)
{
    return ::dlsym(handle, name);
}

template <typename Function>
void lookUp(void *handle, const char *name, Function *target, std::string *missing)
{
    void *symbol = resolve(handle, name);
    if (!symbol) {
        *missing += missing->empty() ? "" : ", ";
        *missing += name;
        return;
    }
    *target = reinterpret_cast<Function>(symbol);
}

} // namespace

std::string defaultLibraryPath(const char *argv0)
{
    const std::string folder = executableDirectory(argv0);
    std::string beside = folder + "/" TALVEN_HOST_LIBRARY_NAME;
    if (fileExists(beside))
        return beside;
    // bin/../lib/... spelt as the prefix's own lib/...
    std::string installed =
        resolvedPath((folder + "/" TALVEN_HOST_INSTALLED_LIBRARY_FOLDER).c_str()) + "/" TALVEN_HOST_LIBRARY_NAME;
    if (fileExists(installed))
        return installed;
    // The build tree's library is for the build tree's host only: an
    // installed or copied host never picks up a build left on the machine.
    if (folder == resolvedPath(TALVEN_HOST_BUILD_FOLDER))
        return TALVEN_HOST_BUILT_LIBRARY;
    return beside;
}

DriverLibrary::~DriverLibrary()
{
    if (handle)
        ::dlclose(handle);
}

bool DriverLibrary::load(const std::string &path, std::string *error)
{
    // dlopen searches the library path for a bare name; a host loads by path.
    const std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
    handle = ::dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *reason = ::dlerror();
        const std::string build = wrongBuild(path);
        *error = "cannot load library " + path + ": " + (build.empty() ? (reason ? reason : "unknown reason") : build);
        return false;
    }

    std::string missing;
#define TALVEN_LOOK_UP(Name) lookUp(handle, #Name, &entries.Name, &missing);
    TALVEN_ENTRY_POINTS(TALVEN_LOOK_UP)
#undef TALVEN_LOOK_UP
    if (!missing.empty()) {
        *error = "library " + path + " lacks the entry point(s): " + missing;
        return false;
    }
    // The file that was really loaded, which a name alone may not tell.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void *>(entries.ComCommunication), &info) && info.dli_fname)
        loadedPath = resolvedPath(info.dli_fname);
    else
        loadedPath = resolvedPath(path.c_str());
    return true;
}

} // namespace host

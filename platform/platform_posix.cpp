/*
 * Gives the program its POSIX side: loading shared libraries, finding and writing files, and
 * noticing stop signals. checkOutputTarget sorts an output path into standard output, written in
 * place, or replaced, and for the last proves with a throwaway file that the folder accepts new
 * ones. replaceFile writes a temporary file beside the target and renames it over. After
 * catchStopSignals, the handler leaves the signal in two atomics, which stopRequested and
 * stopExitCode read.
 */
#include "platform/platform.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {
namespace platform {

namespace {

std::atomic<bool> stopFlag{false};
std::atomic<int> stopSignalNumber{0};

void onStopSignal(int number)
{
    // Stored before the flag, so whoever sees the flag set also finds the number.
    stopSignalNumber = number;
    stopFlag = true;
}

std::string reason(int error) { return std::strerror(error); }

std::string folderOf(const std::string &path)
{
    // "out/scan.txt" gives "out", "scan.txt" gives "." and "/scan.txt" gives "/", where a plain
    // cut at the slash would leave an empty name.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    // Inode numbers repeat across file systems, so the device has to match too.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// mkstemp's file is private to its owner; the file it becomes gets the
// permissions a new file would get, or those of the file it replaces.
mode_t newFileMode()
{
    // The mask can be read just by setting it, hence the second call that puts it back. With a
    // mask of 022 a new file gets 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// A file beside `path` that nobody else will pick: open, named in `name`.
int createBeside(const std::string &path, std::string *name)
{
    // For "out/scan.txt" the pattern is "out/.scan.txt.XXXXXX". Staying in the same folder keeps
    // the later rename within one file system.
    const std::size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string folder = folderOf(path);
    *name = (folder == "/" ? "" : folder) + "/." + base + ".XXXXXX";
    // mkostemp writes the chosen letters over the X's in place, so `name` ends up as the real file
    // name. Returns -1 with errno set on failure.
    return ::mkostemp(&(*name)[0], O_CLOEXEC);
}

bool writeAll(int fd, const std::string &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than offered, so each round goes on from `done`.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

void *openLibrary(const std::string &path, std::string *error)
{
    // dlopen searches the library path for a bare name; a host loads by path.
    const std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW makes a missing symbol fail here, not at a later call; RTLD_LOCAL keeps the
    // library's symbols from resolving those of others.
    void *library = ::dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char *reason = ::dlerror();
        *error = reason ? reason : "unknown reason";
    }
    return library;
}

void *librarySymbol(void *library, const char *name) { return ::dlsym(library, name); }

void closeLibrary(void *library) { ::dlclose(library); }

// The address alone identifies the file, so the handle goes unused. Empty if the address lies in
// no loaded object.
std::string loadedFileOf(void *, const void *address)
{
    Dl_info info{};
    if (::dladdr(address, &info) && info.dli_fname)
        return resolvedPath(info.dli_fname);
    return {};
}

LibraryFormat nativeLibraryFormat() { return LibraryFormat::Elf; }

bool isRegularFile(const std::string &path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Falls back to the path as given when it can't be resolved, for example because the file doesn't
// exist.
std::string resolvedPath(const std::string &path)
{
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

std::string executableFolder(const char *argv0)
{
    char buffer[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the length. On failure argv0
    // stands in.
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    const std::string path =
        length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string(argv0);
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool checkOutputTarget(const std::string &path, OutputTarget *target, std::string *error)
{
    struct stat info;
    struct stat out;
    // A device such as /dev/null may be standard output too; it is written
    // into either way, so only a file or a pipe counts as standard output.
    if (path == "-" || (::stat(path.c_str(), &info) == 0 && !S_ISCHR(info.st_mode) &&
                        ::fstat(STDOUT_FILENO, &out) == 0 && sameFile(info, out))) {
        *target = {TargetKind::StandardOutput, path};
        return true;
    }
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            *error = "it is a folder";
            return false;
        }
        // These are written into directly: a rename would put a regular file in place of the pipe
        // or device.
        if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) {
            *target = {TargetKind::InPlace, path};
            return true;
        }
        if (!S_ISREG(info.st_mode)) {
            *error = S_ISBLK(info.st_mode) ? "it is a block device" : "it is not a regular file";
            return false;
        }
        char resolved[PATH_MAX];
        // A rename over a symbolic link would replace the link itself; with the resolved path the
        // link stays and the file behind it is replaced.
        if (!::realpath(path.c_str(), resolved)) {
            *error = reason(errno);
            return false;
        }
        *target = {TargetKind::Replace, resolved};
    } else if (errno == ENOENT || errno == ENOTDIR) {
        // ENOTDIR means that part of the path is a file, as in "scan.txt/out"; the folder check
        // then reports it.
        struct stat folder;
        if (::stat(folderOf(path).c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
            *error = "there is no folder " + folderOf(path);
            return false;
        }
        *target = {TargetKind::Replace, path};
    } else {
        *error = reason(errno);
        return false;
    }
    // The file that will replace it has to be created in the same folder.
    std::string probe;
    const int fd = createBeside(target->path, &probe);
    if (fd < 0) {
        *error = "cannot create a file in " + folderOf(target->path) + ": " + reason(errno);
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

bool replaceFile(const std::string &path, const std::string &bytes, std::string *error)
{
    std::string temporary;
    const int fd = createBeside(path, &temporary);
    if (fd < 0) {
        *error = "cannot create a file in " + folderOf(path) + ": " + reason(errno);
        return false;
    }
    struct stat existing;
    // 07777 keeps the permission bits and drops the file type that st_mode also holds.
    const mode_t mode =
        ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : newFileMode();
    // Synced before the rename, so that the final name isn't given to data still waiting to reach
    // the disk.
    const bool written = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
    // Saved here because close may overwrite errno.
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        *error = reason(written ? errno : writeError);
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename swaps the name in one step: a reader opening `path` gets the whole old file or
    // the whole new one.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        *error = reason(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

void catchStopSignals()
{
    struct sigaction action {};
    // With SA_RESETHAND the handler serves once per signal, so a second Ctrl-C ends the process at
    // once. Ignoring SIGPIPE turns a write to a closed pipe into an error that writeAll returns.
    action.sa_handler = onStopSignal;
    // No SA_RESTART: a blocking open or write of a FIFO gives up at once.
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

const std::atomic<bool> &stopRequested() { return stopFlag; }

// The shell convention: SIGINT, 2, gives 130 and SIGTERM, 15, gives 143.
int stopExitCode() { return 128 + stopSignalNumber; }

bool isTerminal(std::FILE *stream) { return ::isatty(::fileno(stream)) == 1; }

} // namespace platform
} // namespace host

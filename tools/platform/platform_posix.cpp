// SPDX-License-Identifier: MIT
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

std::string reason(int error) { return std::strerror(error); }

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string identityOf(const struct stat &info)
{
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

// mkstemp's file is private to its owner; the file it becomes gets the
// permissions a new file would get, or those of the file it replaces.
mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// A temporary file that replaces FILE is named .FILE.talven-XXXXXX, and
// holds a lock for as long as its writer lives: a later run takes an
// unlocked one for what a killed run left.
constexpr char kTemporaryMark[] = ".talven-";
constexpr std::size_t kTemporaryUniqueChars = 6;

std::string temporaryPrefix(const std::string &path)
{
    const std::string folder = folderOf(path);
    return (folder == "/" ? "" : folder) + "/." + baseNameOf(path) + kTemporaryMark;
}

bool stillNamed(const std::string &name, int fd)
{
    struct stat named;
    struct stat open;
    return ::stat(name.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 && sameFile(named, open);
}

// Where the file system takes no locks, the file goes unlocked: a later
// run cannot lock it either, and so never takes it for a leftover.
bool lockedOrUnlockable(int fd)
{
    return ::flock(fd, LOCK_EX) == 0 || errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL;
}

// A locked file beside `path` that nobody else will pick, open, named in
// `name`. A run clearing leftovers may take it before it is locked; then
// another is made.
int createBeside(const std::string &path, std::string *name)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        *name = temporaryPrefix(path) + std::string(kTemporaryUniqueChars, 'X');
        const int fd = ::mkostemp(&(*name)[0], O_CLOEXEC);
        if (fd < 0)
            return -1;
        if (lockedOrUnlockable(fd) && stillNamed(*name, fd))
            return fd;
        ::close(fd);
    }
    errno = EAGAIN;
    return -1;
}

void removeIfLeftOver(const std::string &name)
{
    const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamed(name, fd))
        ::unlink(name.c_str());
    ::close(fd);
}

// The temporary files of runs that were killed while replacing `path`.
void removeLeftovers(const std::string &path)
{
    DIR *const folder = ::opendir(folderOf(path).c_str());
    if (!folder)
        return;
    const std::string prefix = temporaryPrefix(path);
    const std::string namePrefix = prefix.substr(prefix.rfind('/') + 1);
    while (const dirent *entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.size() == namePrefix.size() + kTemporaryUniqueChars &&
            name.compare(0, namePrefix.size(), namePrefix) == 0)
            removeIfLeftOver(prefix.substr(0, prefix.rfind('/') + 1) + name);
    }
    ::closedir(folder);
}

// The file that will replace `path` has to be created in the same folder.
bool canCreateBeside(const std::string &path, std::string *error)
{
    std::string probe;
    const int fd = createBeside(path, &probe);
    if (fd < 0) {
        *error = "cannot create a file in " + folderOf(path) + ": " + reason(errno);
        return false;
    }
    ::unlink(probe.c_str());
    ::close(fd);
    return true;
}

// Read-only means read-only for root too, who may write any file.
bool isWritable(const std::string &path, const struct stat &info, std::string *error)
{
    if ((info.st_mode & 0222) == 0) {
        *error = "it is read-only";
        return false;
    }
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        *error = reason(errno);
        return false;
    }
    return true;
}

bool isStandardOutput(const struct stat &info)
{
    // A device such as /dev/null may be standard output too; it is written
    // into either way, so only a file or a pipe counts as standard output.
    struct stat out;
    return !S_ISCHR(info.st_mode) && ::fstat(STDOUT_FILENO, &out) == 0 && sameFile(info, out);
}

bool checkExisting(const std::string &path, const struct stat &info, Writing writing,
                   OutputTarget *target, std::string *error)
{
    if (S_ISDIR(info.st_mode)) {
        *error = "it is a folder";
        return false;
    }
    if (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode)) {
        *target = {TargetKind::InPlace, path, S_ISFIFO(info.st_mode) ? identityOf(info) : ""};
        return true;
    }
    if (!S_ISREG(info.st_mode)) {
        *error = S_ISBLK(info.st_mode) ? "it is a block device" : "it is not a regular file";
        return false;
    }
    char resolved[PATH_MAX];
    if (!isWritable(path, info, error))
        return false;
    if (!::realpath(path.c_str(), resolved)) {
        *error = reason(errno);
        return false;
    }
    *target = {TargetKind::Replace, resolved, identityOf(info)};
    if (writing == Writing::AsItGoes)
        return true;
    removeLeftovers(target->path);
    return canCreateBeside(target->path, error);
}

// No file there yet: it will be created in its folder.
bool checkNew(const std::string &path, OutputTarget *target, std::string *error)
{
    struct stat folder;
    if (::stat(folderOf(path).c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        *error = "there is no folder " + folderOf(path);
        return false;
    }
    *target = {TargetKind::Replace, path, identityOf(folder) + "/" + baseNameOf(path)};
    removeLeftovers(path);
    return canCreateBeside(path, error);
}

bool writeAll(int fd, const std::string &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Past a file size limit a write then fails, and is reported, instead of
// the signal ending the process with the file cut.
void failWritesPastTheSizeLimit() { std::signal(SIGXFSZ, SIG_IGN); }

} // namespace

bool isRegularFile(const std::string &path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string resolvedPath(const std::string &path)
{
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

std::string executableFolder(const char *argv0)
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    const std::string path =
        length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string(argv0);
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string pathIn(const std::string &folder, const std::string &name)
{
    return folder + "/" + name;
}

std::string fileIdentity(const std::string &path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? identityOf(info) : std::string();
}

bool checkOutputTarget(const std::string &path, Writing writing, OutputTarget *target,
                       std::string *error)
{
    struct stat info;
    const bool exists = ::stat(path.c_str(), &info) == 0;
    if (path == "-" || (exists && isStandardOutput(info))) {
        *target = {TargetKind::StandardOutput, path, "-"};
        return true;
    }
    if (exists)
        return checkExisting(path, info, writing, target, error);
    if (errno != ENOENT && errno != ENOTDIR) {
        *error = reason(errno);
        return false;
    }
    return checkNew(path, target, error);
}

bool replaceFile(const std::string &path, const std::string &bytes, std::string *error)
{
    failWritesPastTheSizeLimit();
    std::string temporary;
    const int fd = createBeside(path, &temporary);
    if (fd < 0) {
        *error = "cannot create a file in " + folderOf(path) + ": " + reason(errno);
        return false;
    }
    struct stat existing;
    const mode_t mode =
        ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : newFileMode();
    // Renamed while still locked, so that no later run takes it for a
    // leftover; whole on the disk before it has the name.
    const bool replaced = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0 &&
                          ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!replaced) {
        *error = reason(errno);
        ::unlink(temporary.c_str());
    }
    ::close(fd);
    return replaced;
}

std::FILE *openStreamFile(const std::string &path, std::string *error)
{
    failWritesPastTheSizeLimit();
    std::FILE *const stream = std::fopen(path.c_str(), "wb");
    if (!stream) {
        *error = reason(errno);
        return nullptr;
    }
    std::setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

bool streamFileSize(std::FILE *stream, std::uint64_t *size)
{
    struct stat info;
    if (::fstat(::fileno(stream), &info) != 0)
        return false;
    *size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

bool cutStreamFile(std::FILE *stream, std::uint64_t size)
{
    return ::ftruncate(::fileno(stream), static_cast<off_t>(size)) == 0;
}

void setStandardOutputBinary() {}

bool isTerminal(std::FILE *stream) { return ::isatty(::fileno(stream)) == 1; }

// A best effort: a thread left at its priority only draws a little sooner.
void lowerThreadPriority()
{
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, thread);
    if (errno == 0)
        ::setpriority(PRIO_PROCESS, thread, std::min(nice + 10, 19));
}

} // namespace platform

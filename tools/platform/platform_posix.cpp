// SPDX-License-Identifier: MIT
#include "platform/platform.h"
#include "platform/posix_files_p.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

constexpr int kMaxLinks = 40; // as Linux follows at most

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string identityOf(const struct stat &info)
{
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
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

// The user's own links, and those of a folder's owner, are followed
// anywhere; in a folder that is sticky and everyone may write, nobody
// else's. That is the rule of Linux's protected_symlinks, held here
// whether it is on or not: a file that replaces another is renamed onto
// the path found here, and a rename never follows a link itself.
bool mayFollow(const std::string &folder, const std::string &link, const struct stat &info,
               std::string *error)
{
    struct stat holder;
    if (::stat(folder.c_str(), &holder) != 0) {
        *error = reason(errno);
        return false;
    }
    const bool shared = (holder.st_mode & S_ISVTX) && (holder.st_mode & S_IWOTH);
    if (!shared || info.st_uid == ::geteuid() || info.st_uid == holder.st_uid)
        return true;
    *error = "it is reached through the symbolic link " + link +
             ", which neither you nor the owner of " + folder +
             " owns, in a folder that everyone may write: such a link is not followed";
    return false;
}

// The parts of `path` onto `pending`, the first last.
void pushParts(const std::string &path, std::vector<std::string> *pending)
{
    std::size_t end = path.size();
    while (end > 0) {
        const std::size_t slash = path.rfind('/', end - 1);
        const std::size_t begin = slash == std::string::npos ? 0 : slash + 1;
        if (end > begin)
            pending->push_back(path.substr(begin, end - begin));
        if (slash == std::string::npos)
            break;
        end = slash;
    }
}

// A link of /proc (/dev/stdout leads to one) names an open file, which
// may be a pipe, and is left to the kernel; a file's own path, which
// holds no link, where it has one.
std::string procLinkTarget(const std::string &link)
{
    char real[PATH_MAX];
    return ::realpath(link.c_str(), real) ? std::string(real) : link;
}

bool inProc(const std::string &folder)
{
    struct statfs system;
    return ::statfs(folder.c_str(), &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

// `path` made absolute, each symbolic link on it followed where mayFollow
// allows; from a part that does not exist on, the rest as it is.
bool followLinks(const std::string &path, std::string *resolved, std::string *error)
{
    std::string done;
    char folder[PATH_MAX];
    if (path[0] != '/' && !::getcwd(folder, sizeof folder)) {
        *error = reason(errno);
        return false;
    }
    if (path[0] != '/' && std::string(folder) != "/")
        done = folder;
    std::vector<std::string> pending;
    pushParts(path, &pending);
    for (int links = 0; !pending.empty();) {
        const std::string part = pending.back();
        pending.pop_back();
        if (part == "." || (part == ".." && done.empty()))
            continue;
        if (part == "..") {
            done.erase(done.rfind('/'));
            continue;
        }
        const std::string next = done + "/" + part;
        const std::string holder = done.empty() ? "/" : done;
        struct stat info;
        if (::lstat(next.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            done = next;
            continue;
        }
        if (!mayFollow(holder, next, info, error))
            return false;
        char target[PATH_MAX];
        const ssize_t length = ::readlink(next.c_str(), target, sizeof target);
        if (++links > kMaxLinks || length <= 0 || length >= static_cast<ssize_t>(sizeof target)) {
            *error = reason(length < 0 ? errno : ELOOP);
            return false;
        }
        if (inProc(holder)) {
            done = procLinkTarget(next);
            continue;
        }
        if (target[0] == '/')
            done.clear();
        pushParts(std::string(target, static_cast<std::size_t>(length)), &pending);
    }
    *resolved = done.empty() ? "/" : done;
    return true;
}

// `path` has its links resolved.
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
    if (!isWritable(path, info, error))
        return false;
    *target = {TargetKind::Replace, path, identityOf(info)};
    if (writing == Writing::AsItGoes)
        return true;
    removeLeftovers(path);
    return canCreateBeside(path, error);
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

} // namespace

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

void failWritesPastTheSizeLimit() { std::signal(SIGXFSZ, SIG_IGN); }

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
    if (path == "-") {
        *target = {TargetKind::StandardOutput, path, "-"};
        return true;
    }
    std::string resolved;
    if (!followLinks(path, &resolved, error))
        return false;
    struct stat info;
    const bool exists = ::stat(resolved.c_str(), &info) == 0;
    if (exists && isStandardOutput(info)) {
        *target = {TargetKind::StandardOutput, path, "-"};
        return true;
    }
    if (exists)
        return checkExisting(resolved, info, writing, target, error);
    if (errno != ENOENT && errno != ENOTDIR) {
        *error = reason(errno);
        return false;
    }
    return checkNew(resolved, target, error);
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

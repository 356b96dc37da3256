// SPDX-License-Identifier: MIT
#include "platform/platform.h"
#include "platform/posix_files_p.h"
#include "platform/replacement.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr char kTemporaryMark[] = ".talven-";
constexpr std::size_t kNumberDigits = 16;

// "FOLDER/.FILE.talven-"
std::string temporaryPrefix(const std::string &path)
{
    const std::string folder = folderOf(path);
    return (folder == "/" ? "" : folder) + "/." + baseNameOf(path) + kTemporaryMark;
}

std::string temporaryName(const std::string &path, ino_t number)
{
    char digits[kNumberDigits + 1];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(number));
    return temporaryPrefix(path) + digits;
}

// The file number that `name`, after its first `prefix` characters, bears
// as a temporary name; false for any other name.
bool numberOf(const std::string &name, std::size_t prefix, unsigned long long *number)
{
    if (name.size() != prefix + kNumberDigits)
        return false;
    *number = 0;
    for (std::size_t i = prefix; i < name.size(); ++i) {
        const char c = name[i];
        const bool digit = c >= '0' && c <= '9';
        if (!digit && (c < 'a' || c > 'f'))
            return false;
        *number = *number << 4 | static_cast<unsigned>(digit ? c - '0' : c - 'a' + 10);
    }
    return true;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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

// The permissions a new file gets.
mode_t newFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// A file with no name in `folder`; it is named later through /proc, so
// none without it.
int openUnnamed(const std::string &folder)
{
    struct stat proc;
    if (::stat("/proc/self/fd", &proc) != 0)
        return -1;
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0 && !lockedOrUnlockable(fd)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A locked file beside `path` under the temporary name that bears its
// number. Made under a name of mkostemp's first, which no run takes for a
// leftover: only a run killed in that instant leaves it.
int createNamed(const std::string &path, std::string *name)
{
    std::string made = temporaryPrefix(path) + "XXXXXX";
    const int fd = ::mkostemp(&made[0], O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info;
    if (lockedOrUnlockable(fd) && ::fstat(fd, &info) == 0) {
        *name = temporaryName(path, info.st_ino);
        if (::rename(made.c_str(), name->c_str()) == 0)
            return fd;
    }
    const int failure = errno;
    ::unlink(made.c_str());
    ::close(fd);
    errno = failure;
    return -1;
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

void removeIfLeftOver(const std::string &name, unsigned long long number)
{
    const int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        static_cast<unsigned long long>(info.st_ino) == number &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamed(name, fd))
        ::unlink(name.c_str());
    ::close(fd);
}

} // namespace

struct Replacement::Impl {
    std::string path;
    int fd = -1;
    bool unnamed = false;
    std::string name; // the temporary name, while the file has one

    ~Impl()
    {
        if (!name.empty())
            ::unlink(name.c_str());
        if (fd >= 0)
            ::close(fd);
    }

    bool link(bool exists);
};

// The unnamed file at `path`: at once where no file is, else under its
// temporary name and renamed over it. Linked while still locked, so that
// no other run takes it for a leftover in that instant.
bool Replacement::Impl::link(bool exists)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (!exists) {
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno != EEXIST)
            return false;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return false;
    const std::string temporary = temporaryName(path, info.st_ino);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0)
        return false;
    name = temporary;
    if (::rename(name.c_str(), path.c_str()) != 0)
        return false;
    name.clear();
    return true;
}

Replacement::Replacement() : d(new Impl) {}
Replacement::~Replacement() = default;

bool Replacement::create(const std::string &path, std::string *error)
{
    failWritesPastTheSizeLimit();
    d->path = path;
    d->fd = openUnnamed(folderOf(path));
    d->unnamed = d->fd >= 0;
    if (!d->unnamed)
        d->fd = createNamed(path, &d->name);
    if (d->fd >= 0)
        return true;
    *error = "cannot create a file in " + folderOf(path) + ": " + reason(errno);
    return false;
}

bool Replacement::write(const std::string &bytes, std::string *error)
{
    if (writeAll(d->fd, bytes))
        return true;
    *error = reason(errno);
    return false;
}

std::FILE *Replacement::openStream(std::string *error)
{
    const int copy = ::fcntl(d->fd, F_DUPFD_CLOEXEC, 0);
    std::FILE *const stream = copy >= 0 ? ::fdopen(copy, "wb") : nullptr;
    if (!stream) {
        *error = reason(errno);
        if (copy >= 0)
            ::close(copy);
    }
    return stream;
}

// Whole on the disk before it has the name.
bool Replacement::commit(std::string *error)
{
    struct stat existing;
    const bool exists = ::stat(d->path.c_str(), &existing) == 0;
    const mode_t mode = exists ? (existing.st_mode & 07777) : newFileMode();
    bool placed = ::fchmod(d->fd, mode) == 0 && ::fsync(d->fd) == 0;
    if (placed && d->unnamed) {
        placed = d->link(exists);
    } else if (placed) {
        placed = ::rename(d->name.c_str(), d->path.c_str()) == 0;
        if (placed)
            d->name.clear();
    }
    if (!placed)
        *error = reason(errno);
    return placed;
}

bool replaceFile(const std::string &path, const std::string &bytes, std::string *error)
{
    Replacement replacement;
    return replacement.create(path, error) && replacement.write(bytes, error) &&
           replacement.commit(error);
}

void removeLeftovers(const std::string &path)
{
    DIR *const folder = ::opendir(folderOf(path).c_str());
    if (!folder)
        return;
    const std::string prefix = temporaryPrefix(path);
    const std::size_t slash = prefix.rfind('/');
    const std::string namePrefix = prefix.substr(slash + 1);
    while (const dirent *entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        unsigned long long number = 0;
        if (name.compare(0, namePrefix.size(), namePrefix) == 0 &&
            numberOf(name, namePrefix.size(), &number))
            removeIfLeftOver(prefix.substr(0, slash + 1) + name, number);
    }
    ::closedir(folder);
}

// Made and dropped again: without a name, nothing of it is ever seen.
bool canCreateBeside(const std::string &path, std::string *error)
{
    Replacement probe;
    return probe.create(path, error);
}

} // namespace platform

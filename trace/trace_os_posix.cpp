// SPDX-License-Identifier: MIT
// Linux: dladdr for the library's own path, clock_gettime, gettid, the
// folders and the status file.
//
// A thread's values are kept under pthread keys, as under Windows TLS
// indexes, not in __thread variables: a library loaded by dlopen reaches
// those through __tls_get_addr, and GCC 12's sanitizers take the bounds of
// the block it returns from the 16 bytes before it when it starts 16 bytes
// into a page. Under AddressSanitizer those bytes are its allocator's own,
// and the leak check at the host's exit reads a wild range and crashes.
#include "trace_os_p.h"
#include "trace/trace_format.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace trace {
namespace os {

namespace {

uint64_t clockNs(clockid_t clock)
{
    timespec now = {};
    clock_gettime(clock, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

// dladdr gives the path as the library was loaded, relative to the working
// folder of that moment: made absolute now.
std::string findLibraryPath()
{
    Dl_info info = {};
    if (!dladdr(reinterpret_cast<void *>(&findLibraryPath), &info) || !info.dli_fname ||
        !*info.dli_fname)
        return std::string();
    std::string path = info.dli_fname;
    if (path[0] == '/')
        return path;
    char folder[4096];
    if (!getcwd(folder, sizeof folder))
        return std::string();
    return joinPath(folder, path);
}

// One value for each thread under a key of its own; null if the process
// has run out of keys, and then setting it does nothing.
class ThreadValue {
public:
    ThreadValue() : made_(pthread_key_create(&key_, nullptr) == 0) {}
    ~ThreadValue()
    {
        if (made_)
            pthread_key_delete(key_);
    }
    ThreadValue(const ThreadValue &) = delete;
    ThreadValue &operator=(const ThreadValue &) = delete;

    void *get() const { return made_ ? pthread_getspecific(key_) : nullptr; }
    void set(void *value) const
    {
        if (made_)
            pthread_setspecific(key_, value);
    }

private:
    pthread_key_t key_ = 0;
    bool made_;
};

// Made before, and deleted after, every other static object of the
// library: the trace writer's unload record asks for the thread's id.
__attribute__((init_priority(101))) const ThreadValue runningCall;
__attribute__((init_priority(101))) const ThreadValue cachedThread; // the thread's id, never 0

struct AtLoad {
    AtLoad()
        : path(findLibraryPath()), monotonic(monotonicNs()), wall(wallMicros()), thread(threadId())
    {
    }
    std::string path;
    uint64_t monotonic;
    uint64_t wall;
    uint32_t thread;
};

// Taken during the load, before any entry point can be called.
const AtLoad takenAtLoad;

} // namespace

std::string failure(const char *what, const std::string &path)
{
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

const std::string &libraryPath() { return takenAtLoad.path; }
uint64_t loadMonotonicNs() { return takenAtLoad.monotonic; }
uint64_t loadWallMicros() { return takenAtLoad.wall; }
uint32_t loadThread() { return takenAtLoad.thread; }

uint64_t monotonicNs() { return clockNs(CLOCK_MONOTONIC); }
uint64_t wallMicros() { return clockNs(CLOCK_REALTIME) / 1000; }

uint32_t threadId()
{
    if (void *cached = cachedThread.get())
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(cached));
    const uint32_t id = static_cast<uint32_t>(syscall(SYS_gettid));
    // The key holds the id itself, never an address.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    cachedThread.set(reinterpret_cast<void *>(static_cast<uintptr_t>(id)));
    return id;
}

uint32_t processId() { return static_cast<uint32_t>(getpid()); }
uint16_t platform() { return tracefile::kPlatformLinux; }
void yieldThread() { sched_yield(); }

void *currentCall() { return runningCall.get(); }
void setCurrentCall(void *call) { runningCall.set(call); }

bool isAbsolute(const std::string &path) { return !path.empty() && path[0] == '/'; }

std::string folderOf(const std::string &path)
{
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string joinPath(const std::string &folder, const std::string &name)
{
    if (name == ".")
        return folder;
    if (name.compare(0, 2, "./") == 0)
        return joinPath(folder, name.substr(2));
    if (folder.empty() || isAbsolute(name))
        return name;
    return folder[folder.size() - 1] == '/' ? folder + name : folder + "/" + name;
}

const char *lineEnd() { return "\n"; }

std::string userTraceFolder()
{
    // secure_getenv: a set-user-ID host takes no folder from its caller.
    const char *state = secure_getenv("XDG_STATE_HOME");
    if (state && isAbsolute(state))
        return joinPath(state, "talven-tcp");
    const char *home = secure_getenv("HOME");
    if (home && isAbsolute(home))
        return joinPath(home, ".local/state/talven-tcp");
    return std::string();
}

Outcome readSmallFile(const std::string &path, std::size_t maxBytes, std::string *contents,
                      std::string *error)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return Outcome::kMissing;
        *error = failure("cannot open", path);
        return Outcome::kFailed;
    }
    struct stat info = {};
    Outcome outcome = Outcome::kDone;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = path + " is not a regular file";
        outcome = Outcome::kFailed;
    }
    char buffer[4096];
    while (outcome == Outcome::kDone) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *error = failure("cannot read", path);
            outcome = Outcome::kFailed;
        } else if (got == 0) {
            break;
        } else if (contents->size() + static_cast<std::size_t>(got) > maxBytes) {
            *error = path + " is larger than " + std::to_string(maxBytes) + " bytes";
            outcome = Outcome::kFailed;
        } else {
            contents->append(buffer, static_cast<std::size_t>(got));
        }
    }
    close(fd);
    return outcome;
}

Outcome makeFolders(const std::string &path, std::string *error)
{
    for (std::string::size_type slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        struct stat info = {};
        if (mkdir(folder.c_str(), 0700) != 0 &&
            (errno != EEXIST || stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))) {
            if (errno == EEXIST)
                errno = ENOTDIR;
            *error = failure("cannot create", folder);
            return Outcome::kFailed;
        }
        if (slash == std::string::npos)
            break;
    }
    return Outcome::kDone;
}

Outcome TextFile::create(const std::string &path, const std::string &text, std::string *error)
{
    const int fd =
        open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        if (errno == EEXIST)
            return Outcome::kExists;
        *error = failure("cannot create", path);
        return Outcome::kFailed;
    }
    handle_ = fd;
    if (append(text))
        return Outcome::kDone;
    // A full disk: no empty status file is left behind.
    *error = failure("cannot write", path);
    close();
    unlink(path.c_str());
    return Outcome::kFailed;
}

bool TextFile::append(const std::string &text)
{
    std::size_t written = 0;
    while (handle_ >= 0 && written < text.size()) {
        const ssize_t done =
            write(static_cast<int>(handle_), text.data() + written, text.size() - written);
        if (done < 0 && errno == EINTR)
            continue;
        if (done == 0)
            errno = ENOSPC;
        if (done <= 0)
            return false;
        written += static_cast<std::size_t>(done);
    }
    return written == text.size();
}

void TextFile::close()
{
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_));
    handle_ = -1;
}

void debugMessage(const std::string &) {}

} // namespace os
} // namespace trace

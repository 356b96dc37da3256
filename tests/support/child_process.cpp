// SPDX-License-Identifier: MIT
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

extern char **environ; // NOLINT(readability-redundant-declaration): POSIX leaves it to the program

namespace testsupport {

namespace {

// A file that is gone from the folder at once and from the disk once closed.
int unnamedFile()
{
    std::string path = (std::filesystem::temp_directory_path() / "talven-child-XXXXXX").string();
    const int fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0)
        unlink(path.c_str());
    return fd;
}

// Reads from the start without moving the offset the child writes at.
std::string fileText(int fd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t got;
         (got = pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

bool pastDeadline(std::chrono::steady_clock::time_point deadline)
{
    return std::chrono::steady_clock::now() >= deadline;
}

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

void pauseBriefly() { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }

} // namespace

ChildProcess::~ChildProcess()
{
    if (running()) {
        signal(SIGKILL);
        waitForExit(5000);
    }
    for (const int fd : {outFd_, errFd_})
        if (fd >= 0)
            close(fd);
}

bool ChildProcess::start(const std::string &program, const std::vector<std::string> &arguments,
                         const std::string &workingDirectory)
{
    if (pid_ > 0 || outFd_ >= 0)
        return false;
    outFd_ = unnamedFile();
    errFd_ = unnamedFile();
    if (outFd_ < 0 || errFd_ < 0)
        return false;

    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd_, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errFd_, STDERR_FILENO);
    if (!workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    startedAt_ = std::chrono::steady_clock::now();
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid_ > 0;
}

bool ChildProcess::running()
{
    if (pid_ <= 0 || exit_.ended)
        return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_)
        return true;
    exit_.ended = true;
    exit_.code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    exit_.elapsedMs = msSince(startedAt_);
    return false;
}

std::string ChildProcess::waitForFirstLine(int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const std::string text = out();
        const std::size_t end = text.find('\n');
        if (end != std::string::npos)
            return text.substr(0, end);
        if (pastDeadline(deadline))
            return {};
        pauseBriefly();
    }
}

bool ChildProcess::waitForErr(const std::string &part, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (err().find(part) == std::string::npos) {
        if (!running() || pastDeadline(deadline))
            return false;
        pauseBriefly();
    }
    return true;
}

long ChildProcess::residentKiB() const
{
    if (pid_ <= 0 || exit_.ended)
        return 0;
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// Only while it is not yet reaped, so its pid cannot belong to another.
void ChildProcess::signal(int number)
{
    if (running())
        kill(pid_, number);
}

Exit ChildProcess::waitForExit(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (running() && !pastDeadline(deadline))
        pauseBriefly();
    if (!running())
        return exit_;
    Exit stillRunning;
    stillRunning.elapsedMs = msSince(startedAt_);
    return stillRunning;
}

std::string ChildProcess::out() const { return outFd_ >= 0 ? fileText(outFd_) : std::string(); }
std::string ChildProcess::err() const { return errFd_ >= 0 ? fileText(errFd_) : std::string(); }

} // namespace testsupport

/*
 * Starts a program with its output going to two files and follows it by process id until its exit
 * status is collected. That happens in running(), through a waitpid that does not block; signal(),
 * waitForExit() and the destructor all go through it, so the exit code is known only after one of
 * these calls has seen the end. The waits are polling loops against a steady-clock deadline.
 * Output is read by opening the files afresh, which works during the run and after it.
 */
#include "spawned_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern char **environ;

namespace {

std::string fileText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool pastDeadline(std::chrono::steady_clock::time_point deadline)
{
    return std::chrono::steady_clock::now() >= deadline;
}

void pauseBriefly() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

} // namespace

SpawnedProcess::SpawnedProcess(const std::string &program,
                               const std::vector<std::string> &arguments,
                               const std::string &outputPrefix)
    : outPath_(outputPrefix + ".out"), errPath_(outputPrefix + ".err")
{
    // The pointers borrow from program and arguments, which outlive the spawn call; the list has
    // to end in a null pointer.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawn returns its error instead of setting errno, and leaves the pid unspecified on
    // failure, so -1 is stored to make started() false.
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

SpawnedProcess::~SpawnedProcess()
{
    if (running()) {
        // Killing is not enough: the wait also reaps the child, which would otherwise stay behind
        // as a zombie.
        signal(SIGKILL);
        waitForExit(5000);
    }
}

bool SpawnedProcess::running()
{
    if (!started() || ended_)
        return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_)
        return true;
    // Once reaped, the pid may be given to another process, so ended_ keeps later calls from
    // waiting on it or signalling it.
    ended_ = true;
    // An exit with status 3 gives 3; death by SIGKILL, signal 9, gives -9.
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return false;
}

std::string SpawnedProcess::waitForFirstLine(int timeoutMs) const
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

long SpawnedProcess::residentKiB() const
{
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    // The number follows the label after blanks, which stol skips, and it stops at the unit. A
    // child that has ended but is not yet reaped has no such line, hence 0.
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

void SpawnedProcess::signal(int number)
{
    if (running())
        kill(pid_, number);
}

bool SpawnedProcess::waitForExit(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // running() is asked before the deadline, so a timeout of 0 still takes one look.
    while (running()) {
        if (pastDeadline(deadline))
            return false;
        pauseBriefly();
    }
    return started();
}

std::string SpawnedProcess::out() const { return fileText(outPath_); }
std::string SpawnedProcess::err() const { return fileText(errPath_); }

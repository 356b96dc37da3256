// SPDX-License-Identifier: MIT
// A program a test starts, watches and ends by its own process id. Its
// stdout and stderr go to unnamed files, so nothing it writes can block it,
// and every wait is bounded.
#ifndef TALVEN_TESTS_SUPPORT_CHILD_PROCESS_H
#define TALVEN_TESTS_SUPPORT_CHILD_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

struct Exit {
    bool ended = false;
    int code = -1;        // -signal if killed; meaningless unless ended
    double elapsedMs = 0; // from the start to its end, or to now if it runs on
};

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess(); // kills it if it still runs

    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Once only; an empty workingDirectory keeps the test's own.
    bool start(const std::string &program, const std::vector<std::string> &arguments,
               const std::string &workingDirectory = {});
    bool running();

    // The first line of stdout, waiting at most timeoutMs; empty if none.
    std::string waitForFirstLine(int timeoutMs) const;
    // Whether stderr comes to hold `part` within timeoutMs while it runs.
    bool waitForErr(const std::string &part, int timeoutMs);
    // Resident set size in KiB while it runs; 0 once it has ended.
    long residentKiB() const;

    void signal(int number);
    Exit waitForExit(int timeoutMs);

    std::string out() const;
    std::string err() const;

private:
    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::chrono::steady_clock::time_point startedAt_;
    Exit exit_;
};

} // namespace testsupport

#endif

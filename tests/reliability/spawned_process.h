// A program the test starts, watches and ends by its own process id. Its
// stdout and stderr go to files, so that nothing it writes can block it.
#ifndef TALVEN_TESTS_SPAWNED_PROCESS_H
#define TALVEN_TESTS_SPAWNED_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

class SpawnedProcess {
public:
    // Output files are OUTPUT_PREFIX.out and OUTPUT_PREFIX.err.
    SpawnedProcess(const std::string &program, const std::vector<std::string> &arguments,
                   const std::string &outputPrefix);
    ~SpawnedProcess(); // kills it if it still runs

    SpawnedProcess(const SpawnedProcess &) = delete;
    SpawnedProcess &operator=(const SpawnedProcess &) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    bool running();

    // The first line of stdout, waiting at most timeoutMs; empty if none.
    std::string waitForFirstLine(int timeoutMs) const;
    // Resident set size in KiB while it runs; 0 once it has ended.
    long residentKiB() const;

    void signal(int number);
    // True if it ended within timeoutMs; exitCode is -signal if killed.
    bool waitForExit(int timeoutMs);
    int exitCode() const { return exitCode_; }

    std::string out() const;
    std::string err() const;

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    int exitCode_ = -1;
    std::string outPath_, errPath_;
};

#endif

// SPDX-License-Identifier: MIT
// rangefinder-sim and talven-host as the tests run them: separate processes
// on 127.0.0.1, every wait bounded, each ended by its own process id.
// TALVEN_HOST_EXE, RANGEFINDER_SIM_EXE and TALVEN_LIBRARY_FILE name the
// built programs and library.
#ifndef TALVEN_TESTS_SUPPORT_TOOL_RUNS_H
#define TALVEN_TESTS_SUPPORT_TOOL_RUNS_H

#include "child_process.h"

#include <QtCore/QJsonObject>

#include <map>
#include <string>
#include <vector>

namespace testsupport {

// A program run to its end, or for as long as it was given.
struct ToolRun {
    bool inTime = false; // it ended within its time
    int exitCode = -1;
    double elapsedMs = 0;
    std::string out;
    std::string err;
    QJsonObject summary; // stdout read as a JSON object (talven-host --json); else empty
    long settledKiB = 0; // resident size a quarter into the run
    long peakKiB = 0;    // largest resident size after that
};

// The programs under test: the built ones, unless TALVEN_TEST_HOST or
// TALVEN_TEST_SIMULATOR names another build of them. A Windows program
// (NAME.exe) runs under Wine; the environment says which prefix.
std::string hostProgram();
std::string simulatorProgram();

// Starts `program` as runTool and Simulator do: a Windows program under Wine.
bool startTool(ChildProcess &child, const std::string &program,
               const std::vector<std::string> &arguments, const std::string &workingDirectory = {});

// Waits at most timeoutMs for a started program to end, sampling its
// resident size meanwhile. Left running, it is killed when `child` goes.
ToolRun finish(ChildProcess &child, int timeoutMs);

// Runs `program` to its end, killing it after timeoutMs; an empty
// workingDirectory keeps the test's own.
ToolRun runTool(const std::string &program, const std::vector<std::string> &arguments,
                int timeoutMs, const std::string &workingDirectory = {});

// The built talven-host with the built TALVEN_TCP, a JSON summary and no
// plot, plus `arguments`; killed after timeoutMs.
ToolRun runHost(const std::vector<std::string> &arguments, int timeoutMs);

// The simulator's own count, from the summary it prints when terminated.
struct SimulatorCounts {
    bool reported = false;
    long scanRequests = -1;
    long repliesSent = -1;
    long faultsInjected = -1;
    long connections = -1;
    std::map<std::string, long> faultsByMode; // "stall" -> faults of that mode injected
    std::string err;                          // all it wrote on standard error
};

// rangefinder-sim with `arguments`, started at construction and waited for
// until it says where it listens; killed when it goes if not stopped.
class Simulator {
public:
    explicit Simulator(const std::vector<std::string> &arguments,
                       const std::string &program = simulatorProgram());
    // What it printed on starting, e.g. "listening on 127.0.0.1:40123".
    const std::string &greeting() const { return greeting_; }
    const std::string &device() const { return device_; } // HOST:PORT, empty if it did not start
    SimulatorCounts stop();                               // SIGTERM, then its summary

private:
    ChildProcess process_;
    std::string greeting_;
    std::string device_;
};

// Whether `text` holds `part`, and how many times (overlaps counted).
bool contains(const std::string &text, const std::string &part);
int occurrences(const std::string &text, const std::string &part);

} // namespace testsupport

#endif

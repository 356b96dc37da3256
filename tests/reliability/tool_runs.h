// rangefinder-sim and talven-host as the tests run them: separate
// processes on 127.0.0.1, every wait bounded.
#ifndef TALVEN_TESTS_TOOL_RUNS_H
#define TALVEN_TESTS_TOOL_RUNS_H

#include "child_process.h"

#include <QtCore/QJsonObject>

#include <map>
#include <memory>
#include <string>
#include <vector>

// A folder of its own under the system's temporary folder, removed at the end.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The simulator's own count, from the summary it prints when terminated.
struct SimulatorCounts {
    bool reported = false;
    long scanRequests = -1;
    long repliesSent = -1;
    long faultsInjected = -1;
    long connections = -1;
    std::map<std::string, long> faultsByMode; // "stall" -> faults of that mode injected
};

class Simulator {
public:
    explicit Simulator(const std::vector<std::string> &arguments);
    // What it printed on starting, e.g. "listening on 127.0.0.1:40123".
    const std::string &greeting() const { return greeting_; }
    const std::string &device() const { return device_; } // HOST:PORT, empty if it did not start
    SimulatorCounts stop();

private:
    testsupport::ChildProcess process_;
    std::string greeting_;
    std::string device_;
};

struct HostRun {
    bool inTime = false;
    int exitCode = -1;
    double elapsedMs = 0;
    QJsonObject summary; // the --json summary
    std::string err;
    long settledKiB = 0; // resident size a quarter into the run
    long peakKiB = 0;    // largest resident size after that
};

// talven-host with TALVEN_TCP, a JSON summary and no plot, plus `arguments`;
// killed after timeoutMs.
HostRun runHost(const std::vector<std::string> &arguments, int timeoutMs);

#endif

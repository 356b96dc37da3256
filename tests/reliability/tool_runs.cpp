/*
 * Runs the simulator and the host as child processes and turns what they print into values the
 * tests can compare. A Simulator takes its address from the first line of output, and stop() reads
 * the counts from stderr once the process has ended. runHost samples the host's resident size
 * while it runs, then gathers its exit, JSON summary and stderr. The patterns here must match the
 * simulator's wording, or the fields keep their defaults.
 */
#include "tool_runs.h"

#include <QtCore/QJsonDocument>

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <thread>

namespace {

constexpr int kStartMs = 10000;
constexpr int kStopMs = 10000;

} // namespace

ScratchDir::ScratchDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "talven-reliability-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable string. On failure path_ stays
    // empty and the destructor removes nothing.
    if (mkdtemp(pattern.data()))
        path_ = pattern;
}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    if (!path_.empty())
        std::filesystem::remove_all(path_, ignored);
}

Simulator::Simulator(const std::vector<std::string> &arguments)
{
    process_.start(RANGEFINDER_SIM_EXE, arguments);
    greeting_ = process_.waitForFirstLine(kStartMs);
    std::smatch match;
    if (std::regex_search(greeting_, match, std::regex("listening on (\\S+:[0-9]+)")))
        device_ = match[1];
}

SimulatorCounts Simulator::stop()
{
    SimulatorCounts counts;
    process_.signal(SIGTERM);
    // If the simulator does not end in time, the counts go back with reported false and the totals
    // at -1.
    if (!process_.waitForExit(kStopMs).ended)
        return counts;
    const std::string err = process_.err();
    std::smatch match;
    static const std::regex summary(
            "([0-9]+) scan requests, ([0-9]+) replies sent, ([0-9]+) faults injected, ([0-9]+) "
            "connections");
    if (std::regex_search(err, match, summary)) {
        counts.reported = true;
        counts.scanRequests = std::stol(match[1]);
        counts.repliesSent = std::stol(match[2]);
        counts.faultsInjected = std::stol(match[3]);
        counts.connections = std::stol(match[4]);
    }
    static const std::regex byModeLine("faults injected by mode: ([^\n]*)");
    static const std::regex modeCount("([a-z-]+) ([0-9]+)");
    if (std::regex_search(err, match, byModeLine)) {
        // A named copy, because the iterator below keeps pointing into the string. An entry "stall
        // 3" in it sets faultsByMode["stall"] to 3.
        const std::string list = match[1];
        for (std::sregex_iterator it(list.begin(), list.end(), modeCount), end; it != end; ++it)
            counts.faultsByMode[(*it)[1]] = std::stol((*it)[2]);
    }
    return counts;
}

HostRun runHost(const std::vector<std::string> &arguments, int timeoutMs)
{
    std::vector<std::string> all{"--library", TALVEN_LIBRARY_FILE, "--json", "--quiet", "--plot", ""};
    all.insert(all.end(), arguments.begin(), arguments.end());

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    testsupport::ChildProcess host;
    host.start(TALVEN_HOST_EXE, all);
    std::vector<long> samples;
    while (host.running() && std::chrono::steady_clock::now() < deadline) {
        if (const long kib = host.residentKiB())
            samples.push_back(kib);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    HostRun run;
    // The loop has either seen the end or used up the time, so no further wait is asked for.
    const testsupport::Exit exit = host.waitForExit(0);
    run.inTime = exit.ended;
    run.exitCode = exit.code;
    run.elapsedMs = exit.elapsedMs;
    // Output that is not valid JSON gives an empty object, not an error.
    run.summary = QJsonDocument::fromJson(QByteArray::fromStdString(host.out())).object();
    run.err = host.err();
    if (!samples.empty()) {
        // The first quarter is left out as start-up growth. With 8 samples, settledKiB is
        // samples[2] and peakKiB the largest of samples[2] to samples[7]; with fewer than 4,
        // nothing is left out.
        const std::size_t quarter = samples.size() / 4;
        run.settledKiB = samples[quarter];
        run.peakKiB = *std::max_element(samples.begin() + quarter, samples.end());
    }
    return run;
}

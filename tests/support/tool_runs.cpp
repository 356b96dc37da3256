// SPDX-License-Identifier: MIT
#include "tool_runs.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonDocument>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <regex>
#include <thread>

namespace testsupport {

namespace {

constexpr int kStartMs = 10000;
constexpr int kStopMs = 10000;

} // namespace

std::string hostProgram()
{
    const char *chosen = std::getenv("TALVEN_TEST_HOST");
    return chosen && *chosen ? chosen : TALVEN_HOST_EXE;
}

std::string simulatorProgram()
{
    const char *chosen = std::getenv("TALVEN_TEST_SIMULATOR");
    return chosen && *chosen ? chosen : RANGEFINDER_SIM_EXE;
}

bool startTool(ChildProcess &child, const std::string &program,
               const std::vector<std::string> &arguments, const std::string &workingDirectory)
{
    const std::string suffix = ".exe";
    if (program.size() <= suffix.size() ||
        program.compare(program.size() - suffix.size(), suffix.size(), suffix) != 0)
        return child.start(program, arguments, workingDirectory);
    std::vector<std::string> underWine{program};
    underWine.insert(underWine.end(), arguments.begin(), arguments.end());
    return child.start(TALVEN_WINE, underWine, workingDirectory);
}

ToolRun finish(ChildProcess &child, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<long> samples;
    while (child.running() && std::chrono::steady_clock::now() < deadline) {
        if (const long kib = child.residentKiB())
            samples.push_back(kib);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    ToolRun run;
    const Exit exit = child.waitForExit(0);
    run.inTime = exit.ended;
    run.exitCode = exit.code;
    run.elapsedMs = exit.elapsedMs;
    run.out = child.out();
    run.err = child.err();
    run.summary = QJsonDocument::fromJson(QByteArray::fromStdString(run.out)).object();
    if (!samples.empty()) {
        const std::size_t quarter = samples.size() / 4;
        run.settledKiB = samples[quarter];
        run.peakKiB = *std::max_element(samples.begin() + quarter, samples.end());
    }
    return run;
}

ToolRun runTool(const std::string &program, const std::vector<std::string> &arguments,
                int timeoutMs, const std::string &workingDirectory)
{
    ChildProcess child;
    startTool(child, program, arguments, workingDirectory);
    return finish(child, timeoutMs);
}

ToolRun runHost(const std::vector<std::string> &arguments, int timeoutMs)
{
    std::vector<std::string> all{"--library", TALVEN_LIBRARY_FILE, "--json", "--quiet", "--plot",
                                 ""};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return runTool(TALVEN_HOST_EXE, all, timeoutMs);
}

Simulator::Simulator(const std::vector<std::string> &arguments, const std::string &program)
{
    startTool(process_, program, arguments);
    greeting_ = process_.waitForFirstLine(kStartMs);
    std::smatch match;
    if (std::regex_search(greeting_, match, std::regex("listening on (\\S+:[0-9]+)")))
        device_ = match[1];
}

SimulatorCounts Simulator::stop()
{
    SimulatorCounts counts;
    process_.signal(SIGTERM);
    if (!process_.waitForExit(kStopMs).ended)
        return counts;
    counts.err = process_.err();
    const std::string &err = counts.err;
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
        const std::string list = match[1];
        for (std::sregex_iterator it(list.begin(), list.end(), modeCount), end; it != end; ++it)
            counts.faultsByMode[(*it)[1]] = std::stol((*it)[2]);
    }
    return counts;
}

bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

int occurrences(const std::string &text, const std::string &part)
{
    int count = 0;
    if (part.empty())
        return count;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

} // namespace testsupport

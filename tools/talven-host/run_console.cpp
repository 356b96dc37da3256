// SPDX-License-Identifier: MIT
#include "talven-host/run_console.h"

#include "platform/platform.h"
#include "talven-host/run_report.h"

#include <cstdio>

namespace talven_host {

namespace {

// Keeps one status line on standard error from mixing with messages and scan lines. progress and
// waiting draw that line without a newline and note it in statusShown, and clearStatus wipes it
// before other text is printed. Both share the sinceStatus timer, so together they redraw at most
// every 200 ms.
constexpr int kStatusEveryMs = 200;
constexpr int kAnnounceAfterMs = 1000;

std::string seconds(int ms)
{
    // Cuts to tenths without rounding: 1250 ms gives 1250 / 1000 = 1 and 250 / 100 = 2, so "1.2
    // s", and 1999 ms gives "1.9 s".
    return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100) + " s";
}

} // namespace

RunConsole::RunConsole(bool perScanLines, bool progress)
    : perScanLines(perScanLines), terminal(platform::isTerminal(stderr))
{
    // On one terminal, the progress line and the scan lines would overwrite
    // each other.
    showProgress = progress && terminal && (!perScanLines || !platform::isTerminal(stdout));
    sinceStatus.start();
    sinceStart.start();
}

void RunConsole::clearStatus()
{
    if (statusShown)
        std::fputs("\r\033[K", stderr);
    statusShown = false;
}

void RunConsole::complain(const std::string &message)
{
    clearStatus();
    std::fprintf(stderr, "talven-host: %s\n", message.c_str());
}

bool RunConsole::scanLine(int scanNumber, const host_run::ExchangeResult &result)
{
    // Comes before the early return, so that a scan allows the next announcement with --quiet too.
    waitAnnounced = false;
    if (!perScanLines)
        return true;
    clearStatus();
    const std::string line = talven_host::scanLine(scanNumber, result);
    // Flushed line by line, so that a write error shows at this scan and not at exit.
    return std::fputs(line.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
}

void RunConsole::progress(const host_run::RunStats &stats, int scansWanted)
{
    if (!showProgress || sinceStatus.elapsed() < kStatusEveryMs)
        return;
    sinceStatus.restart();
    const double elapsed = static_cast<double>(sinceStart.nsecsElapsed()) / 1e9;
    std::fputs(progressLine(stats, scansWanted, elapsed).c_str(), stderr);
    statusShown = true;
}

void RunConsole::waiting(const std::string &what, int waitedMs, int timeoutMs)
{
    const std::string text =
        "waiting " + seconds(waitedMs) + " of " + seconds(timeoutMs) + " for " + what;
    if (terminal) {
        if (sinceStatus.elapsed() < kStatusEveryMs)
            return;
        sinceStatus.restart();
        // The erase comes after the text and removes what is left of a longer line before it.
        std::fprintf(stderr, "\r%s\033[K", text.c_str());
        statusShown = true;
    } else if (!waitAnnounced && waitedMs >= kAnnounceAfterMs) {
        waitAnnounced = true;
        std::fprintf(stderr, "talven-host: %s\n", text.c_str());
    }
}

} // namespace talven_host

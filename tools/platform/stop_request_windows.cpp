// SPDX-License-Identifier: MIT
#include "platform/stop_request.h"

#include <windows.h>

#include <condition_variable>
#include <mutex>

namespace platform {

namespace {

std::atomic<bool> stopFlag{false};
std::atomic<int> stopExit{0};
std::mutex stopMutex;
std::condition_variable stopAsked;

// Runs on a thread of its own that Windows starts for the event. Ctrl-C is
// SIGINT's, the others SIGTERM's: the exit codes of Linux.
BOOL WINAPI onConsoleEvent(DWORD event)
{
    int none = 0;
    if (!stopExit.compare_exchange_strong(none, event == CTRL_C_EVENT ? 130 : 143))
        return FALSE; // the second one: the default, ending the process
    {
        std::lock_guard<std::mutex> lock(stopMutex);
        stopFlag = true;
    }
    stopAsked.notify_all();
    return TRUE;
}

} // namespace

void catchStopSignals() { ::SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

const std::atomic<bool> &stopRequested() { return stopFlag; }

StopSignal waitForStopRequest()
{
    std::unique_lock<std::mutex> lock(stopMutex);
    stopAsked.wait(lock, [] { return stopFlag.load(); });
    return stopExit == 130 ? StopSignal::Interrupt : StopSignal::Terminate;
}

int stopExitCode() { return stopExit; }

} // namespace platform

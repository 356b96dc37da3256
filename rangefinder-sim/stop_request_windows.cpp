/*
 * Turns Windows console events into one stop request: the handler records the first event's kind
 * and sets the flag under a mutex, then wakes waitForStopRequest.
 */
#include "rangefinder-sim/stop_request.h"

#include <windows.h>

#include <condition_variable>
#include <mutex>

namespace sim {

namespace {

std::mutex stopMutex;
std::condition_variable stopAsked;
std::atomic<bool> stopFlag{false};
StopRequest request = StopRequest::Terminate;

// Runs on a thread of its own that Windows starts for the event.
BOOL WINAPI onConsoleEvent(DWORD event)
{
    {
        std::lock_guard<std::mutex> lock(stopMutex);
        // A later event must not change the kind already recorded.
        if (!stopFlag)
            request = event == CTRL_C_EVENT ? StopRequest::Interrupt : StopRequest::Terminate;
        stopFlag = true;
    }
    stopAsked.notify_all();
    return TRUE;
}

} // namespace

void holdStopRequests() { ::SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

const std::atomic<bool> &stopRequested() { return stopFlag; }

StopRequest waitForStopRequest()
{
    std::unique_lock<std::mutex> lock(stopMutex);
    // The condition is tested before sleeping, so an earlier event isn't missed.
    stopAsked.wait(lock, [] { return stopFlag.load(); });
    return request;
}

} // namespace sim

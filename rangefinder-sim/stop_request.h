// How rangefinder-sim learns that it is to stop: SIGINT or SIGTERM on
// POSIX (stop_request_posix.cpp), Ctrl-C, Ctrl-Break or closing the console
// on Windows (stop_request_windows.cpp).
#ifndef TALVEN_SIM_STOP_REQUEST_H
#define TALVEN_SIM_STOP_REQUEST_H

#include <atomic>

namespace sim {

enum class StopRequest {
    Interrupt,
    Terminate,
};

// Before any thread starts. From then on the first stop request sets
// stopRequested() instead of ending the process (later ones are ignored),
// which ends the reading of a capture at once. Also keeps a closed
// connection from ending the process.
void holdStopRequests();

const std::atomic<bool> &stopRequested();

// Waits for the stop, or returns at once if it came already: Interrupt for
// SIGINT or Ctrl-C, Terminate otherwise.
StopRequest waitForStopRequest();

} // namespace sim

#endif

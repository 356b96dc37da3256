// SPDX-License-Identifier: MIT
// How talven-host and rangefinder-sim learn that they are to stop: SIGINT
// and SIGTERM on POSIX (stop_request_posix.cpp); on Windows Ctrl-C, which
// counts as SIGINT, and Ctrl-Break or closing the console, which count as
// SIGTERM (stop_request_windows.cpp).
#ifndef TALVEN_PLATFORM_STOP_REQUEST_H
#define TALVEN_PLATFORM_STOP_REQUEST_H

#include <atomic>

namespace platform {

enum class StopSignal {
    Interrupt, // SIGINT, Ctrl-C
    Terminate, // SIGTERM, Ctrl-Break, closing the console
};

// Before any thread starts. From then on the first stop signal sets
// stopRequested() instead of ending the process, and ends waits that
// watch it at once; the second one ends the process. Writes to a closed
// pipe or connection fail instead of ending the process.
void catchStopSignals();

const std::atomic<bool> &stopRequested();

// Waits until the first stop signal has come, and says which it was.
StopSignal waitForStopRequest();

// The exit code for the stop asked for: 128 + the signal's number (on
// Windows 130 for Ctrl-C, 143 for the others, as on Linux); 0 before one.
int stopExitCode();

} // namespace platform

#endif

// How rangefinder-sim learns that it is to stop: SIGINT or SIGTERM on
// POSIX (stop_request_posix.cpp), Ctrl-C, Ctrl-Break or closing the console
// on Windows (stop_request_windows.cpp). Taken by the main thread only.
#ifndef TALVEN_SIM_STOP_REQUEST_H
#define TALVEN_SIM_STOP_REQUEST_H

namespace sim {

enum class StopRequest {
    Interrupt,
    Terminate,
};

// Before any thread starts, so that every thread leaves the stop to the
// main thread. Also keeps a closed connection from ending the process.
void holdStopRequests();

// Waits for the stop: Interrupt for SIGINT or Ctrl-C, Terminate otherwise.
StopRequest waitForStopRequest();

} // namespace sim

#endif

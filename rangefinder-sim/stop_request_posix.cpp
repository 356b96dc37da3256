#include "rangefinder-sim/stop_request.h"

#include <pthread.h>
#include <signal.h>

namespace sim {

namespace {

sigset_t stopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

} // namespace

// The signals are taken by sigwait, never by a handler: blocked before any
// thread starts, every thread inherits the mask.
void holdStopRequests()
{
    const sigset_t signals = stopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

StopRequest waitForStopRequest()
{
    const sigset_t signals = stopSignals();
    int number = 0;
    while (sigwait(&signals, &number) != 0) {}
    return number == SIGINT ? StopRequest::Interrupt : StopRequest::Terminate;
}

} // namespace sim

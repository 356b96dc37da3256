#include "rangefinder-sim/stop_request.h"

#include <cerrno>
#include <csignal>
#include <semaphore.h>

namespace sim {

namespace {

std::atomic<bool> stopFlag{false};
std::atomic<int> stopSignal{0};
// The one wake-up a signal handler may give (sem_post is async-signal-safe).
sem_t stopPosted;

void onStopSignal(int number)
{
    const int savedErrno = errno;
    int none = 0;
    if (stopSignal.compare_exchange_strong(none, number)) {
        stopFlag = true;
        ::sem_post(&stopPosted);
    }
    errno = savedErrno;
}

} // namespace

void holdStopRequests()
{
    ::sem_init(&stopPosted, 0, 0);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    // No SA_RESTART: a read of a capture that waits for data gives up at once.
    action.sa_flags = 0;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

const std::atomic<bool> &stopRequested() { return stopFlag; }

StopRequest waitForStopRequest()
{
    // A signal handled on this thread interrupts the wait (EINTR).
    while (!stopFlag)
        ::sem_wait(&stopPosted);
    return stopSignal == SIGINT ? StopRequest::Interrupt : StopRequest::Terminate;
}

} // namespace sim

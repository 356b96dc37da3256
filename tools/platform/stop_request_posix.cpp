// SPDX-License-Identifier: MIT
#include "platform/stop_request.h"

#include <cerrno>
#include <csignal>
#include <semaphore.h>

namespace platform {

namespace {

std::atomic<bool> stopFlag{false};
std::atomic<int> stopSignalNumber{0};
// The one wake-up a signal handler may give (sem_post is async-signal-safe).
sem_t stopPosted;

void onStopSignal(int number)
{
    const int savedErrno = errno;
    int none = 0;
    if (!stopSignalNumber.compare_exchange_strong(none, number)) {
        // The second one: what it would have done without the handler.
        std::signal(number, SIG_DFL);
        std::raise(number);
    } else {
        stopFlag = true;
        ::sem_post(&stopPosted);
    }
    errno = savedErrno;
}

} // namespace

void catchStopSignals()
{
    ::sem_init(&stopPosted, 0, 0);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    // No SA_RESTART: a blocking open or write of a FIFO gives up at once.
    action.sa_flags = 0;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

const std::atomic<bool> &stopRequested() { return stopFlag; }

StopSignal waitForStopRequest()
{
    // A signal handled on this thread interrupts the wait (EINTR).
    while (!stopFlag)
        ::sem_wait(&stopPosted);
    return stopSignalNumber == SIGINT ? StopSignal::Interrupt : StopSignal::Terminate;
}

int stopExitCode()
{
    const int number = stopSignalNumber;
    return number ? 128 + number : 0;
}

} // namespace platform

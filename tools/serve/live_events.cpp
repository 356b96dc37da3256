// SPDX-License-Identifier: MIT
#include "serve/live_events.h"

namespace serve {

// The order decides when several flags are set: a fatal failure outranks an interruption, which
// outranks an output's refusal to go on.
std::string loopEnding(const host_run::LoopOutcome &outcome)
{
    if (outcome.fatal)
        return "gave up: " + outcome.fatal.message;
    if (outcome.interrupted)
        return "stopped";
    return outcome.ended ? "an output could not be written" : "all scans taken";
}

// Each handler updates the board first and then calls its own copy of the old events. The board is
// held by reference and must outlive the result.
host_run::LoopEvents feeding(const host_run::LoopEvents &events, LiveBoard &board)
{
    host_run::LoopEvents fed = events;
    fed.scanTaken = [events, &board](int scanNumber, const host_run::ExchangeResult &result) {
        board.scanTaken(scanNumber, result);
        // Called without a check, so scanTaken and exchangeFailed must be set; waiting and ended
        // may be empty.
        return events.scanTaken(scanNumber, result);
    };
    fed.exchangeFailed = [events, &board](const host_run::Failure &failure, int consecutive) {
        board.exchangeFailed(failure);
        events.exchangeFailed(failure, consecutive);
    };
    fed.waiting = [events, &board](const std::string &what, int waitedMs, int limitMs) {
        board.waiting(what, waitedMs, limitMs);
        if (events.waiting)
            events.waiting(what, waitedMs, limitMs);
    };
    fed.ended = [events, &board](const host_run::LoopOutcome &outcome) {
        board.loopEnded(loopEnding(outcome), outcome.elapsedSeconds);
        if (events.ended)
            events.ended(outcome);
    };
    return fed;
}

} // namespace serve

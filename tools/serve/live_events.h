// SPDX-License-Identifier: MIT
// The polling loop's events, told to a LiveBoard as well as to whoever
// heard them before.
#ifndef TALVEN_SERVE_LIVE_EVENTS_H
#define TALVEN_SERVE_LIVE_EVENTS_H

#include "host_run/scan_loop.h"
#include "serve/live_board.h"

#include <string>

namespace serve {

host_run::LoopEvents feeding(const host_run::LoopEvents &events, LiveBoard &board);

// How a loop came to its end, in a few words: "all scans taken".
std::string loopEnding(const host_run::LoopOutcome &outcome);

} // namespace serve

#endif

// SPDX-License-Identifier: MIT
// Where a replay takes the range finder's recorded side from: the next
// recorded conversation for each connection accepted, and the next
// recorded exchange for each request on it. A script held in memory
// (ReplayCursor) or a capture read as the replay goes are both sources.
#ifndef TALVEN_SIM_REPLAY_SOURCE_H
#define TALVEN_SIM_REPLAY_SOURCE_H

#include "replay/replay_script.h"

#include <cstddef>

namespace replay {

class ReplaySource {
public:
    virtual ~ReplaySource() = default;

    struct Opening {
        bool ended = false; // the recording is used up (ReplayEnd::Stop)
        bool refused = false;
        std::size_t conversation = 0;
    };
    // For a connection just accepted.
    virtual Opening open() = 0;

    // The exchange for the next request on the connection that holds
    // `*conversation`; false once the recording is used up or stop() was
    // called. A connection that outlives its recorded conversation goes on
    // with the next one's exchanges: `*conversation` moves on.
    virtual bool nextExchange(std::size_t *conversation, ReplayExchange *exchange) = 0;

    // The connection that held `conversation` is gone.
    virtual void closed(std::size_t conversation) = 0;

    // Ends every wait of open() and nextExchange(); the server stops.
    virtual void stop() = 0;
};

} // namespace replay

#endif

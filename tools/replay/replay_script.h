// SPDX-License-Identifier: MIT
// What the simulator replays instead of its scene: the range finder's side
// of recorded connections, one after the other. Each accepted connection
// takes the next recorded one; each request line on it takes that
// connection's next recorded exchange and gets its reply, piece by piece.
// Every piece is due at most kMaxReplyDelay after its request.
#ifndef TALVEN_SIM_REPLAY_SCRIPT_H
#define TALVEN_SIM_REPLAY_SCRIPT_H

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace replay {

constexpr std::chrono::hours kMaxReplyDelay{24};

struct ReplayPiece {
    std::chrono::microseconds after{0}; // from the request's arrival
    std::string bytes;
};

enum class ReplayPacing { Recorded, Unpaced };
enum class ReplayEnd { Stop, Loop };

// How a recorded exchange ended on the device's side.
enum class ReplayEnding { StayOpen, Close, Reset };

struct ReplayExchange {
    std::string request;            // the line the host sent, as recorded
    std::vector<ReplayPiece> reply; // empty: the request got no answer
    ReplayEnding ending = ReplayEnding::StayOpen;
};

struct ReplayConversation {
    bool refused = false; // the device turned the connection away
    std::vector<ReplayExchange> exchanges;
};

struct ReplayScript {
    std::vector<ReplayConversation> conversations;
};

} // namespace replay

#endif

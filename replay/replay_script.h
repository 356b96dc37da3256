// What the simulator replays instead of its scene: the range finder's side
// of recorded connections, one after the other. Each accepted connection
// takes the next recorded one; each request line on it takes that
// connection's next recorded exchange and gets its reply, piece by piece.
#ifndef TALVEN_SIM_REPLAY_SCRIPT_H
#define TALVEN_SIM_REPLAY_SCRIPT_H

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

struct ReplayPiece {
    std::chrono::microseconds after{0}; // from the request's arrival
    std::string bytes;
};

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

enum class ReplayPacing { Recorded, Unpaced };
enum class ReplayEnd { Stop, Loop };

// Which recorded conversation and exchange come next, shared by every
// connection of a server. A connection that outlives its recorded
// conversation goes on with the next one's exchanges.
class ReplayCursor {
public:
    ReplayCursor(std::shared_ptr<const ReplayScript> script, ReplayEnd end);

    struct Opening {
        bool ended = false; // the script is used up (ReplayEnd::Stop)
        bool refused = false;
        std::size_t conversation = 0;
    };
    // For a connection just accepted.
    Opening open();

    // The exchange for the next request on the connection that opened
    // `*conversation`; null once the script is used up. Moves
    // `*conversation` on when that conversation has no exchange left.
    const ReplayExchange *nextExchange(std::size_t *conversation);

private:
    bool wrap(std::size_t *index); // false: used up

    const std::shared_ptr<const ReplayScript> script;
    const ReplayEnd end;
    std::mutex mutex;
    std::size_t nextConversation = 0;
    std::vector<std::size_t> exchangesTaken; // per conversation
};

} // namespace sim

#endif

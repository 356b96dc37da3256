// SPDX-License-Identifier: MIT
// A replay script held in memory as a replay source: which recorded
// conversation and exchange come next, shared by every connection of a
// server.
#ifndef TALVEN_SIM_REPLAY_CURSOR_H
#define TALVEN_SIM_REPLAY_CURSOR_H

#include "replay/replay_source.h"

#include <memory>
#include <mutex>
#include <vector>

namespace replay {

class ReplayCursor : public ReplaySource {
public:
    ReplayCursor(std::shared_ptr<const ReplayScript> script, ReplayEnd end);

    Opening open() override;
    bool nextExchange(std::size_t *conversation, ReplayExchange *exchange) override;
    void closed(std::size_t) override {}
    void stop() override {}

private:
    bool wrap(std::size_t *index); // false: used up

    const std::shared_ptr<const ReplayScript> script;
    const ReplayEnd end;
    std::mutex mutex;
    std::size_t nextConversation = 0;
    std::vector<std::size_t> exchangesTaken; // per conversation
};

} // namespace replay

#endif

// SPDX-License-Identifier: MIT
#include "replay/replay_cursor.h"

namespace replay {

// The parameter has been moved from by the time the counts are sized, hence this->script. That
// relies on the header declaring `script` before `exchangesTaken`. The script must not be null.
ReplayCursor::ReplayCursor(std::shared_ptr<const ReplayScript> script, ReplayEnd end)
    : script(std::move(script)), end(end), exchangesTaken(this->script->conversations.size(), 0)
{
}

// Call with the mutex held. An index past the end either ends the replay or, with Loop, starts a
// new pass.
bool ReplayCursor::wrap(std::size_t *index)
{
    if (*index < script->conversations.size())
        return true;
    if (end == ReplayEnd::Stop || script->conversations.empty())
        return false;
    *index = 0;
    // The new pass is for all connections at once: each conversation's exchanges become available
    // again.
    nextConversation = 0;
    exchangesTaken.assign(exchangesTaken.size(), 0);
    return true;
}

// A refused conversation is used up by its turn as well.
ReplayCursor::Opening ReplayCursor::open()
{
    std::lock_guard<std::mutex> lock(mutex);
    Opening opening;
    std::size_t index = nextConversation;
    if (!wrap(&index)) {
        opening.ended = true;
        return opening;
    }
    nextConversation = index + 1;
    opening.conversation = index;
    opening.refused = script->conversations[index].refused;
    return opening;
}

// Updates the caller's conversation only on success.
bool ReplayCursor::nextExchange(std::size_t *conversation, ReplayExchange *exchange)
{
    std::lock_guard<std::mutex> lock(mutex);
    std::size_t index = *conversation;
    // Each conversation at most once per pass, so that a script without
    // exchanges ends instead of spinning.
    for (std::size_t looked = 0; looked <= script->conversations.size(); ++looked) {
        if (!wrap(&index))
            return false;
        const ReplayConversation &recorded = script->conversations[index];
        if (!recorded.refused && exchangesTaken[index] < recorded.exchanges.size()) {
            *conversation = index;
            // Claims the conversation, so that open() does not hand it to a new connection.
            if (index >= nextConversation)
                nextConversation = index + 1;
            *exchange = recorded.exchanges[exchangesTaken[index]++];
            return true;
        }
        // Skips conversations already handed out: from 0 with nextConversation at 3, it goes on
        // with 3.
        index = index + 1 > nextConversation ? index + 1 : nextConversation;
    }
    return false;
}

} // namespace replay

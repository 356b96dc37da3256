// SPDX-License-Identifier: MIT
#include "talven-trace/trace_analysis.h"

#include <fmt/format.h>

#include <algorithm>

namespace talven_trace {

using namespace tracefile;

// Judges a trace's records, fed one at a time in trace order, in two separate ways. The tracker
// holds one exchange at a time: a ComCommunication that did not throw opens it, and a DataCom, the
// next poll or the unload ends it. finish() must follow the last record, or an exchange still
// unanswered is not handed on. The order check tests each record against the state left by those
// before it, and keeps short queues of recent polls and DataComs to find overlaps between threads.
void ExchangeTracker::add(const Record &record)
{
    switch (record.kind) {
    case kComCommunication:
    case kIdlePolls:
        // Each poll drops the frame before it: an exchange not replied to is over.
        if (current_ && !current_->reply)
            end(ExchangeEnd::GivenUp);
        current_.reset();
        if (record.kind == kComCommunication && !record.has(kFlagThrew))
            current_ = Exchange{record, std::nullopt, ExchangeEnd::Open};
        return;
    case kDataCom:
        if (current_ && !current_->reply && record.has(kFlagOutstanding)) {
            // The answered exchange stays in current_ until the next poll or the unload, so a
            // second DataCom fails the test above and done_ is not called twice.
            current_->reply = record;
            end(ExchangeEnd::Replied);
        }
        return;
    case kUnload:
        if (current_ && !current_->reply)
            end(ExchangeEnd::GivenUp);
        current_.reset();
        return;
    default: return;
    }
}

void ExchangeTracker::finish()
{
    if (current_ && !current_->reply)
        end(ExchangeEnd::Open);
    current_.reset();
}

void ExchangeTracker::end(ExchangeEnd how)
{
    current_->end = how;
    done_(*current_);
}

namespace {

// Enough for the polls that one DataCom overlaps, and the DataComs of a
// few threads.
constexpr std::size_t kRecentPolls = 256;
constexpr std::size_t kRecentDataComs = 16;

bool isSetting(uint16_t kind)
{
    return kind == kSetComInfo || kind == kFlashLocalRegister || kind == kRegistCallBackFuncIntf;
}

bool isPoll(uint16_t kind) { return kind == kComCommunication || kind == kIdlePolls; }

template <typename T> void keep(std::deque<T> *recent, const T &item, std::size_t most)
{
    recent->push_back(item);
    if (recent->size() > most)
        recent->pop_front();
}

// When a poll of `poll` began inside `dataCom`, if one did: a run of idle
// polls that began before it shows its last poll there, if any.
std::optional<uint64_t> pollDuring(const CallOrder::Recent &poll, const CallOrder::Recent &dataCom)
{
    if (poll.thread == dataCom.thread)
        return std::nullopt;
    // Both bounds are exclusive. For a DataCom from 1000 to 1400 µs, a run of idle polls from 900
    // to 1200 gives 1200; a run from 900 to 1500 has neither end inside and gives nothing.
    for (const uint64_t at : {poll.beganUs, poll.lastUs})
        if (at > dataCom.beganUs && at < dataCom.lastUs)
            return at;
    return std::nullopt;
}

std::string overlapText(const CallOrder::Recent &dataCom, uint64_t pollUs)
{
    return fmt::format("ComCommunication while DataCom ran on thread {} (from {} µs before)",
                       dataCom.thread, pollUs - dataCom.beganUs);
}

} // namespace

CallOrder::CallOrder(std::optional<Record> flashSlot) : flashSlot_(std::move(flashSlot)) {}

void CallOrder::add(const Record &record)
{
    if (!firstSeen_) {
        firstSeen_ = true;
        // A slot at position 64 counts when the first record read is at 4096. pollingSinceUs_ then
        // becomes 0, so a setting at any time above 0 is a break.
        flashed_ = flashSlot_ && flashSlot_->position < record.position;
        // A ring that wrapped began inside the polling loop.
        if (flashed_)
            pollingSinceUs_ = 0;
    }
    // Must come before the switch below: the unload test uses >=, so an unload that had already
    // set unloadedUs_ would be judged as coming after itself.
    if (std::optional<std::string> what = breakOf(record))
        noteBreak(record.timeUs, record.thread, std::move(*what));
    judgeOverlaps(record);
    switch (record.kind) {
    case kFlashLocalRegister: flashed_ = true; break;
    case kComCommunication:
    case kIdlePolls:
        // Records come as calls return, so a later one may have begun earlier: polls begun at 500
        // and then 480 leave 480.
        pollingSinceUs_ = std::min(pollingSinceUs_.value_or(record.timeUs), record.timeUs);
        break;
    case kUnload: unloadedUs_ = record.timeUs; break;
    default: break;
    }
}

std::optional<std::string> CallOrder::breakOf(const Record &record) const
{
    // The first rule that matches names the break, so a record gets at most one here. A call that
    // began before the unload and returned after it passes this test.
    if (unloadedUs_ && record.timeUs >= *unloadedUs_)
        return fmt::format("{} after the unload", kindName(record.kind));
    if (isSetting(record.kind) && pollingSinceUs_ && record.timeUs > *pollingSinceUs_)
        return fmt::format("{} after the polling loop began", kindName(record.kind));
    if (isPoll(record.kind) && !flashed_)
        return std::string("ComCommunication before FlashLocalRegister");
    if (record.kind == kDataCom && !record.has(kFlagOutstanding))
        return std::string("DataCom with no frame outstanding");
    return std::nullopt;
}

// A poll that began inside a DataCom of another thread: found when the
// later of the two records comes, the poll's most often (it returns
// first).
void CallOrder::judgeOverlaps(const Record &record)
{
    if (isPoll(record.kind)) {
        Recent poll{record.thread, record.timeUs,
                    record.kind == kIdlePolls ? record.idleLastTimeUs : record.timeUs};
        for (const Recent &dataCom : dataComs_)
            if (const std::optional<uint64_t> at = pollDuring(poll, dataCom);
                at && !poll.outOfOrder) {
                // The flag is kept with the poll in polls_, so a poll inside several DataComs is
                // counted once.
                poll.outOfOrder = true;
                noteBreak(*at, poll.thread, overlapText(dataCom, *at));
            }
        keep(&polls_, poll, kRecentPolls);
    } else if (record.kind == kDataCom) {
        // The duration is rounded up to whole microseconds: a call begun at 1000 that took 1500 ns
        // ends at 1002.
        const Recent dataCom{record.thread, record.timeUs,
                             record.timeUs + (record.durationNs + 999) / 1000};
        for (Recent &poll : polls_)
            if (const std::optional<uint64_t> at = pollDuring(poll, dataCom);
                at && !poll.outOfOrder) {
                poll.outOfOrder = true;
                noteBreak(*at, poll.thread, overlapText(dataCom, *at));
            }
        keep(&dataComs_, dataCom, kRecentDataComs);
    }
}

void CallOrder::noteBreak(uint64_t timeUs, uint32_t thread, std::string what)
{
    ++breaks_;
    // On equal times the break noted first stays.
    if (!first_ || timeUs < first_->timeUs)
        first_ = OrderBreak{timeUs, thread, std::move(what)};
}

} // namespace talven_trace

// SPDX-License-Identifier: MIT
#include "talven-trace/trace_analysis.h"

#include <fmt/format.h>

namespace talven_trace {

using namespace tracefile;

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

uint64_t dataComEndUs(const Record &dataCom) { return dataCom.timeUs + dataCom.durationNs / 1000; }

bool isSetting(uint16_t kind)
{
    return kind == kSetComInfo || kind == kFlashLocalRegister || kind == kRegistCallBackFuncIntf;
}

// Whether a poll began while a DataCom of another thread ran.
bool overlaps(const Record &poll, const Record &dataCom)
{
    return poll.thread != dataCom.thread && poll.timeUs > dataCom.timeUs &&
           poll.timeUs < dataComEndUs(dataCom);
}

} // namespace

CallOrder::CallOrder(std::optional<Record> flashSlot) : flashSlot_(std::move(flashSlot)) {}

void CallOrder::add(const Record &record)
{
    if (!firstSeen_) {
        firstSeen_ = true;
        flashed_ = flashSlot_ && flashSlot_->position < record.position;
        // A ring that wrapped began inside the polling loop.
        polling_ = flashed_;
    }
    if (std::optional<std::string> what = breakOf(record)) {
        ++breaks_;
        if (!first_)
            first_ = OrderBreak{record, *what};
    }
    switch (record.kind) {
    case kFlashLocalRegister: flashed_ = true; break;
    case kComCommunication:
    case kIdlePolls:
        polling_ = true;
        lastPoll_ = record;
        break;
    case kDataCom: lastDataCom_ = record; break;
    case kUnload: unloaded_ = true; break;
    default: break;
    }
}

std::optional<std::string> CallOrder::breakOf(const Record &record)
{
    if (unloaded_)
        return fmt::format("{} after the unload", kindName(record.kind));
    if (isSetting(record.kind) && polling_)
        return fmt::format("{} after the polling loop began", kindName(record.kind));
    if (record.kind == kComCommunication || record.kind == kIdlePolls)
        return pollBreak(record);
    if (record.kind == kDataCom)
        return dataComBreak(record);
    return std::nullopt;
}

std::optional<std::string> CallOrder::pollBreak(const Record &record) const
{
    if (!flashed_)
        return std::string("ComCommunication before FlashLocalRegister");
    if (lastDataCom_ && overlaps(record, *lastDataCom_))
        return fmt::format("ComCommunication while a DataCom ran on thread {}",
                           lastDataCom_->thread);
    return std::nullopt;
}

std::optional<std::string> CallOrder::dataComBreak(const Record &record) const
{
    if (!record.has(kFlagOutstanding))
        return std::string("DataCom with no frame outstanding");
    // The poll's record may come before that of a DataCom it overlapped.
    if (lastPoll_ && overlaps(*lastPoll_, record))
        return fmt::format("DataCom while ComCommunication ran on thread {}", lastPoll_->thread);
    return std::nullopt;
}

} // namespace talven_trace

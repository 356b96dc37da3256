// SPDX-License-Identifier: MIT
// What the records of a trace, taken in order, say of the host's calls: its
// exchanges (a frame offered by ComCommunication, then the DataCom that
// took its reply, or none when the host gave up or the trace ended
// meanwhile), and its calls against the order the integration guide
// documents (the settings, FlashLocalRegister at least, before the first
// poll and none once the polling loop runs; DataCom over a frame
// outstanding; ComCommunication never while a DataCom runs on another
// thread; nothing after the unload).
#ifndef TALVEN_TRACE_TOOL_TRACE_ANALYSIS_H
#define TALVEN_TRACE_TOOL_TRACE_ANALYSIS_H

#include "tracefile/trace_reader.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace talven_trace {

enum class ExchangeEnd {
    Replied, // a DataCom took the reply
    GivenUp, // the next ComCommunication, or the unload, came with no DataCom
    Open,    // the trace ends with it: the host was still at it, or died
};

struct Exchange {
    tracefile::Record frame;                // the ComCommunication that offered it
    std::optional<tracefile::Record> reply; // its first DataCom
    ExchangeEnd end = ExchangeEnd::Open;

    // A reply read that is shorter than the frame asked for.
    bool shortReply() const
    {
        return reply && reply->replySize >= 0 && reply->replySize < frame.replyLength;
    }
};

class ExchangeTracker {
public:
    using Done = std::function<void(const Exchange &)>;
    explicit ExchangeTracker(Done done) : done_(std::move(done)) {}

    void add(const tracefile::Record &record);
    void finish(); // the end of the records: an exchange left is Open

private:
    void end(ExchangeEnd how);

    Done done_;
    std::optional<Exchange> current_;
};

struct OrderBreak {
    uint64_t timeUs = 0; // when the call out of order began
    uint32_t thread = 0;
    std::string what; // "DataCom with no frame outstanding"
};

// Calls are recorded as they return; their order and overlaps are judged
// by when they began. Of the calls out of order, the first is the one
// that began first, whenever its record came.
class CallOrder {
public:
    // `flashSlot`: the header's latest FlashLocalRegister, which counts
    // when it is older than the records read (the ring wrapped past it).
    explicit CallOrder(std::optional<tracefile::Record> flashSlot);

    void add(const tracefile::Record &record);

    const std::optional<OrderBreak> &first() const { return first_; }
    uint64_t breaks() const { return breaks_; }

    // A recent call, as overlaps are judged: a poll (a frame offered, or a
    // run of idle polls from beganUs to lastUs) or a DataCom (to lastUs).
    struct Recent {
        uint32_t thread = 0;
        uint64_t beganUs = 0, lastUs = 0;
        bool outOfOrder = false;
    };

private:
    std::optional<std::string> breakOf(const tracefile::Record &record) const;
    void judgeOverlaps(const tracefile::Record &record);
    void noteBreak(uint64_t timeUs, uint32_t thread, std::string what);

    std::optional<tracefile::Record> flashSlot_;
    bool firstSeen_ = false;
    bool flashed_ = false;
    std::optional<uint64_t> pollingSinceUs_, unloadedUs_;
    std::deque<Recent> polls_, dataComs_;
    std::optional<OrderBreak> first_;
    uint64_t breaks_ = 0;
};

} // namespace talven_trace

#endif

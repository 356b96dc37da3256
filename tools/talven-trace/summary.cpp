// SPDX-License-Identifier: MIT
#include "talven-trace/commands.h"
#include "talven-trace/options.h"
#include "talven-trace/record_text.h"
#include "talven-trace/trace_analysis.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <vector>

namespace talven_trace {

using namespace tracefile;

namespace {

// Builds a one-page summary of a trace in a single pass. summarise feeds the records to
// TraceSummary::add, which counts them by kind and thread, notes gaps in time and passes them to
// the exchange tracker and the call order check. The tracker reports exchanges back through
// noteExchange. After the last record, text() closes what the tracker still holds and joins the
// sections, which only format the collected state and the reader's header and statistics. This
// bound limits the gaps that are listed, not those counted.
constexpr std::size_t kGapsListed = 10;
constexpr std::size_t kThreadsKept = 64;

// 1234567 microseconds become "1.235 s".
std::string secondsText(uint64_t us) { return fmt::format("{:.3f} s", us / 1e6); }

// What is kept of the records is bounded (a few records, the first gaps,
// the first threads), whatever the trace.
class TraceSummary {
public:
    TraceSummary(const TraceInput &input, uint64_t gapUs);

    void add(const tracefile::Record &record);
    // After the last record: the page.
    std::string text();

private:
    struct Thread {
        uint64_t calls = 0;
        // One bit per kind in 32 bits, so kinds must stay below 32.
        uint32_t kinds = 0; // a bit per kind it called, 1 << kind
    };
    struct Gap {
        uint64_t fromUs, toUs;
    };

    void noteExchange(const Exchange &exchange);
    void noteActivity(const tracefile::Record &record);
    std::string headText() const;
    std::string callsText() const;
    std::string exchangesText() const;
    std::string gapsText() const;
    std::string threadsText() const;
    std::string orderText() const;

    const TraceInput &input_;
    uint64_t gapUs_;
    // Indexed by the record's kind as it stands, so a kind above kLastKind must not reach add.
    std::array<uint64_t, tracefile::kLastKind + 1> records_{};
    // Polls, not records: one idle record adds its whole count.
    uint64_t idlePolls_ = 0;
    ExchangeTracker exchanges_;
    CallOrder order_;
    uint64_t replied_ = 0, givenUp_ = 0, open_ = 0, shortReplies_ = 0;
    std::optional<Exchange> firstShort_, lastGivenUp_;
    std::optional<uint64_t> firstExchangeUs_, lastReplyUs_;
    std::optional<uint64_t> firstUs_, lastUs_;
    // Holds the first kGapsListed gaps, while gapCount_ goes on counting past them.
    std::vector<Gap> gaps_;
    uint64_t gapCount_ = 0;
    // Ordered by thread id, which is the order on the page.
    std::map<uint32_t, Thread> threads_;
    // Counts records of the threads that found no place, not the threads themselves.
    uint64_t threadsNotKept_ = 0;
    bool unloaded_ = false;
};

} // namespace

// The tracker's callback holds `this`, so a summary must not be copied or moved once made. The
// order check starts from the header's FlashLocalRegister slot, because that call's own record may
// have been written over.
TraceSummary::TraceSummary(const TraceInput &input, uint64_t gapUs)
    : input_(input), gapUs_(gapUs),
      exchanges_([this](const Exchange &exchange) { noteExchange(exchange); }),
      order_(input.reader().slot(kFlashLocalRegister))
{
}

void TraceSummary::add(const Record &record)
{
    ++records_[record.kind];
    if (record.kind == kIdlePolls)
        idlePolls_ += record.idleCount;
    if (record.kind == kUnload)
        unloaded_ = true;
    exchanges_.add(record);
    order_.add(record);
    noteActivity(record);
    auto thread = threads_.find(record.thread);
    // Once the table is full, a new thread is not entered, but threads already in it go on
    // counting.
    if (thread == threads_.end() && threads_.size() < kThreadsKept)
        thread = threads_.emplace(record.thread, Thread{}).first;
    if (thread == threads_.end()) {
        ++threadsNotKept_;
        return;
    }
    ++thread->second.calls;
    thread->second.kinds |= 1u << record.kind;
}

void TraceSummary::noteActivity(const Record &record)
{
    if (!record.kind || record.kind == kLoad)
        return; // the load is when the file began, not a call
    // An idle record spans the time from its first poll to its last; without its end, a long quiet
    // run of polls would look like a gap.
    const uint64_t endUs = record.kind == kIdlePolls ? record.idleLastTimeUs : record.timeUs;
    // Adding to the earlier time avoids an unsigned difference that would wrap when a record is
    // older than the last one. With a limit of 1 s and the last call at 5 s, a call at exactly 6 s
    // is no gap and one a microsecond later is.
    if (lastUs_ && record.timeUs > *lastUs_ + gapUs_) {
        ++gapCount_;
        if (gaps_.size() < kGapsListed)
            gaps_.push_back({*lastUs_, record.timeUs});
    }
    if (!firstUs_)
        firstUs_ = record.timeUs;
    // Never moves back, so a record with an earlier time cannot make a gap out of time already
    // covered.
    lastUs_ = std::max(lastUs_.value_or(0), std::max(endUs, record.timeUs));
}

void TraceSummary::noteExchange(const Exchange &exchange)
{
    if (!firstExchangeUs_)
        firstExchangeUs_ = exchange.frame.timeUs;
    switch (exchange.end) {
    case ExchangeEnd::Replied:
        ++replied_;
        // Only a replied exchange is sure to hold a reply, so it is read in this case alone.
        lastReplyUs_ = exchange.reply->timeUs;
        break;
    case ExchangeEnd::GivenUp:
        ++givenUp_;
        lastGivenUp_ = exchange;
        break;
    case ExchangeEnd::Open: ++open_; break;
    }
    // The count goes up for each short reply, but the exchange is kept only when the count was 0.
    // exchangesText later reads its reply without a test.
    if (exchange.shortReply() && !shortReplies_++)
        firstShort_ = exchange;
}

std::string TraceSummary::text()
{
    // Must come before the sections: it may report a last exchange to noteExchange, which changes
    // the counts that exchangesText prints. The sections change nothing, so the order in which the
    // sum evaluates them does not matter.
    exchanges_.finish();
    return headText() + callsText() + exchangesText() + gapsText() + threadsText() + orderText() +
           (unloaded_ ? "end: the library was unloaded\n"
                      : "end: no unload: the host was still running, or ended without "
                        "unloading it\n");
}

std::string TraceSummary::headText() const
{
    const TraceHeader &h = input_.reader().header();
    const ReadStats &s = input_.reader().stats();
    std::string text = "trace " + input_.path() + "\n";
    if (const std::optional<Record> &load = input_.load())
        text +=
            fmt::format("  written by pid {}, {}, {}, loaded {}\n", load->pid, platformText(*load),
                        escapedText(load->libraryPath), wallTime(load->wallMicros));
    else
        text += "  the header's load record is damaged: times are from the monotonic clock\n";
    text += fmt::format("  ring of {} bytes, {} bytes written over the run; replies kept {}\n",
                        h.ringBytes, h.head, h.replyLengthsOnly ? "as lengths only" : "as bytes");
    const uint64_t origin = input_.originUs();
    text += fmt::format("  read: {} records", s.records);
    // firstUs_ and lastUs_ are set in the same call, so one test covers both.
    if (firstUs_)
        text += fmt::format(", calls from {} to {}", relativeTime(*firstUs_, origin),
                            relativeTime(*lastUs_, origin));
    text += "\n";
    if (s.overwrittenBytes)
        text += fmt::format("  {} bytes written over by later laps of the ring: the oldest calls "
                            "are gone (the header keeps the load and the latest settings)\n",
                            s.overwrittenBytes);
    if (h.cutShort())
        text += fmt::format("  {}: {} bytes of records are not in it\n", cutText(h), s.cutBytes);
    if (s.damagedBytes)
        text += fmt::format("  damaged: {} bytes in {} stretches (a host ended mid-call leaves "
                            "one at the end)\n",
                            s.damagedBytes, s.damagedRuns);
    if (h.lost)
        text += fmt::format("  calls not recorded (the trace could not keep up): {}\n", h.lost);
    return text;
}

// The first number is the header's counter for the run, the one in brackets what was read from the
// records. They part when the ring has wrapped or records are damaged.
std::string TraceSummary::callsText() const
{
    const TraceHeader &h = input_.reader().header();
    std::string text = "calls per entry point, over the run (in the records read):\n";
    // Relies on the entry points' kinds running without a break from the first name to
    // kConstructor.
    for (uint16_t kind = kAddListOnceReadVar; kind <= kConstructor; ++kind) {
        // Idle polls are ComCommunication calls stored in records of their own kind, so they are
        // added back. 3 frames and one idle record of 500 make 503.
        const uint64_t read = records_[kind] + (kind == kComCommunication ? idlePolls_ : 0);
        if (h.calls[kind] == 0 && read == 0)
            continue;
        text += fmt::format("  {:<24}{:>10} ({})\n", kindName(kind), h.calls[kind], read);
    }
    if (h.idlePolls || idlePolls_)
        text += fmt::format("  {:<24}{:>10} ({})\n", "of them idle polls", h.idlePolls, idlePolls_);
    return text;
}

std::string TraceSummary::exchangesText() const
{
    std::string text = fmt::format("exchanges: {} replied, {} given up (a ComCommunication with "
                                   "no DataCom after it), {} open at the end",
                                   replied_, givenUp_, open_);
    // The rate needs two replies and a span above zero, which keeps the division defined and the
    // unsigned difference from wrapping. The span runs from the first frame to the last reply: 101
    // replies over 50 s give 2.02 per second.
    if (replied_ > 1 && *lastReplyUs_ > *firstExchangeUs_)
        text += fmt::format("; {:.2f} replied per second over {}",
                            replied_ * 1e6 / double(*lastReplyUs_ - *firstExchangeUs_),
                            secondsText(*lastReplyUs_ - *firstExchangeUs_));
    text += "\n";
    const uint64_t origin = input_.originUs();
    if (shortReplies_)
        text += fmt::format("  replies shorter than asked: {}, the first at {} (thread {}): {} "
                            "bytes of {}\n",
                            shortReplies_, relativeTime(firstShort_->reply->timeUs, origin),
                            firstShort_->reply->thread, firstShort_->reply->replySize,
                            firstShort_->frame.replyLength);
    else
        text += "  replies shorter than asked: none\n";
    if (lastGivenUp_)
        text += fmt::format("  the last given up: its frame offered at {} (thread {})\n",
                            relativeTime(lastGivenUp_->frame.timeUs, origin),
                            lastGivenUp_->frame.thread);
    return text;
}

std::string TraceSummary::gapsText() const
{
    std::string text = fmt::format("gaps between calls longer than {}: ", secondsText(gapUs_));
    if (gapCount_ == 0)
        return text + "none\n";
    text += fmt::format("{}\n", gapCount_);
    for (const Gap &gap : gaps_)
        text += fmt::format("  {} to {} ({})\n", relativeTime(gap.fromUs, input_.originUs()),
                            relativeTime(gap.toUs, input_.originUs()),
                            secondsText(gap.toUs - gap.fromUs));
    // With 14 gaps, 10 are listed and this line says "and 4 more".
    if (gapCount_ > gaps_.size())
        text += fmt::format("  and {} more\n", gapCount_ - gaps_.size());
    return text;
}

std::string TraceSummary::threadsText() const
{
    std::string text =
        fmt::format("threads: {}{}\n", threads_.size(), threadsNotKept_ ? " and more" : "");
    for (const auto &[id, thread] : threads_) {
        std::string kinds;
        // The load is left out of the names but is in the thread's record count, so a thread with
        // nothing else shows an empty list.
        for (uint16_t kind = 1; kind <= kLastKind; ++kind)
            if (kind != kLoad && (thread.kinds >> kind & 1u))
                kinds += std::string(kinds.empty() ? "" : ", ") + kindName(kind);
        text += fmt::format("  {}: {} records: {}\n", id, thread.calls, kinds);
    }
    if (threadsNotKept_)
        text += fmt::format("  records of the threads past the first {}: {}\n", kThreadsKept,
                            threadsNotKept_);
    return text;
}

// Only the first break is described, as later ones may follow from it; the total includes it.
std::string TraceSummary::orderText() const
{
    const std::optional<OrderBreak> &first = order_.first();
    if (!first)
        return "call order: as documented\n";
    return fmt::format("call order: the first call out of order at {} (thread {}): {}; {} out "
                       "of order in all\n",
                       relativeTime(first->timeUs, input_.originUs()), first->thread, first->what,
                       order_.breaks());
}

int summarise(TraceInput &input, uint64_t gapUs)
{
    TraceSummary summary(input, gapUs);
    Record record;
    // Reads the reader to its end, so the statistics are complete when the page is made. Damage or
    // a cut appears on the page and does not change the returned code.
    while (input.reader().next(&record) == TraceReader::Step::kRecord)
        summary.add(record);
    std::fputs(summary.text().c_str(), stdout);
    return kDone;
}

} // namespace talven_trace

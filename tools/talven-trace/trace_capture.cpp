// SPDX-License-Identifier: MIT
#include "talven-trace/commands.h"

#include "capture/session_recorder.h"
#include "talven-trace/trace_analysis.h"
#include "talven-trace/options.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

namespace talven_trace {

using namespace tracefile;

namespace {

constexpr uint16_t kDevicePort = 10001;
constexpr uint16_t kFirstHostPort = 50001;

int fail(int code, const std::string &message)
{
    std::fprintf(stderr, "talven-trace: %s\n", message.c_str());
    return code;
}

// The exchanges into the recorder, one connection until an exchange is
// given up.
class CaptureWriter {
public:
    CaptureWriter(capture::SessionRecorder &recorder, const std::optional<Record> &load)
        : recorder_(recorder), load_(load)
    {
    }

    void add(const Exchange &exchange);
    void finish();

    uint64_t written = 0, givenUp = 0, withoutBytes = 0, open = 0;

private:
    void at(uint64_t timeUs);
    void connect(uint64_t timeUs);

    capture::SessionRecorder &recorder_;
    const std::optional<Record> &load_;
    bool connected_ = false;
    uint16_t nextPort_ = kFirstHostPort;
    uint64_t lastUs_ = 0;
};

void CaptureWriter::at(uint64_t timeUs)
{
    // Wall time from the load's; without it, the monotonic time as it is.
    lastUs_ = load_ ? wallMicrosAt(*load_, timeUs) : timeUs;
    recorder_.stampAt(std::chrono::system_clock::time_point(std::chrono::microseconds(lastUs_)));
}

void CaptureWriter::connect(uint64_t timeUs)
{
    at(timeUs);
    recorder_.connected({"127.0.0.1", nextPort_++}, {"127.0.0.1", kDevicePort},
                        std::chrono::system_clock::time_point(std::chrono::microseconds(lastUs_)));
    connected_ = true;
}

void CaptureWriter::add(const Exchange &exchange)
{
    const Record &frame = exchange.frame;
    if (exchange.end == ExchangeEnd::Open) {
        ++open;
        return;
    }
    if (exchange.end == ExchangeEnd::Replied && !exchange.reply->has(kFlagBytesKept) &&
        exchange.reply->replySize != 0) {
        ++withoutBytes;
        return;
    }
    if (!connected_)
        connect(frame.timeUs);
    at(frame.timeUs);
    const uint32_t sent = std::min<uint32_t>(
        {static_cast<uint32_t>(std::max(frame.sendLength, 0)), frame.sendSize, kRequestBytes});
    recorder_.sent(reinterpret_cast<const char *>(frame.request.data()), sent);
    if (exchange.end == ExchangeEnd::GivenUp) {
        ++givenUp;
        recorder_.hostClosed(false);
        connected_ = false;
        return;
    }
    at(exchange.reply->timeUs);
    recorder_.received(reinterpret_cast<const char *>(exchange.reply->replyBytes.data()),
                       exchange.reply->replyBytes.size());
    ++written;
}

void CaptureWriter::finish()
{
    if (connected_)
        recorder_.hostClosed(false);
}

std::string writtenText(const CaptureWriter &writer, const std::string &path)
{
    std::string text =
        fmt::format("wrote {}: {} exchanges with their replies", path, writer.written);
    if (writer.givenUp)
        text += fmt::format(", {} given up (each ends its connection)", writer.givenUp);
    if (writer.withoutBytes)
        text +=
            fmt::format("; {} replies left out, their bytes not in the trace", writer.withoutBytes);
    if (writer.open)
        text += "; the last exchange, open at the trace's end, left out";
    return text + "\n";
}

} // namespace

int traceToCapture(TraceInput &input, const std::string &capturePath)
{
    if (*capture::captureUnsupportedReason())
        return fail(kUsage, std::string("capture: ") + capture::captureUnsupportedReason());
    if (input.reader().header().replyLengthsOnly)
        return fail(kLacking, input.path() + ": the trace keeps replies as lengths only (replies = "
                                             "lengths in its settings): there are no replies to "
                                             "capture");
    std::string error;
    std::unique_ptr<capture::SessionRecorder> recorder =
        capture::SessionRecorder::create(capturePath, &error, capture::RecordingOf::TraceExchanges);
    if (!recorder)
        return fail(kNoOutput, error);
    CaptureWriter writer(*recorder, input.load());
    ExchangeTracker exchanges([&writer](const Exchange &exchange) { writer.add(exchange); });
    TraceReader &reader = input.reader();
    Record record;
    uint64_t damaged = reader.stats().damagedBytes;
    while (reader.next(&record) == TraceReader::Step::kRecord) {
        if (reader.stats().damagedBytes != damaged)
            return fail(kUnreadable, fmt::format("{}: damaged before position {}: the calls there "
                                                 "are lost",
                                                 input.path(), record.position));
        exchanges.add(record);
    }
    exchanges.finish();
    writer.finish();
    if (!recorder->error().empty())
        return fail(kNoOutput, recorder->error());
    if (writer.written == 0)
        return fail(kLacking, input.path() + ": no exchange with its reply's bytes to capture");
    // Beside a capture on standard output, the note goes to standard error.
    std::fputs(writtenText(writer, capturePath).c_str(), capturePath == "-" ? stderr : stdout);
    return kDone;
}

} // namespace talven_trace

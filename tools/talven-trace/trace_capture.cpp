// SPDX-License-Identifier: MIT
#include "talven-trace/commands.h"

#include "capture/session_recorder.h"
#include "platform/platform.h"
#include "platform/replacement.h"
#include "talven-trace/options.h"
#include "talven-trace/record_text.h"
#include "talven-trace/trace_analysis.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

namespace talven_trace {

using namespace tracefile;

namespace {

// Replays the exchanges of a trace into a capture. traceToCapture feeds the records to an
// ExchangeTracker, which hands each ended exchange to CaptureWriter; that one turns it into
// connect, send, receive and close calls on the SessionRecorder that CaptureFile owns. The output
// has to be opened before the writer is made, because the writer keeps a reference to the
// recorder. A regular file is replaced in CaptureFile::finish, the last step that can fail, so an
// earlier error return never commits a partial capture.
constexpr uint16_t kDevicePort = 10001;
constexpr uint16_t kFirstHostPort = 50001;

// Returns the code it was given, so that a caller can report and leave in one statement.
int fail(int code, const std::string &message)
{
    std::fprintf(stderr, "talven-trace: %s\n", message.c_str());
    return code;
}

// The exchanges into the recorder, one connection until an exchange is
// given up.
class CaptureWriter {
public:
    // Both arguments are kept by reference: the recorder and the trace input's load record must
    // outlive the writer.
    CaptureWriter(capture::SessionRecorder &recorder, const std::optional<Record> &load)
        : recorder_(recorder), load_(load)
    {
    }

    void add(const Exchange &exchange);
    void finish();

    // Each exchange adds to exactly one of these.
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
    // Callers set the time before they record an event. With a load at wall time 1000000 and
    // monotonic time 400, a frame at 900 is stamped 1000500.
    recorder_.stampAt(std::chrono::system_clock::time_point(std::chrono::microseconds(lastUs_)));
}

void CaptureWriter::connect(uint64_t timeUs)
{
    at(timeUs);
    // Each connection gets its own host port: 50001 for the first, 50002 after one exchange was
    // given up.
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
    // A reply of size 0 has no bytes to keep and is still written; any other size without its
    // bytes is left out. This comes before connect(), so an exchange left out opens no connection.
    if (exchange.end == ExchangeEnd::Replied && !exchange.reply->has(kFlagBytesKept) &&
        exchange.reply->replySize != 0) {
        ++withoutBytes;
        return;
    }
    if (!connected_)
        connect(frame.timeUs);
    at(frame.timeUs);
    // The negative length is raised to 0 before the cast, since -1 would become 4294967295 and no
    // longer limit anything. kRequestBytes keeps the read within what the record stores of the
    // request.
    const uint32_t sent = std::min<uint32_t>(
        {static_cast<uint32_t>(std::max(frame.sendLength, 0)), frame.sendSize, kRequestBytes});
    recorder_.sent(reinterpret_cast<const char *>(frame.request.data()), sent);
    if (exchange.end == ExchangeEnd::GivenUp) {
        ++givenUp;
        recorder_.hostClosed(false);
        // The next exchange written will open a new connection.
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

// Where the capture goes: standard output, a FIFO or a device as it is
// written; a regular file replaced once the capture is whole, and left as
// it was if it never is.
class CaptureFile {
public:
    // 0 when the capture can be written there; else the exit code and why.
    int open(const TraceInput &input, const std::string &path, std::string *error);
    capture::SessionRecorder &recorder() { return *recorder_; }
    bool finish(std::string *error);

private:
    std::string path_;
    platform::OutputTarget target_;
    platform::Replacement replacement_;
    // Declared after replacement_ and so destroyed before it: for a regular file, the recorder
    // writes to a stream that replacement_ opened.
    std::unique_ptr<capture::SessionRecorder> recorder_;
};

// Checked as talven-host checks its outputs, and refused alike (exit 2):
// the trace itself, by any name, or a link that is not followed.
int CaptureFile::open(const TraceInput &input, const std::string &path, std::string *error)
{
    path_ = path;
    std::string why;
    if (!platform::checkOutputTarget(path, platform::Writing::AsAWhole, &target_, &why)) {
        *error = "cannot write the capture " + path + ": " + why;
        return kUsage;
    }
    // File identities are compared because two different paths can name one file. An empty
    // identity is not compared.
    if (!target_.identity.empty() && target_.identity == platform::fileIdentity(input.path())) {
        *error = "the capture " + path + " is the trace it is made of: it needs another file";
        return kUsage;
    }
    // Here the recorder writes straight to the path, so finish() has nothing to commit.
    if (target_.kind != platform::TargetKind::Replace) {
        recorder_ =
            capture::SessionRecorder::create(path, error, capture::RecordingOf::TraceExchanges);
        return recorder_ ? 0 : kNoOutput;
    }
    std::FILE *const stream =
        replacement_.create(target_.path, &why) ? replacement_.openStream(&why) : nullptr;
    if (!stream) {
        *error = "cannot write the capture " + path + ": " + why;
        return kNoOutput;
    }
    recorder_ = capture::SessionRecorder::create(stream, "the capture " + path, error,
                                                 capture::RecordingOf::TraceExchanges);
    return recorder_ ? 0 : kNoOutput;
}

bool CaptureFile::finish(std::string *error)
{
    // Checked before the commit: after a failed write, committing would put an incomplete capture
    // in the old file's place.
    if (!recorder_->error().empty()) {
        *error =
            recorder_->error() +
            (target_.kind == platform::TargetKind::Replace ? "; the file is left as it was" : "");
        return false;
    }
    std::string why;
    if (target_.kind != platform::TargetKind::Replace || replacement_.commit(&why))
        return true;
    *error = "cannot write the capture " + path_ + ": " + why + "; the file is left as it was";
    return false;
}

std::string writtenText(const CaptureWriter &writer, const TraceHeader &header,
                        const std::string &path)
{
    std::string text =
        fmt::format("wrote {}: {} exchanges with their replies", path, writer.written);
    if (writer.givenUp)
        text += fmt::format(", {} given up (each ends its connection)", writer.givenUp);
    if (writer.withoutBytes)
        text +=
            fmt::format("; {} replies left out, their bytes not in the trace", writer.withoutBytes);
    // The tracker hands over an Open exchange from its finish() alone, one at most, so no number
    // is given.
    if (writer.open)
        text += "; the last exchange, open at the trace's end, left out";
    if (header.cutShort())
        text += "; " + cutText(header) + ": what lies past its end is not in the capture";
    return text + "\n";
}

} // namespace

int traceToCapture(TraceInput &input, const std::string &capturePath)
{
    if (*capture::captureUnsupportedReason())
        return fail(kUsage, std::string("capture: ") + capture::captureUnsupportedReason());
    // Refused before the output is opened, so nothing at the capture's path is touched.
    if (input.reader().header().replyLengthsOnly)
        return fail(kLacking, input.path() + ": the trace keeps replies as lengths only (replies = "
                                             "lengths in its settings): there are no replies to "
                                             "capture");
    CaptureFile file;
    std::string error;
    if (const int code = file.open(input, capturePath, &error))
        return fail(code, error);
    CaptureWriter writer(file.recorder(), input.load());
    ExchangeTracker exchanges([&writer](const Exchange &exchange) { writer.add(exchange); });
    TraceReader &reader = input.reader();
    Record record;
    // Loss already counted when the trace was opened is not held against it; growth from here on
    // stops the run.
    const uint64_t lost = reader.stats().lostBytes();
    while (reader.next(&record) == TraceReader::Step::kRecord) {
        // next() passes over damage and returns the record after it, so a loss shows up here. The
        // test comes before add(), as a frame from before the gap could otherwise be paired with a
        // DataCom from after it.
        if (reader.stats().lostBytes() != lost)
            return fail(
                kUnreadable,
                fmt::format("{}: {} before position {}: the calls there are lost", input.path(),
                            reader.header().cutShort() ? cutText(reader.header()) : "damaged",
                            record.position));
        exchanges.add(record);
    }
    // Before the summary is built, so that an exchange still open is counted in writer.open.
    exchanges.finish();
    writer.finish();
    // Frames given up do not suffice: three given up and none answered still fails. If the
    // recorder has an error, finish() below reports that instead.
    if (writer.written == 0 && file.recorder().error().empty())
        return fail(kLacking, input.path() + ": no exchange with its reply's bytes to capture");
    if (!file.finish(&error))
        return fail(kNoOutput, error);
    // Beside a capture on standard output, the note goes to standard error.
    std::fputs(writtenText(writer, reader.header(), capturePath).c_str(),
               capturePath == "-" ? stderr : stdout);
    return kDone;
}

} // namespace talven_trace

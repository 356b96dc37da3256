// SPDX-License-Identifier: MIT
// What the project's capture reader and reply decoder make of every
// exchange of a capture, for the dissector's test to hold the dissector to.
// One line per exchange the reader hands on, tab-separated:
//
//   EXCHANGE  TIME  HOST  DEVICE  ANSWER  EXTRA  VERDICT  MESSAGE
//
// TIME: when the request was complete, in seconds since the capture's
// first packet; ANSWER: what a host reads of the reply ("ok",
// "device-error", "invalid"), "no-reply", or "other" for a request that is
// not the scan request; EXTRA: the bytes after that answer; VERDICT and
// MESSAGE: the decoder over all of the reply's bytes, "ok",
// "device-error CODE" or "invalid OFFSET" and what it says (or "no-reply",
// "other"). And per session whose capture lacks some of its bytes:
//
//   HOLES  HOST  DEVICE  COUNT
//
// Usage: exchange_verdicts CAPTURE
#include "capture/capture_reader.h"
#include "capture/device_sessions.h"
#include "wire/reply_format.h"

#include <cstdio>
#include <string>

namespace {

std::string joined(const capture::RecordedExchange &exchange)
{
    std::string bytes;
    for (const capture::RecordedPiece &piece : exchange.reply)
        bytes += piece.bytes;
    return bytes;
}

std::string verdictOf(const wire::DecodeResult &decoded)
{
    switch (decoded.status) {
    case wire::DecodeStatus::Ok: return "ok";
    case wire::DecodeStatus::DeviceError: return "device-error " + decoded.deviceStatus;
    case wire::DecodeStatus::Invalid: break;
    }
    return "invalid " + std::to_string(decoded.errorOffset);
}

std::string answerName(wire::DecodeStatus status)
{
    switch (status) {
    case wire::DecodeStatus::Ok: return "ok";
    case wire::DecodeStatus::DeviceError: return "device-error";
    case wire::DecodeStatus::Invalid: break;
    }
    return "invalid";
}

class Printer : public capture::SessionSink {
public:
    void begun(std::size_t, const capture::DeviceSession &session) override
    {
        sessions.push_back(session);
    }

    void exchange(std::size_t index, capture::RecordedExchange &&exchange) override
    {
        const capture::DeviceSession &session = sessions[index];
        const std::string bytes = joined(exchange);
        std::string answer = "other", verdict = "other", message;
        std::size_t extra = 0;
        if (exchange.request == scan::kScanRequest && bytes.empty()) {
            answer = verdict = "no-reply";
        } else if (exchange.request == scan::kScanRequest) {
            std::size_t answerLength = 0;
            answer = answerName(capture::answerOf(bytes, &answerLength).status);
            extra = bytes.size() - answerLength;
            const wire::DecodeResult decoded = wire::decodeReply(bytes);
            verdict = verdictOf(decoded);
            message = decoded.error;
        }
        std::printf("EXCHANGE\t%.6f\t%s\t%s\t%s\t%zu\t%s\t%s\n", exchange.time,
                    capture::endpointText(session.host).c_str(),
                    capture::endpointText(session.device).c_str(), answer.c_str(), extra,
                    verdict.c_str(), message.c_str());
    }

    void ended(std::size_t, const capture::DeviceSession &session) override
    {
        if (session.holes > 0)
            std::printf("HOLES\t%s\t%s\t%zu\n", capture::endpointText(session.host).c_str(),
                        capture::endpointText(session.device).c_str(), session.holes);
    }

private:
    std::vector<capture::DeviceSession> sessions;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: exchange_verdicts CAPTURE\n");
        return 2;
    }
    std::string error;
    std::unique_ptr<capture::CaptureFile> file = capture::CaptureFile::open(argv[1], &error);
    if (!file) {
        std::fprintf(stderr, "exchange_verdicts: %s\n", error.c_str());
        return 3;
    }
    Printer printer;
    capture::SessionFinder finder(capture::DeviceChoice{}, &printer);
    if (file->read(&finder, nullptr, &error) != capture::CaptureFile::Outcome::Read) {
        std::fprintf(stderr, "exchange_verdicts: %s\n", error.c_str());
        return 3;
    }
    finder.finish();
    return 0;
}

// SPDX-License-Identifier: MIT
// The capture reader on any bytes, as rangefinder-sim --replay reads a
// file: the pcap, pcapng and gzip reading, the link-layer framing, the reassembly, the
// range finder's sessions and the replay built from them stay inside what
// they were given.
#include "capture/capture_reader.h"
#include "capture/device_sessions.h"
#include "fuzz_check.h"

#include <cstdio>
#include <string>

namespace {

// Checks each session and exchange as the finder hands them on.
struct Checks : capture::SessionSink {
    std::size_t begunCount = 0;
    void begun(std::size_t index, const capture::DeviceSession &session) override
    {
        FUZZ_CHECK(index == begunCount++);
        FUZZ_CHECK(session.streamNumber >= 1);
    }
    void exchange(std::size_t index, capture::RecordedExchange &&exchange) override
    {
        FUZZ_CHECK(index < begunCount);
        FUZZ_CHECK(!exchange.request.empty() && exchange.request.back() == '\n');
        FUZZ_CHECK(!exchange.damaged);
        for (const replay::ReplayPiece &piece : capture::toReplayExchange(exchange).reply)
            FUZZ_CHECK(piece.after.count() >= 0 && piece.after <= replay::kMaxReplyDelay);
    }
    void ended(std::size_t index, const capture::DeviceSession &session) override
    {
        FUZZ_CHECK(index < begunCount);
        FUZZ_CHECK(session.clean <= session.replies && session.replies <= session.scanRequests);
        FUZZ_CHECK(!session.refused || session.replayed == 0);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::FILE *file = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (!file)
        return 0;
    std::string error;
    std::unique_ptr<capture::CaptureFile> capture = capture::CaptureFile::open(file, &error);
    if (!capture) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    Checks checks;
    capture::SessionFinder finder({}, &checks);
    if (capture->read(&finder, nullptr, &error) == capture::CaptureFile::Outcome::Unreadable) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    finder.finish();
    const capture::CaptureStats &stats = capture->stats();
    FUZZ_CHECK(stats.unreadablePackets <= stats.packets && stats.cutPackets <= stats.packets);
    return 0;
}

// The capture reader on any bytes, as rangefinder-sim --replay reads a
// file: libpcap's reading, the link-layer framing, libtins' reassembly, the
// range finder's sessions and the replay built from them stay inside what
// they were given.
#include "capture/capture_reader.h"
#include "capture/device_sessions.h"
#include "fuzz_check.h"

#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::FILE *file = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (!file)
        return 0;
    capture::CaptureContents contents;
    std::string error;
    if (!capture::readCapture(file, &contents, &error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    FUZZ_CHECK(contents.unreadablePackets <= contents.packets);

    const std::vector<capture::DeviceSession> sessions = capture::findDeviceSessions(contents, {});
    for (const capture::DeviceSession &session : sessions) {
        FUZZ_CHECK(session.streamNumber >= 1 && session.streamNumber <= contents.streams.size());
        const capture::TcpStream &stream = contents.streams[session.streamNumber - 1];
        std::size_t sent = 0;
        for (const capture::StreamEvent &event : stream.events)
            sent += event.bytes.size();
        std::size_t replayed = 0;
        for (const capture::RecordedExchange &exchange : session.exchanges) {
            FUZZ_CHECK(!exchange.request.empty() && exchange.request.back() == '\n');
            replayed += exchange.request.size();
            for (const capture::RecordedPiece &piece : exchange.reply)
                replayed += piece.bytes.size();
        }
        FUZZ_CHECK(replayed <= sent);
        FUZZ_CHECK(!session.refused || session.exchanges.empty());
    }

    const sim::ReplayScript script = capture::toReplayScript(sessions);
    FUZZ_CHECK(script.conversations.size() <= sessions.size());
    for (const sim::ReplayConversation &conversation : script.conversations)
        for (const sim::ReplayExchange &exchange : conversation.exchanges)
            for (const sim::ReplayPiece &piece : exchange.reply)
                FUZZ_CHECK(piece.after.count() >= 0);
    return 0;
}

// SPDX-License-Identifier: MIT
// The range finder's connections in a capture, as exchanges: each request
// line the host sent, the reply pieces that came before its next request,
// and how the device ended the connection; built as the capture is read,
// each exchange handed on once it is complete.
//
// Which side is the host is told by what each side sends: the host sends
// the scan request, the range finder answers with its echo and a status
// line. With a device named, its endpoint tells instead. A connection
// without data (refused, or a connect that got no answer) is the range
// finder's when it goes to an endpoint that is one.
#ifndef TALVEN_CAPTURE_DEVICE_SESSIONS_H
#define TALVEN_CAPTURE_DEVICE_SESSIONS_H

#include "capture/tcp_reassembly.h"
#include "replay/replay_script.h"
#include "wire/reply_format.h"

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace capture {

struct RecordedPiece {
    double time = 0;
    std::string bytes;
};

struct RecordedExchange {
    std::string request;
    double time = 0; // when the request was complete
    std::vector<RecordedPiece> reply;
    replay::ReplayEnding ending = replay::ReplayEnding::StayOpen;
    bool damaged = false; // the capture lacks some of its bytes: not replayed
    // The round trip between the capture and the range finder that the
    // reply's times hold (the connect's, or without one the fastest
    // answer's so far); 0 where unknown.
    double roundTrip = 0;
};

// What a listing says of one kind of problem: the first one in full, how
// many there were and when the last came.
struct Problem {
    std::string first;
    std::size_t count = 0;
    double lastTime = 0;
};

struct DeviceSession {
    std::size_t streamNumber = 0; // from 1, in capture order
    Endpoint host, device;
    bool refused = false;    // turned away before any request
    bool unanswered = false; // a connect that got no answer at all
    // Which side's packets are missing from the capture altogether
    // ("the host's", "the range finder's"); empty when both are there.
    std::string missingSide;
    double firstTime = 0, lastTime = 0;
    std::size_t scanRequests = 0, replies = 0, clean = 0;
    double firstReply = 0, lastReply = 0;
    std::size_t replayed = 0; // exchanges handed on for a replay
    std::size_t holes = 0;    // in either side's data
    // In the order each kind first came.
    std::vector<std::pair<std::string, Problem>> problems;

    bool isReplayed() const { return !unanswered && missingSide.empty(); }
};

// What the sessions are handed to as they are found.
class SessionSink {
public:
    virtual ~SessionSink() = default;
    // A range finder's session from now on; `index` counts them from 0.
    virtual void begun(std::size_t index, const DeviceSession &session) = 0;
    // A complete exchange that can be replayed, in the session's order.
    virtual void exchange(std::size_t index, RecordedExchange &&exchange) = 0;
    virtual void ended(std::size_t index, const DeviceSession &session) = 0;
    // A connection that is not the range finder's, once it ends.
    virtual void other(const TcpStream &) {}
};

struct DeviceChoice {
    bool named = false;          // roles by this endpoint instead of what is sent
    Endpoint device;             // named, or the one a replay keeps
    bool onlyThisDevice = false; // drop the sessions of any other
    // Decode each reply for the session's counts and problems; a replay,
    // which reads again what was summed up before, leaves that out.
    bool summarize = true;
};

// Reads the connections of a capture and finds the sessions in them.
class SessionFinder : public StreamSink {
public:
    SessionFinder(const DeviceChoice &choice, SessionSink *sink);
    ~SessionFinder() override;

    void opened(const TcpStream &stream) override;
    void event(const TcpStream &stream, const StreamEvent &event) override;
    void ended(const TcpStream &stream) override;

    // The range finders found by what they answered, in the order found.
    const std::vector<Endpoint> &devicesFound() const;
    // Connections without data kept back until the devices are known
    // (none named): the range finder's are reported now.
    void finish();

    struct Live;

private:
    void decide(Live &live, bool deviceIsServer);
    void concludeIfClosed(Live &live);
    void conclude(Live &live);
    void dropOut(Live &live);
    void play(Live &live, const StreamEvent &event);
    void settleWithoutData(const TcpStream &stream);
    void settle(const TcpStream &stream, const Endpoint &device);
    void begin(Live &live, const TcpStream &stream, bool deviceIsServer);

    DeviceChoice choice;
    SessionSink &sink;
    std::map<std::size_t, std::unique_ptr<Live>> live; // by stream number
    std::set<std::size_t> concluded;    // sessions over while their connections go on
    std::vector<TcpStream> withoutData; // kept back until finish()
    std::vector<Endpoint> devices;
    std::size_t sessions = 0;
};

// `piece.time - request time`, as the replay paces it: never negative,
// never above replay::kMaxReplyDelay.
std::chrono::microseconds replayDelay(double requestTime, double pieceTime);
// Each piece at what the range finder took: its time after the request,
// less the recorded round trip, which the replay's own connection adds.
replay::ReplayExchange toReplayExchange(RecordedExchange recorded);

std::string endpointText(const Endpoint &endpoint);

// The answer a host reads from a reply's bytes (the whole reply, or the
// short error answer) decoded, and where that answer ends: bytes after it,
// before the next request, a host takes for the start of the next reply.
wire::DecodeResult answerOf(const std::string &bytes, std::size_t *answerLength);

} // namespace capture

#endif

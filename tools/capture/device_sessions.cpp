// SPDX-License-Identifier: MIT
#include "capture/device_sessions.h"

#include "cli/endpoint.h"
#include "wire/reply_format.h"

#include <fmt/printf.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace capture {

namespace {

// Data held per connection until it shows which side is which.
constexpr std::size_t kDecideBytes = 64 * 1024;
// A request line longer than this is not one.
constexpr std::size_t kMaxRequestLine = 1024;

constexpr std::size_t kRequestLength = scan::kScanRequestLength;

// The range finder's answer: the echo of the scan request, then a status
// line (two characters, the check, a line feed).
bool holdsAnswer(const std::string &bytes)
{
    for (std::size_t at = bytes.find(scan::kScanRequest); at != std::string::npos;
         at = bytes.find(scan::kScanRequest, at + 1)) {
        const std::size_t status = at + kRequestLength;
        if (bytes.size() >= status + 4 && bytes[status + 3] == '\n' && bytes[status] != 'M')
            return true;
    }
    return false;
}

// The host's side: scan requests back to back, no answer between them.
bool holdsRequests(const std::string &bytes)
{
    return bytes.find(std::string(scan::kScanRequest) + scan::kScanRequest) != std::string::npos;
}

std::string joined(const RecordedExchange &exchange)
{
    std::string bytes;
    for (const RecordedPiece &piece : exchange.reply)
        bytes += piece.bytes;
    return bytes;
}

void note(DeviceSession *session, const std::string &kind, const std::string &text, double time)
{
    auto found =
        std::find_if(session->problems.begin(), session->problems.end(),
                     [&](const std::pair<std::string, Problem> &p) { return p.first == kind; });
    if (found == session->problems.end()) {
        session->problems.push_back({kind, Problem{text, 0, time}});
        found = session->problems.end() - 1;
    }
    ++found->second.count;
    found->second.lastTime = time;
}

void summarizeReply(DeviceSession *session, const RecordedExchange &exchange)
{
    const std::string bytes = joined(exchange);
    const double at = exchange.reply.front().time;
    if (session->replies++ == 0)
        session->firstReply = at;
    session->lastReply = exchange.reply.back().time;
    std::size_t answer = 0;
    const wire::DecodeResult decoded = answerOf(bytes, &answer);
    const std::size_t n = session->scanRequests;
    switch (decoded.status) {
    case wire::DecodeStatus::Ok: ++session->clean; break;
    case wire::DecodeStatus::DeviceError:
        note(session, "device error",
             fmt::sprintf("reply %zu at %.3f s: %s", n, at,
                          decoded.error.empty()
                              ? "device error status \"" + decoded.deviceStatus + "\""
                              : decoded.error),
             at);
        break;
    case wire::DecodeStatus::Invalid:
        note(session, "invalid",
             fmt::sprintf("reply %zu at %.3f s: invalid reply: %s", n, at, decoded.error), at);
        return;
    }
    if (bytes.size() > answer)
        note(session, "extra bytes",
             fmt::sprintf("reply %zu at %.3f s: %zu bytes after the answer, before the next "
                          "request (a host takes them for the start of the next reply)",
                          n, at, bytes.size() - answer),
             at);
}

void summarize(DeviceSession *session, const RecordedExchange &exchange)
{
    // Its hole is noted; one the host's data lost was a scan request too.
    if (exchange.damaged && (exchange.request.empty() || exchange.request == scan::kScanRequest)) {
        ++session->scanRequests;
        return;
    }
    if (exchange.request != scan::kScanRequest) {
        note(session, "not the scan request",
             fmt::sprintf("request %zu at %.3f s is not the scan request",
                          session->scanRequests + 1, exchange.time),
             exchange.time);
        return;
    }
    const std::size_t n = ++session->scanRequests;
    if (exchange.reply.empty())
        note(session, "no reply", fmt::sprintf("request %zu at %.3f s: no reply", n, exchange.time),
             exchange.time);
    else
        summarizeReply(session, exchange);
    if (exchange.ending != replay::ReplayEnding::StayOpen) {
        const bool reset = exchange.ending == replay::ReplayEnding::Reset;
        note(
            session, reset ? "reset" : "closed",
            fmt::sprintf("%s by the range finder after request %zu", reset ? "reset" : "closed", n),
            exchange.time);
    }
}

} // namespace

wire::DecodeResult answerOf(const std::string &bytes, std::size_t *answerLength)
{
    wire::DecodeResult decoded = wire::decodeReply(bytes);
    *answerLength = bytes.size();
    if (decoded.status == wire::DecodeStatus::Invalid &&
        bytes.size() > static_cast<std::size_t>(scan::kReplyLength)) {
        wire::DecodeResult whole = wire::decodeReply(bytes.substr(0, scan::kReplyLength));
        if (whole.status != wire::DecodeStatus::Invalid)
            decoded = std::move(whole);
    }
    if (decoded.status == wire::DecodeStatus::Ok)
        *answerLength = scan::kReplyLength;
    else if (decoded.status == wire::DecodeStatus::DeviceError)
        *answerLength = decoded.errorOffset + 4 + 1; // status line, empty line
    return decoded;
}

std::string endpointText(const Endpoint &endpoint)
{
    return cli::endpointText(endpoint.address, endpoint.port);
}

std::chrono::microseconds replayDelay(double requestTime, double pieceTime)
{
    const double limit = std::chrono::duration<double>(replay::kMaxReplyDelay).count();
    const double after = std::min(std::max(0.0, pieceTime - requestTime), limit);
    return std::chrono::microseconds(std::llround(after * 1e6));
}

replay::ReplayExchange toReplayExchange(RecordedExchange recorded)
{
    replay::ReplayExchange exchange;
    exchange.request = std::move(recorded.request);
    exchange.ending = recorded.ending;
    exchange.reply.reserve(recorded.reply.size());
    const double asked = recorded.time + recorded.roundTrip;
    for (RecordedPiece &piece : recorded.reply)
        exchange.reply.push_back({replayDelay(asked, piece.time), std::move(piece.bytes)});
    return exchange;
}

struct SessionFinder::Live {
    TcpStream stream;
    enum class Role { Undecided, Device, Other } role = Role::Undecided;
    bool deviceIsServer = true;
    std::vector<StreamEvent> held; // while undecided
    std::size_t heldBytes = 0;
    std::array<std::string, 2> seen; // each side's data while undecided
    std::size_t index = 0;
    DeviceSession session;
    std::string line;
    std::size_t requests = 0;   // request lines so far
    double fastest = HUGE_VAL;  // the shortest time to an answer so far
    bool lineAfterHole = false; // the line being read began in a hole
    bool hostClosed = false;
    bool deviceClosedFirst = false;
    bool summarize = true;
    std::unique_ptr<RecordedExchange> current;

    bool fromHost(const StreamEvent &event) const { return event.fromClient == deviceIsServer; }
    int deviceSide() const { return deviceIsServer ? 1 : 0; }
};

SessionFinder::SessionFinder(const DeviceChoice &choice, SessionSink *sink)
    : choice(choice), sink(*sink)
{
}

SessionFinder::~SessionFinder() = default;

const std::vector<Endpoint> &SessionFinder::devicesFound() const { return devices; }

void SessionFinder::opened(const TcpStream &stream)
{
    std::unique_ptr<Live> state(new Live);
    state->stream = stream;
    state->summarize = choice.summarize;
    Live &l = *state;
    live[stream.number] = std::move(state);
    if (!choice.named)
        return;
    if (sameEndpoint(stream.server, choice.device))
        decide(l, true);
    else if (sameEndpoint(stream.client, choice.device))
        decide(l, false);
    else
        l.role = Live::Role::Other;
}

void SessionFinder::begin(Live &l, const TcpStream &stream, bool deviceIsServer)
{
    l.role = Live::Role::Device;
    l.deviceIsServer = deviceIsServer;
    l.index = sessions++;
    DeviceSession &session = l.session;
    session.streamNumber = stream.number;
    session.host = deviceIsServer ? stream.client : stream.server;
    session.device = deviceIsServer ? stream.server : stream.client;
    session.firstTime = stream.firstTime;
    session.lastTime = stream.lastTime;
    if (!choice.named && std::none_of(devices.begin(), devices.end(), [&](const Endpoint &e) {
            return sameEndpoint(e, session.device);
        }))
        devices.push_back(session.device);
    sink.begun(l.index, session);
}

void SessionFinder::decide(Live &l, bool deviceIsServer)
{
    const Endpoint &device = deviceIsServer ? l.stream.server : l.stream.client;
    if (choice.onlyThisDevice && !sameEndpoint(device, choice.device)) {
        dropOut(l);
        return;
    }
    begin(l, l.stream, deviceIsServer);
    std::vector<StreamEvent> held;
    held.swap(l.held);
    l.seen = {};
    for (const StreamEvent &event : held)
        play(l, event);
}

void SessionFinder::dropOut(Live &l)
{
    l.role = Live::Role::Other;
    l.held.clear();
    l.held.shrink_to_fit();
    l.seen = {};
}

void SessionFinder::event(const TcpStream &stream, const StreamEvent &event)
{
    if (concluded.count(stream.number))
        return;
    Live &l = *live[stream.number];
    l.stream = stream;
    if (l.role == Live::Role::Device) {
        play(l, event);
        concludeIfClosed(l);
        return;
    }
    if (l.role == Live::Role::Other)
        return;
    l.held.push_back(event);
    l.heldBytes += event.bytes.size();
    if (event.kind != StreamEvent::Data)
        return;
    std::string &seen = l.seen[event.fromClient ? 0 : 1];
    seen += event.bytes;
    if (holdsAnswer(seen))
        decide(l, !event.fromClient); // that side is the range finder
    else if (holdsRequests(seen))
        decide(l, event.fromClient); // that side is the host
    else if (l.heldBytes > kDecideBytes)
        dropOut(l);
    concludeIfClosed(l);
}

// Once the host closed, it reads nothing more: the session is over then,
// whenever (if ever: a host's own recording has no later packet) the
// connection ends.
void SessionFinder::concludeIfClosed(Live &l)
{
    if (l.role != Live::Role::Device || !l.hostClosed)
        return;
    const std::size_t number = l.stream.number;
    conclude(l);
    live.erase(number); // `l` with it
    concluded.insert(number);
}

namespace {

using Live = SessionFinder::Live;

// The round trip the reply's times hold: that of the connect; where the
// capture lacks it (begun mid-session), the fastest answer's so far, since
// none comes sooner than one round trip after its request.
double roundTripOf(Live &l, const RecordedExchange &exchange)
{
    if (!exchange.reply.empty())
        l.fastest = std::min(l.fastest, std::max(0.0, exchange.reply.front().time - exchange.time));
    const double roundTrip = l.stream.roundTrip >= 0 ? l.stream.roundTrip : l.fastest;
    return l.deviceIsServer && std::isfinite(roundTrip) ? roundTrip : 0;
}

void finishExchange(Live &l, SessionSink &sink)
{
    if (!l.current)
        return;
    RecordedExchange &exchange = *l.current;
    exchange.roundTrip = roundTripOf(l, exchange);
    if (l.summarize)
        summarize(&l.session, exchange);
    // Without a packet from the range finder by now, its side is missing
    // from the capture: its silence is not one to replay.
    if (!exchange.damaged && l.stream.packets[l.deviceSide()] > 0) {
        ++l.session.replayed;
        sink.exchange(l.index, std::move(exchange));
    }
    l.current.reset();
}

void hostData(Live &l, SessionSink &sink, const StreamEvent &event)
{
    for (char c : event.bytes) {
        l.line += c;
        if (c != '\n') {
            if (l.line.size() > kMaxRequestLine)
                l.line.clear();
            continue;
        }
        // The rest of a request cut by a hole, unless the hole ended with a line.
        if (l.lineAfterHole) {
            l.lineAfterHole = false;
            if (l.line != scan::kScanRequest) {
                l.line.clear();
                continue;
            }
        }
        finishExchange(l, sink);
        l.current.reset(new RecordedExchange);
        l.current->request.swap(l.line);
        l.current->time = event.time;
        ++l.requests;
    }
}

// A hole in the capture: the side past it received the bytes (its
// acknowledgement says so), or they never come. The exchange they belong
// to is left out: the reply's own, or, in the host's data, the request
// they held and what answered it.
void hole(Live &l, SessionSink &sink, const StreamEvent &event)
{
    const bool fromHost = l.fromHost(event);
    ++l.session.holes;
    if (fromHost) {
        finishExchange(l, sink);
        l.current.reset(new RecordedExchange);
        l.current->time = event.time;
        l.current->damaged = true;
        l.line.clear();
        l.lineAfterHole = true;
    } else if (l.current) {
        l.current->damaged = true;
    }
    const std::string which =
        fromHost ? fmt::sprintf("request %zu at %.3f s", l.requests + 1, event.time)
        : l.current
            ? fmt::sprintf("reply %zu (to the request at %.3f s)", l.requests, l.current->time)
            : fmt::sprintf("the range finder's data before the first request, at %.3f s",
                           event.time);
    note(&l.session, "hole",
         fmt::sprintf("%s: the capture lost %zu bytes of it (after byte %zu of %s side): left "
                      "out, the replay goes on with the next whole request and reply",
                      which, event.missing, event.offset,
                      fromHost ? "the host's" : "the range finder's"),
         event.time);
    if (fromHost)
        ++l.requests; // the one lost
}

bool isCompleteAnswer(const RecordedExchange &exchange)
{
    const std::string bytes = joined(exchange);
    return bytes.size() >= static_cast<std::size_t>(scan::kReplyLength) ||
           wire::isCompleteErrorReply(bytes);
}

// The capture ended while the host still waited for (the rest of) an
// answer: what the range finder did then, it does not show.
void endedInside(Live &l)
{
    RecordedExchange *exchange = l.current.get();
    if (!exchange || l.hostClosed || exchange->damaged ||
        exchange->ending != replay::ReplayEnding::StayOpen || isCompleteAnswer(*exchange))
        return;
    exchange->damaged = true;
    const std::size_t bytes = joined(*exchange).size();
    note(&l.session, "capture end",
         bytes == 0 ? fmt::sprintf("the capture ends before reply %zu: left out", l.requests)
                    : fmt::sprintf("the capture ends inside reply %zu (%zu bytes of it): left out",
                                   l.requests, bytes),
         exchange->time);
}

} // namespace

void SessionFinder::play(Live &l, const StreamEvent &event)
{
    l.session.lastTime = l.stream.lastTime;
    const bool fromHost = l.fromHost(event);
    switch (event.kind) {
    case StreamEvent::Data:
        if (fromHost)
            hostData(l, sink, event);
        else if (l.current && !l.current->damaged)
            l.current->reply.push_back({event.time, event.bytes});
        break;
    case StreamEvent::Gap: hole(l, sink, event); break;
    case StreamEvent::Close:
        if (fromHost)
            l.hostClosed = true;
        else if (l.hostClosed)
            break; // the device's close only answers the host's
        else if (l.current)
            l.current->ending =
                event.reset ? replay::ReplayEnding::Reset : replay::ReplayEnding::Close;
        else
            l.deviceClosedFirst = true;
        break;
    }
}

void SessionFinder::ended(const TcpStream &stream)
{
    if (concluded.erase(stream.number))
        return;
    std::unique_ptr<Live> state = std::move(live[stream.number]);
    live.erase(stream.number);
    Live &l = *state;
    l.stream = stream;
    if (l.role == Live::Role::Undecided) {
        // One request and no answer: the side that sent it is the host.
        if (l.seen[0].find(scan::kScanRequest) != std::string::npos)
            decide(l, true);
        else if (l.seen[1].find(scan::kScanRequest) != std::string::npos)
            decide(l, false);
        else if (stream.bytes[0] + stream.bytes[1] == 0 && !choice.named)
            return settleWithoutData(stream);
    }
    if (l.role != Live::Role::Device)
        return sink.other(stream);
    conclude(l);
}

void SessionFinder::conclude(Live &l)
{
    const TcpStream &stream = l.stream;
    if (stream.endedWithCapture)
        endedInside(l);
    finishExchange(l, sink);
    DeviceSession &session = l.session;
    session.lastTime = stream.lastTime;
    // A host sends data only once its connect was answered.
    session.unanswered = stream.synSeen && !stream.synAckSeen && !stream.refused &&
                         stream.packets[l.deviceSide()] == 0 &&
                         stream.bytes[0] + stream.bytes[1] == 0;
    if (!session.unanswered && stream.packets[1 - l.deviceSide()] == 0)
        session.missingSide = "the host's";
    else if (!session.unanswered && !stream.refused && stream.packets[l.deviceSide()] == 0)
        session.missingSide = "the range finder's";
    // Refused: turned away before any exchange, as both sides show.
    session.refused = session.missingSide.empty() && (stream.refused || l.deviceClosedFirst) &&
                      session.replayed == 0 && session.scanRequests == 0;
    sink.ended(l.index, session);
}

namespace {

const Endpoint *deviceOf(const TcpStream &stream, const std::vector<Endpoint> &devices)
{
    for (const Endpoint &device : devices)
        if (sameEndpoint(device, stream.server) || sameEndpoint(device, stream.client))
            return &device;
    return nullptr;
}

} // namespace

// A connection without data is the range finder's when it goes to one:
// settled at once where that one is known, else kept back until finish().
void SessionFinder::settleWithoutData(const TcpStream &stream)
{
    if (choice.onlyThisDevice) {
        const std::vector<Endpoint> only{choice.device};
        if (deviceOf(stream, only))
            settle(stream, choice.device);
        else
            sink.other(stream);
        return;
    }
    if (const Endpoint *device = deviceOf(stream, devices))
        settle(stream, *device);
    else
        withoutData.push_back(stream);
}

void SessionFinder::settle(const TcpStream &stream, const Endpoint &device)
{
    Live l;
    l.stream = stream;
    begin(l, stream, sameEndpoint(device, stream.server));
    l.session.refused = stream.refused;
    l.session.unanswered = !stream.refused && !stream.synAckSeen;
    sink.ended(l.index, l.session);
}

void SessionFinder::finish()
{
    std::vector<TcpStream> kept;
    kept.swap(withoutData);
    for (const TcpStream &stream : kept) {
        if (const Endpoint *device = deviceOf(stream, devices))
            settle(stream, *device);
        else
            sink.other(stream);
    }
}

} // namespace capture

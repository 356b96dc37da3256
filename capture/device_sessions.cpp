#include "capture/device_sessions.h"

#include "wire/reply_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace capture {

namespace {

bool sameEndpoint(const Endpoint &a, const Endpoint &b)
{
    return a.address == b.address && a.port == b.port;
}

bool sendsScanRequests(const TcpStream &stream, StreamEvent::Kind side)
{
    std::string sent;
    for (const StreamEvent &event : stream.events)
        if (event.kind == side)
            sent += event.bytes;
    return sent.find(wire::kScanRequest) != std::string::npos;
}

bool isWholeAnswer(const RecordedExchange &exchange)
{
    std::string bytes;
    for (const RecordedPiece &piece : exchange.reply)
        bytes += piece.bytes;
    return wire::decodeReply(bytes).status != wire::DecodeStatus::Invalid;
}

std::string seconds(double time)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s", time);
    return text;
}

// Ends the exchanges where the gap makes them unsure: a reply that lost
// bytes, and everything after it.
void cutAtGap(const TcpStream &stream, DeviceSession *session, bool deviceIsServer)
{
    const bool deviceSide = stream.gap.serverSide == deviceIsServer;
    std::vector<RecordedExchange> &exchanges = session->exchanges;
    std::size_t keep = exchanges.size();
    if (deviceSide) {
        // Past the last exchange that got data, requests only look unanswered.
        while (keep > 0 && exchanges[keep - 1].reply.empty())
            --keep;
        if (keep > 0 && !isWholeAnswer(exchanges[keep - 1]))
            --keep;
    } else if (keep > 0) {
        --keep; // its reply may hold answers to requests that were lost
    }
    exchanges.resize(keep);
    session->gap = std::string(deviceSide ? "the range finder's" : "the host's") +
                   " data is missing after byte " + std::to_string(stream.gap.offset) +
                   " of stream " + std::to_string(session->streamNumber) + " (at " +
                   seconds(stream.gap.time) + "): the replay ends after " + std::to_string(keep) +
                   (keep == 1 ? " exchange" : " exchanges") + " of that stream";
}

DeviceSession sessionOf(const TcpStream &stream, std::size_t number, bool deviceIsServer)
{
    DeviceSession session;
    session.streamNumber = number;
    session.host = deviceIsServer ? stream.client : stream.server;
    session.device = deviceIsServer ? stream.server : stream.client;
    session.firstTime = stream.firstTime;
    session.lastTime = stream.lastTime;
    const StreamEvent::Kind hostData =
        deviceIsServer ? StreamEvent::ClientData : StreamEvent::ServerData;
    const StreamEvent::Kind deviceData =
        deviceIsServer ? StreamEvent::ServerData : StreamEvent::ClientData;
    const StreamEvent::Kind deviceClose =
        deviceIsServer ? StreamEvent::ServerClose : StreamEvent::ClientClose;
    const StreamEvent::Kind hostClose =
        deviceIsServer ? StreamEvent::ClientClose : StreamEvent::ServerClose;

    std::string line;
    bool deviceClosedFirst = false;
    bool hostClosed = false; // from then on the device's close only answers the host's
    for (const StreamEvent &event : stream.events) {
        if (event.kind == hostData) {
            for (char c : event.bytes) {
                line += c;
                if (c != '\n')
                    continue;
                RecordedExchange exchange;
                exchange.request.swap(line);
                exchange.time = event.time;
                session.exchanges.push_back(std::move(exchange));
            }
        } else if (event.kind == deviceData && !session.exchanges.empty()) {
            session.exchanges.back().reply.push_back({event.time, event.bytes});
        } else if (event.kind == hostClose) {
            hostClosed = true;
        } else if (event.kind == deviceClose && !hostClosed) {
            if (session.exchanges.empty())
                deviceClosedFirst = true;
            else
                session.exchanges.back().ending =
                    event.reset ? sim::ReplayEnding::Reset : sim::ReplayEnding::Close;
        }
    }
    session.refused = stream.refused || deviceClosedFirst;
    session.unanswered =
        stream.synSeen && !stream.synAckSeen && !stream.refused && stream.events.empty();
    if (session.refused)
        session.exchanges.clear();
    if (stream.gap.found)
        cutAtGap(stream, &session, deviceIsServer);
    return session;
}

} // namespace

std::vector<DeviceSession> findDeviceSessions(const CaptureContents &contents,
                                              const DeviceFilter &device)
{
    // The range finder's endpoints: the one named, or each side that was
    // sent a scan request.
    std::vector<Endpoint> devices;
    if (device.isSet()) {
        devices.push_back({device.address, device.port});
    } else {
        for (const TcpStream &stream : contents.streams) {
            const Endpoint *found =
                sendsScanRequests(stream, StreamEvent::ClientData)   ? &stream.server
                : sendsScanRequests(stream, StreamEvent::ServerData) ? &stream.client
                                                                     : nullptr;
            if (found && std::none_of(devices.begin(), devices.end(),
                                      [&](const Endpoint &e) { return sameEndpoint(e, *found); }))
                devices.push_back(*found);
        }
    }

    std::vector<DeviceSession> sessions;
    for (std::size_t i = 0; i < contents.streams.size(); ++i) {
        const TcpStream &stream = contents.streams[i];
        // Left alone: what follows a close that was already complete.
        if (!stream.synSeen && stream.events.empty())
            continue;
        for (const Endpoint &endpoint : devices) {
            if (sameEndpoint(stream.server, endpoint) || sameEndpoint(stream.client, endpoint)) {
                sessions.push_back(sessionOf(stream, i + 1, sameEndpoint(stream.server, endpoint)));
                break;
            }
        }
    }
    return sessions;
}

sim::ReplayScript toReplayScript(const std::vector<DeviceSession> &sessions)
{
    sim::ReplayScript script;
    for (const DeviceSession &session : sessions) {
        if (session.unanswered)
            continue;
        sim::ReplayConversation conversation;
        conversation.refused = session.refused;
        for (const RecordedExchange &recorded : session.exchanges) {
            sim::ReplayExchange exchange;
            exchange.request = recorded.request;
            exchange.ending = recorded.ending;
            for (const RecordedPiece &piece : recorded.reply) {
                const double after = std::max(0.0, piece.time - recorded.time);
                exchange.reply.push_back(
                    {std::chrono::microseconds(std::llround(after * 1e6)), piece.bytes});
            }
            conversation.exchanges.push_back(std::move(exchange));
        }
        script.conversations.push_back(std::move(conversation));
        if (!session.gap.empty())
            break;
    }
    return script;
}

} // namespace capture

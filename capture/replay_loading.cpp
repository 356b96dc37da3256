#include "capture/replay_loading.h"

#include "capture/capture_reader.h"
#include "capture/device_sessions.h"
#include "cli/endpoint.h"
#include "wire/reply_format.h"

#include <fmt/printf.h>

namespace capture {

namespace {

std::string counted(std::size_t n, const char *thing)
{
    return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

std::string endpointText(const Endpoint &endpoint)
{
    return cli::endpointText(endpoint.address, endpoint.port);
}

// What a capture holds that limits the replay.
std::vector<std::string> captureNotes(const std::string &path, const CaptureContents &contents)
{
    std::vector<std::string> notes;
    if (!contents.truncation.empty())
        notes.push_back(fmt::sprintf("%s is cut off after %zu whole packets (%s): read up to there",
                                     path.c_str(), contents.packets, contents.truncation.c_str()));
    if (contents.unreadablePackets > 0)
        notes.push_back(fmt::sprintf("%zu of %zu packets are not IP/TCP or are malformed: left out",
                                     contents.unreadablePackets, contents.packets));
    return notes;
}

struct Found {
    CaptureStatus status = CaptureStatus::Ok;
    std::string error;
    CaptureContents contents;
    std::vector<DeviceSession> sessions;
};

Found find(const std::string &path, const DeviceFilter &device)
{
    Found found;
    if (!readCapture(path, &found.contents, &found.error)) {
        found.status = CaptureStatus::Unreadable;
        return found;
    }
    found.sessions = findDeviceSessions(found.contents, device);
    if (found.sessions.empty()) {
        found.status = CaptureStatus::NoDevice;
        found.error =
            path + ": no range finder stream in it (" +
            (device.isSet() ? "no TCP connection to " + endpointText({device.address, device.port})
                            : std::string("no TCP stream carries the scan request")) +
            fmt::sprintf("; %zu packets, %zu TCP streams)", found.contents.packets,
                         found.contents.streams.size());
    }
    return found;
}

std::string decodeProblem(const RecordedExchange &exchange)
{
    std::string bytes;
    for (const RecordedPiece &piece : exchange.reply)
        bytes += piece.bytes;
    const wire::DecodeResult decoded = wire::decodeReply(bytes);
    switch (decoded.status) {
    case wire::DecodeStatus::Ok: return "";
    case wire::DecodeStatus::DeviceError:
        return decoded.error.empty() ? "device error status \"" + decoded.deviceStatus + "\""
                                     : decoded.error;
    case wire::DecodeStatus::Invalid: break;
    }
    return "invalid reply: " + decoded.error;
}

std::string endingText(sim::ReplayEnding ending)
{
    return ending == sim::ReplayEnding::Reset ? "reset" : "closed";
}

std::string sessionListing(const DeviceSession &session)
{
    std::string text =
        fmt::sprintf("stream %zu: %s -> %s (range finder), %.3f s to %.3f s", session.streamNumber,
                     endpointText(session.host).c_str(), endpointText(session.device).c_str(),
                     session.firstTime, session.lastTime);
    if (session.refused)
        return text + ": refused by the range finder\n";
    if (session.unanswered)
        return text +
               ": the connect got no answer (not replayed: the simulator answers every connect)\n";

    int requests = 0, replies = 0, clean = 0;
    double firstReply = 0, lastReply = 0;
    std::string problems;
    for (const RecordedExchange &exchange : session.exchanges) {
        if (exchange.request != wire::kScanRequest) {
            problems += fmt::sprintf("  request %d at %.3f s is not the scan request\n",
                                     requests + 1, exchange.time);
            continue;
        }
        ++requests;
        if (!exchange.reply.empty()) {
            if (replies++ == 0)
                firstReply = exchange.reply.front().time;
            lastReply = exchange.reply.back().time;
            const std::string problem = decodeProblem(exchange);
            if (problem.empty())
                ++clean;
            else
                problems += fmt::sprintf("  reply %d at %.3f s: %s\n", requests,
                                         exchange.reply.front().time, problem.c_str());
        } else {
            problems += fmt::sprintf("  request %d at %.3f s: no reply\n", requests, exchange.time);
        }
        if (exchange.ending != sim::ReplayEnding::StayOpen)
            problems += fmt::sprintf("  %s by the range finder after request %d\n",
                                     endingText(exchange.ending).c_str(), requests);
    }
    text += ": " + counted(static_cast<std::size_t>(requests), "scan request") + ", " +
            (replies == 1 ? std::string("1 reply") : std::to_string(replies) + " replies");
    if (replies > 0)
        text += fmt::sprintf(" from %.3f s to %.3f s", firstReply, lastReply);
    text += fmt::sprintf(", %d decode cleanly\n", clean);
    text += problems;
    if (!session.gap.empty())
        text += "  " + session.gap + "\n";
    return text;
}

} // namespace

LoadedReplay loadReplay(const std::string &path, const DeviceFilter &device)
{
    LoadedReplay loaded;
    Found found = find(path, device);
    loaded.status = found.status;
    loaded.error = found.error;
    if (found.status != CaptureStatus::Ok)
        return loaded;
    loaded.notes = captureNotes(path, found.contents);
    for (const DeviceSession &session : found.sessions)
        if (!session.gap.empty())
            loaded.notes.push_back(session.gap);
    auto script = std::make_shared<sim::ReplayScript>(toReplayScript(found.sessions));
    for (const sim::ReplayConversation &conversation : script->conversations)
        loaded.exchanges += conversation.exchanges.size();
    loaded.script = std::move(script);
    return loaded;
}

CaptureStatus listCapture(const std::string &path, const DeviceFilter &device, std::string *text,
                          std::string *error)
{
    Found found = find(path, device);
    if (found.status != CaptureStatus::Ok) {
        *error = found.error;
        return found.status;
    }
    std::string listing = path + ": " + counted(found.contents.packets, "packet") + ", " +
                          counted(found.contents.streams.size(), "TCP stream") + ", " +
                          std::to_string(found.sessions.size()) + " of them the range finder's\n";
    for (const std::string &note : captureNotes(path, found.contents))
        listing += "note: " + note + "\n";
    std::size_t next = 0;
    for (std::size_t i = 0; i < found.contents.streams.size(); ++i) {
        const TcpStream &stream = found.contents.streams[i];
        if (next < found.sessions.size() && found.sessions[next].streamNumber == i + 1) {
            listing += sessionListing(found.sessions[next++]);
        } else if (stream.synSeen || !stream.events.empty()) {
            listing += fmt::sprintf(
                "stream %zu: %s -> %s, %.3f s to %.3f s: not the range finder\n", i + 1,
                endpointText(stream.client).c_str(), endpointText(stream.server).c_str(),
                stream.firstTime, stream.lastTime);
        }
    }
    *text = listing;
    return CaptureStatus::Ok;
}

} // namespace capture

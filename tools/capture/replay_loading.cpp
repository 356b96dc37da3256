// SPDX-License-Identifier: MIT
#include "capture/replay_loading.h"

#include "capture/capture_reader.h"
#include "capture/device_sessions.h"
#include "capture/streamed_replay_p.h"

#include <fmt/printf.h>

#include <map>

namespace capture {

namespace {

std::string counted(std::size_t n, const char *thing)
{
    return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

// What one reading of the whole capture found: the range finder's
// sessions as summaries, and a line for every other stream.
struct Survey : SessionSink {
    std::map<std::size_t, DeviceSession> sessions; // by stream number
    std::map<std::size_t, TcpStream> others;       // by stream number
    CaptureStats stats;
    std::vector<Endpoint> devices;

    void begun(std::size_t, const DeviceSession &) override {}
    void exchange(std::size_t, RecordedExchange &&) override {}
    void ended(std::size_t, const DeviceSession &session) override
    {
        sessions[session.streamNumber] = session;
    }
    void other(const TcpStream &stream) override { others[stream.number] = stream; }
};

struct Found {
    CaptureStatus status = CaptureStatus::Ok;
    std::string error;
    Survey survey;
};

std::string snapNote(const CaptureStats &stats)
{
    return fmt::sprintf("%zu of %zu packets are cut to the capture's snap length of %d bytes: "
                        "the data past it is not in the file, so the replies it holds are "
                        "incomplete; capture again without a snap length (tcpdump -s 0)",
                        stats.cutPackets, stats.packets, stats.snapLength);
}

// What a capture holds that limits the replay.
std::vector<std::string> captureNotes(const std::string &path, const CaptureStats &stats)
{
    std::vector<std::string> notes;
    if (!stats.readError.empty())
        notes.push_back(fmt::sprintf("%s is read up to its packet %zu, where it stops being "
                                     "readable: %s",
                                     path, stats.packets, stats.readError));
    if (stats.cutPackets > 0)
        notes.push_back(snapNote(stats));
    if (stats.otherLinkPackets > 0)
        notes.push_back(fmt::sprintf("%zu of %zu packets are on an interface of link type %s, "
                                     "which is not read (Ethernet, Linux cooked capture v1 and "
                                     "v2, raw IP are): left out",
                                     stats.otherLinkPackets, stats.packets,
                                     linkTypeName(stats.otherLinkType)));
    if (stats.unreadablePackets > 0)
        notes.push_back(fmt::sprintf("%zu of %zu packets are not IP/TCP or are malformed: left out",
                                     stats.unreadablePackets, stats.packets));
    if (stats.backwards > 0)
        notes.push_back(fmt::sprintf(
            "time goes backwards %s, the first at packet %zu (from %.3f s to %.3f s): a clock set "
            "back, or captures merged out of order; the times listed are the file's, and a reply "
            "stamped before its request is replayed at once",
            stats.backwards == 1 ? std::string("once") : counted(stats.backwards, "time"),
            stats.firstBackwards, stats.backwardsFrom, stats.backwardsTo));
    return notes;
}

std::string noDeviceError(const std::string &path, const DeviceFilter &device, const Survey &survey)
{
    std::string error =
        path + ": no range finder stream in it (" +
        (device.isSet() ? "no TCP connection to " + endpointText({device.address, device.port})
                        : std::string("no TCP stream carries the scan request and its answer")) +
        fmt::sprintf("; %zu packets, %zu TCP streams)", survey.stats.packets, survey.stats.streams);
    if (survey.stats.cutPackets > 0)
        error += ": " + snapNote(survey.stats);
    return error;
}

Found find(const std::string &path, const DeviceFilter &device, const std::atomic<bool> *stop)
{
    Found found;
    std::unique_ptr<CaptureFile> file = CaptureFile::open(path, &found.error);
    if (!file) {
        // The stop may break off the wait to open a FIFO.
        const bool stopped = stop && stop->load();
        found.status = stopped ? CaptureStatus::Stopped : CaptureStatus::Unreadable;
        return found;
    }
    DeviceChoice choice;
    choice.named = device.isSet();
    choice.device = {device.address, device.port};
    SessionFinder finder(choice, &found.survey);
    std::string error;
    switch (file->read(&finder, stop, &error)) {
    case CaptureFile::Outcome::Read: break;
    case CaptureFile::Outcome::Unreadable:
        found.status = CaptureStatus::Unreadable;
        found.error = path + ": " + error;
        return found;
    case CaptureFile::Outcome::Stopped:
        found.status = CaptureStatus::Stopped;
        found.error = "stopped while reading " + path;
        return found;
    }
    finder.finish();
    found.survey.stats = file->stats();
    found.survey.devices =
        choice.named ? std::vector<Endpoint>{choice.device} : finder.devicesFound();
    if (found.survey.sessions.empty()) {
        found.status = CaptureStatus::NoDevice;
        found.error = noDeviceError(path, device, found.survey);
    }
    return found;
}

std::string devicesText(const Survey &survey)
{
    std::string text;
    for (const Endpoint &device : survey.devices) {
        std::size_t streams = 0, requests = 0;
        for (const auto &entry : survey.sessions)
            if (sameEndpoint(entry.second.device, device)) {
                ++streams;
                requests += entry.second.scanRequests;
            }
        text += fmt::sprintf("%s%s (%s, %s)", text.empty() ? "" : ", ", endpointText(device),
                             counted(streams, "stream"), counted(requests, "scan request"));
    }
    return text;
}

std::string ambiguity(const std::string &path, const Survey &survey)
{
    return fmt::sprintf("%s holds %zu range finders: %s; name the one to replay with "
                        "--replay-device ADDRESS:PORT (talven-host: --sim-replay-device)",
                        path, survey.devices.size(), devicesText(survey));
}

std::string missingSideText(const DeviceSession &session)
{
    return fmt::sprintf("stream %zu holds no packet of %s side: one direction is missing from the "
                        "capture (capture both, with a filter on the port such as 'tcp port %u', "
                        "not on one address as the source); not replayed",
                        session.streamNumber, session.missingSide,
                        static_cast<unsigned>(session.device.port));
}

std::string problemsText(const DeviceSession &session)
{
    std::string text;
    for (const auto &entry : session.problems) {
        const Problem &problem = entry.second;
        text += "  " + problem.first;
        if (problem.count > 1)
            text += fmt::sprintf(" (and %zu more like it, the last at %.3f s)", problem.count - 1,
                                 problem.lastTime);
        text += "\n";
    }
    return text;
}

std::string sessionListing(const DeviceSession &session)
{
    std::string text =
        fmt::sprintf("stream %zu: %s -> %s (range finder), %.3f s to %.3f s", session.streamNumber,
                     endpointText(session.host), endpointText(session.device), session.firstTime,
                     session.lastTime);
    if (session.refused)
        return text + ": refused by the range finder\n";
    if (session.unanswered)
        return text +
               ": the connect got no answer (not replayed: the simulator answers every connect)\n";
    text += ": " + counted(session.scanRequests, "scan request") + ", " +
            (session.replies == 1 ? std::string("1 reply")
                                  : std::to_string(session.replies) + " replies");
    if (session.replies > 0)
        text += fmt::sprintf(" from %.3f s to %.3f s", session.firstReply, session.lastReply);
    text += fmt::sprintf(", %zu decode cleanly\n", session.clean);
    if (!session.missingSide.empty())
        text += "  " + missingSideText(session) + "\n";
    return text + problemsText(session);
}

// What the replay of `session` leaves out.
void sessionNotes(const DeviceSession &session, std::vector<std::string> *notes)
{
    if (!session.missingSide.empty())
        notes->push_back(missingSideText(session));
    for (const auto &entry : session.problems)
        if (entry.first == "hole")
            notes->push_back(
                fmt::sprintf("stream %zu: %s%s", session.streamNumber, entry.second.first,
                             entry.second.count > 1
                                 ? fmt::sprintf(" (%zu holes in that stream)", entry.second.count)
                                 : std::string()));
}

} // namespace

LoadedReplay loadReplay(const std::string &path, const DeviceFilter &device, replay::ReplayEnd end,
                        const std::atomic<bool> *stop)
{
    LoadedReplay loaded;
    Found found = find(path, device, stop);
    loaded.status = found.status;
    loaded.error = found.error;
    if (found.status != CaptureStatus::Ok)
        return loaded;
    const Survey &survey = found.survey;
    if (survey.devices.size() > 1) {
        loaded.status = CaptureStatus::Ambiguous;
        loaded.error = ambiguity(path, survey);
        return loaded;
    }
    loaded.notes = captureNotes(path, survey.stats);
    for (const auto &entry : survey.sessions) {
        const DeviceSession &session = entry.second;
        sessionNotes(session, &loaded.notes);
        if (session.isReplayed()) {
            ++loaded.conversations;
            loaded.exchanges += session.replayed;
        }
    }
    if (loaded.conversations == 0) {
        loaded.status = CaptureStatus::NoDevice;
        loaded.error = path + ": nothing of the range finder's to replay: " +
                       (loaded.notes.empty() ? std::string("only connects that got no answer")
                                             : loaded.notes.back());
        return loaded;
    }
    DeviceChoice choice;
    choice.named = device.isSet();
    choice.device = survey.devices.front();
    choice.onlyThisDevice = !choice.named;
    choice.summarize = false;
    loaded.source = std::make_shared<StreamedReplay>(path, choice, end);
    return loaded;
}

CaptureStatus listCapture(const std::string &path, const DeviceFilter &device, std::string *text,
                          std::string *error)
{
    Found found = find(path, device, nullptr);
    if (found.status != CaptureStatus::Ok) {
        *error = found.error;
        return found.status;
    }
    const Survey &survey = found.survey;
    std::string listing = path + ": " + counted(survey.stats.packets, "packet") + ", " +
                          counted(survey.stats.streams, "TCP stream") + ", " +
                          std::to_string(survey.sessions.size()) + " of them the range finder's\n";
    if (survey.devices.size() > 1)
        listing += "note: " + ambiguity(path, survey) + "\n";
    for (const std::string &note : captureNotes(path, survey.stats))
        listing += "note: " + note + "\n";
    auto session = survey.sessions.begin();
    auto other = survey.others.begin();
    while (session != survey.sessions.end() || other != survey.others.end()) {
        if (other == survey.others.end() ||
            (session != survey.sessions.end() && session->first < other->first)) {
            listing += sessionListing((session++)->second);
            continue;
        }
        const TcpStream &stream = (other++)->second;
        listing += fmt::sprintf("stream %zu: %s -> %s, %.3f s to %.3f s: not the range finder\n",
                                stream.number, endpointText(stream.client),
                                endpointText(stream.server), stream.firstTime, stream.lastTime);
    }
    *text = listing;
    return CaptureStatus::Ok;
}

} // namespace capture

// SPDX-License-Identifier: MIT
#include "capture/capture_survey_p.h"

#include <fmt/printf.h>

#include <algorithm>

namespace capture {

namespace {

// Sums up the streams a SessionFinder reports and words the results. ended() takes the range
// finder's sessions and other() the remaining streams; both update the public totals and, if a
// listing is wanted, pass a line to list(), which restores stream order. SessionFinder::finish()
// can still report streams, so Survey::finish() must come after it. captureNotes() shares none of
// this state and works from the CaptureStats alone.
constexpr std::size_t kHeldLines = 4096;

std::string counted(std::size_t n, const char *thing)
{
    return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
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
        // The first problem is printed in full, so only the others are counted here: a count of 3
        // reads "and 2 more like it".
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
    // A refused or unanswered session returns early, without its request counts or problems.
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

void leaveOut(std::vector<std::pair<std::string, Problem>> *leftOut, const std::string &kind,
              const std::string &text, std::size_t count = 1)
{
    auto found =
        std::find_if(leftOut->begin(), leftOut->end(),
                     [&](const std::pair<std::string, Problem> &p) { return p.first == kind; });
    // A new kind starts at 0 because the addition below runs for new and known kinds alike. The
    // text stays that of the first call: counts of 2 and then 3 leave the first text with a total
    // of 5.
    if (found == leftOut->end())
        found = leftOut->insert(leftOut->end(), {kind, Problem{text, 0, 0}});
    found->second.count += count;
}

} // namespace

// With an empty function the survey only counts: ended() and other() test it before building a
// line, since calling an empty std::function throws.
Survey::Survey(ListLine listed) : listed(std::move(listed)) {}

void Survey::ended(std::size_t, const DeviceSession &session)
{
    ++sessions;
    auto counts = std::find_if(devices.begin(), devices.end(), [&](const DeviceCounts &c) {
        return sameEndpoint(c.device, session.device);
    });
    if (counts == devices.end())
        counts = devices.insert(devices.end(), DeviceCounts{session.device, 0, 0});
    ++counts->streams;
    counts->scanRequests += session.scanRequests;
    if (session.isReplayed()) {
        ++conversations;
        exchanges += session.replayed;
    }
    if (!session.missingSide.empty())
        leaveOut(&leftOut, "missing side", missingSideText(session));
    // An exchange with a hole, or cut off by the capture's end, is marked damaged and withheld
    // from the sink; kinds such as "device error" are still handed on. Passing the session's count
    // makes three holes in one stream add 3, not 1.
    for (const auto &entry : session.problems)
        if (entry.first == "hole" || entry.first == "capture end")
            leaveOut(&leftOut, entry.first,
                     fmt::sprintf("stream %zu: %s", session.streamNumber, entry.second.first),
                     entry.second.count);
    if (listed)
        list(session.streamNumber, sessionListing(session));
}

void Survey::other(const TcpStream &stream)
{
    // The && lets withoutData rise only for streams without data, and its old value of 0 picks out
    // the first of them.
    if (stream.bytes[0] + stream.bytes[1] == 0 && withoutData++ == 0)
        firstWithoutData = stream.server;
    if (listed)
        list(stream.number,
             fmt::sprintf("stream %zu: %s -> %s, %.3f s to %.3f s: not the range finder\n",
                          stream.number, endpointText(stream.client), endpointText(stream.server),
                          stream.firstTime, stream.lastTime));
}

void Survey::list(std::size_t number, std::string line)
{
    held.emplace(number, std::move(line));
    while (!held.empty() && (held.begin()->first <= nextLine || held.size() > kHeldLines)) {
        nextLine = std::max(nextLine, held.begin()->first + 1);
        listed(held.begin()->second);
        held.erase(held.begin());
    }
}

void Survey::finish()
{
    // What remains was waiting for a lower-numbered stream that gave no line. The map's key order
    // keeps these lines ascending.
    for (const auto &entry : held)
        listed(entry.second);
    held.clear();
}

std::string snapNote(const CaptureStats &stats)
{
    return fmt::sprintf("%zu of %zu packets are cut to the capture's snap length of %d bytes: "
                        "the data past it is not in the file, so the replies it holds are "
                        "incomplete; capture again without a snap length (tcpdump -s 0)",
                        stats.cutPackets, stats.packets, stats.snapLength);
}

std::vector<std::string> captureNotes(const std::string &path, const CaptureStats &stats)
{
    // The checks are independent, so several notes can apply at once; the result is empty when
    // none does.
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

} // namespace capture

// SPDX-License-Identifier: MIT
#include "serve/live_frames.h"

#include "picture/scan_scale.h"
#include "picture/scan_stats.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>

namespace serve {

namespace {

// Writes the low `bytes` bytes, least significant first: 760 (0x2F8) in two bytes becomes F8 02.
// Higher bits are dropped, and the frame must already be long enough.
void put(std::string &frame, std::size_t at, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        frame[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

void putDouble(std::string &frame, std::size_t at, double value)
{
    static_assert(sizeof(double) == 8, "IEEE 754 binary64");
    uint64_t bits = 0;
    // Copying the bytes is the well-defined way to get at a double's bits; a pointer cast would
    // break the aliasing rules.
    std::memcpy(&bits, &value, sizeof bits);
    // Low half first, so that all eight bytes run least significant first, as in put().
    put(frame, at, static_cast<uint32_t>(bits), 4);
    put(frame, at + 4, static_cast<uint32_t>(bits >> 32), 4);
}

// A failure's message may quote what the device sent, and a device's name
// is what the command line gave: neither need be UTF-8.
constexpr auto kReplaceBadUtf8 = nlohmann::json::error_handler_t::replace;

const char *linkName(host_run::LinkState link)
{
    switch (link) {
    case host_run::LinkState::Connecting: return "connecting";
    case host_run::LinkState::Connected: return "connected";
    case host_run::LinkState::Reconnecting: return "reconnecting";
    }
    return "";
}

} // namespace

// Carries what stays the same for the whole run, so that scan frames need not repeat it.
std::string helloText(const PageSettings &settings)
{
    const nlohmann::json hello = {
        {"type", "hello"},
        {"device", settings.device},
        {"steps", wire::kSteps},
        {"minDistanceMm", wire::kMinDistance},
        {"frontStep", settings.geometry.frontStep},
        {"stepsPerRevolution", settings.geometry.stepsPerRevolution},
        {"fieldOfViewDeg", settings.geometry.fieldOfViewDeg},
        {"plotRangeMm", settings.plotRangeMm},
    };
    // An indent of -1 gives one compact line. With the default error handler, dump() would throw
    // on text that is not UTF-8.
    return hello.dump(-1, ' ', false, kReplaceBadUtf8);
}

std::string scanFrame(int scanNumber, const wire::Scan &scan, double plotRangeMm)
{
    const picture::DistanceScale scale = picture::chooseScale(scan, plotRangeMm);
    const picture::ScanFigures figures = picture::scanFigures(scan);
    const std::size_t steps = scan.distances.size();
    // Sized once, since put() only overwrites. The fixed fields end at byte 40; each step then
    // takes three bytes, so step 384 starts 1152 bytes after the header.
    std::string frame(kScanFrameHeader + 3 * steps, '\0');
    put(frame, 0, kScanFrameFormat, 1);
    put(frame, 1, scale.fixed ? 1 : 0, 1);
    put(frame, 2, static_cast<uint32_t>(steps), 2);
    put(frame, 4, static_cast<uint32_t>(scanNumber), 4);
    put(frame, 8, scan.timestamp, 4);
    put(frame, 12, figures.nearestMm, 4);
    put(frame, 16, figures.medianMm, 4);
    put(frame, 20, figures.farthestMm, 4);
    putDouble(frame, 24, scale.outerMm);
    putDouble(frame, 32, scale.ringMm);
    for (std::size_t i = 0; i < steps; ++i)
        put(frame, kScanFrameHeader + 3 * i, scan.distances[i], 3);
    return frame;
}

// The keys "waiting" and "ended" are present only when they apply, so a reader has to test for
// them.
std::string figuresText(const host_run::LiveFigures &figures, double recentRate)
{
    nlohmann::json text = {
        {"type", "figures"},
        {"scansDone", figures.scansDone},
        {"scansFailed", figures.scansFailed},
        {"failuresByKind", figures.failuresByKind},
        {"lastExchangeMs", figures.lastExchangeMs},
        {"lastFailure", figures.lastFailure},
        {"link", linkName(figures.link)},
        {"scanRate", recentRate},
    };
    if (!figures.waitingFor.empty())
        text["waiting"] = {{"for", figures.waitingFor},
                           {"waitedMs", figures.waitedMs},
                           {"limitMs", figures.waitLimitMs}};
    // Replaces the recent rate: 120 scans in 60 seconds give 2.0, and an elapsed time of zero
    // gives 0 instead of a division by zero.
    if (figures.loopEnded) {
        // The run's own rate, no longer the last second's.
        text["scanRate"] =
            figures.elapsedSeconds > 0 ? figures.scansDone / figures.elapsedSeconds : 0.0;
        text["ended"] = {{"how", figures.ending}, {"elapsedSeconds", figures.elapsedSeconds}};
        if (figures.exitCode)
            text["ended"]["exitCode"] = *figures.exitCode;
    }
    return text.dump(-1, ' ', false, kReplaceBadUtf8);
}

double RecentRate::sample(std::chrono::steady_clock::time_point now, int scansDone)
{
    using std::chrono::duration;
    samples.emplace_back(now, scansDone);
    // Drops the oldest sample while the next one is itself at least a second old. With samples at
    // 0, 0.5, 1.0 and 1.5 s, the one at 0.5 becomes the front, and counts of 5 there and 15 now
    // give 10 per second.
    while (samples.size() > 2 && now - samples[1].first >= std::chrono::seconds(1))
        samples.pop_front();
    const double span = duration<double>(now - samples.front().first).count();
    // Too short a span gives 0 and not a wild figure; this also covers the first sample, whose
    // span is zero.
    return span >= 0.25 ? (scansDone - samples.front().second) / span : 0.0;
}

} // namespace serve

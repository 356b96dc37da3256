// SPDX-License-Identifier: MIT
// A capture turned into what the simulator replays, and the listing of
// what a capture holds: what rangefinder-sim --replay / --list and
// talven-host --sim-replay use. The file is read once to find the range
// finder and what stands in the way of a replay; the replay reads it
// again as it goes (memory bounded by its window, not by the capture).
#ifndef TALVEN_CAPTURE_REPLAY_LOADING_H
#define TALVEN_CAPTURE_REPLAY_LOADING_H

#include "replay/replay_source.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace capture {

// The range finder's address and port; empty: found by what it sends.
struct DeviceFilter {
    std::string address;
    uint16_t port = 0;
    bool isSet() const { return !address.empty(); }
};

enum class CaptureStatus {
    Ok,
    Unsupported, // this build has no capture support
    Unreadable,  // not a capture, or not a link type that is read
    NoDevice,    // no range finder stream in it, or none that can be replayed
    Ambiguous,   // more than one range finder and none named
    Stopped,     // the stop flag was raised while reading
};

struct LoadedReplay {
    CaptureStatus status = CaptureStatus::Unreadable;
    std::string error;              // when not Ok
    std::vector<std::string> notes; // where the replay leaves something out, and why
    std::shared_ptr<replay::ReplaySource> source;
    std::size_t conversations = 0, exchanges = 0; // that the source holds, per pass
    // Made by talven-trace capture: the exchanges go on from one
    // connection to the next, whatever connections the host opens.
    bool fromTrace = false;
};

// "its 20 exchanges", or "100 of its 100000 exchanges": what a replay
// served of the capture's exchanges when it was used up.
inline std::string servedText(uint64_t served, std::size_t exchanges)
{
    const std::string its =
        "its " + std::to_string(exchanges) + (exchanges == 1 ? " exchange" : " exchanges");
    return served >= exchanges ? its : std::to_string(served) + " of " + its;
}

// `stop`, if given, ends the reading early (status Stopped).
LoadedReplay loadReplay(const std::string &path, const DeviceFilter &device, replay::ReplayEnd end,
                        const std::atomic<bool> *stop = nullptr);

// The streams of the capture, for each of the range finder's the number of
// scan replies, their time span, how many decode cleanly and each kind of
// problem, the first of each in full: each stream's lines handed to
// `print` as the stream ends, in the order the streams began, then what
// the file holds in all and its notes.
CaptureStatus listCapture(const std::string &path, const DeviceFilter &device,
                          const std::function<void(const std::string &)> &print,
                          std::string *error);

} // namespace capture

#endif

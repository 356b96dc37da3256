// A capture turned into what the simulator replays, and the listing of
// what a capture holds: what rangefinder-sim --replay / --list and
// talven-host --sim-replay use.
#ifndef TALVEN_CAPTURE_REPLAY_LOADING_H
#define TALVEN_CAPTURE_REPLAY_LOADING_H

#include "replay/replay_script.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace capture {

// The range finder's address and port; empty: found by the scan request.
struct DeviceFilter {
    std::string address;
    uint16_t port = 0;
    bool isSet() const { return !address.empty(); }
};

enum class CaptureStatus {
    Ok,
    Unsupported, // this build has no capture support
    Unreadable,  // not a capture, or not a link type that is read
    NoDevice,    // no range finder stream in it
};

struct LoadedReplay {
    CaptureStatus status = CaptureStatus::Unreadable;
    std::string error;              // when not Ok
    std::vector<std::string> notes; // where the replay ends early, and why
    std::shared_ptr<const sim::ReplayScript> script;
    std::size_t exchanges = 0; // in the script
};

LoadedReplay loadReplay(const std::string &path, const DeviceFilter &device);

// The streams of the capture, for each of the range finder's the number of
// scan replies, their time span, how many decode cleanly and the decoder's
// message for each that does not.
CaptureStatus listCapture(const std::string &path, const DeviceFilter &device, std::string *text,
                          std::string *error);

} // namespace capture

#endif

// The range finder's connections in a capture, as exchanges: each request
// line the host sent, the reply pieces that came before its next request,
// and how the device ended the connection.
#ifndef TALVEN_CAPTURE_DEVICE_SESSIONS_H
#define TALVEN_CAPTURE_DEVICE_SESSIONS_H

#include "capture/capture_reader.h"
#include "capture/replay_loading.h"
#include "replay/replay_script.h"

#include <cstddef>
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
    sim::ReplayEnding ending = sim::ReplayEnding::StayOpen;
};

struct DeviceSession {
    std::size_t streamNumber = 0; // from 1, in capture order
    Endpoint host, device;
    bool refused = false;    // turned away before any request
    bool unanswered = false; // a connect that got no answer at all
    double firstTime = 0, lastTime = 0;
    std::vector<RecordedExchange> exchanges;
    // Set when the stream has a gap: what is missing and where the
    // exchanges end; none after this session are replayed.
    std::string gap;
};

std::vector<DeviceSession> findDeviceSessions(const CaptureContents &contents,
                                              const DeviceFilter &device);

// The sessions up to the first one with a gap, less the connects that got
// no answer (a listening simulator answers every connect).
sim::ReplayScript toReplayScript(const std::vector<DeviceSession> &sessions);

} // namespace capture

#endif

// SPDX-License-Identifier: MIT
// A capture replayed as it is read: a thread reads the file and hands the
// range finder's exchanges, in order, to a window that the replay takes
// them from. The reader waits while the window holds kWindowBytes, so the
// memory a replay takes is bounded by the window, not by the capture; it
// reads on past the window only for a connection that waits for an
// exchange that a later connection's data stands before in the file (two
// connections to the range finder overlapping by more than the window).
// ReplayEnd::Loop reads the file again from its start.
//
// How connections take the recording: as recorded, each connection the
// next recorded conversation (a connection that outlives its own goes on
// with the next); or in one run, as for a capture made from a trace,
// whose connections are made up: each connection goes on where the last
// one left off.
#ifndef TALVEN_CAPTURE_STREAMED_REPLAY_H
#define TALVEN_CAPTURE_STREAMED_REPLAY_H

#include "capture/device_sessions.h"
#include "replay/replay_source.h"

#include <memory>
#include <string>

namespace capture {

constexpr std::size_t kWindowBytes = 8 * 1024 * 1024;

enum class ReplayConnections { AsRecorded, InOneRun };

class StreamedReplay final : public replay::ReplaySource {
public:
    StreamedReplay(const std::string &path, const DeviceChoice &choice, replay::ReplayEnd end,
                   ReplayConnections connections = ReplayConnections::AsRecorded);
    ~StreamedReplay() override;

    Opening open() override;
    bool nextExchange(std::size_t *conversation, replay::ReplayExchange *exchange) override;
    void closed(std::size_t conversation) override;
    void stop() override;

    struct Window;

private:
    std::unique_ptr<Window> d;
};

} // namespace capture

#endif

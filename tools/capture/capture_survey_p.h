// SPDX-License-Identifier: MIT
// One reading of a whole capture, summed up as its streams end: the range
// finders and their counts, what a replay of them holds and leaves out,
// and, for a listing, each stream's line in the order the streams began.
// What it keeps is bounded by the range finders and the kinds of problem,
// not by the number of connections.
#ifndef TALVEN_CAPTURE_CAPTURE_SURVEY_H
#define TALVEN_CAPTURE_CAPTURE_SURVEY_H

#include "capture/capture_reader.h"
#include "capture/device_sessions.h"

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace capture {

// A stream's line, given as its number comes round: `number` from 1.
using ListLine = std::function<void(const std::string &line)>;

struct DeviceCounts {
    Endpoint device;
    std::size_t streams = 0, scanRequests = 0;
};

class Survey : public SessionSink {
public:
    explicit Survey(ListLine listed = {});

    void begun(std::size_t, const DeviceSession &) override {}
    void exchange(std::size_t, RecordedExchange &&) override {}
    void ended(std::size_t index, const DeviceSession &session) override;
    void other(const TcpStream &stream) override;
    // The capture is read: the lines held back go out.
    void finish();

    std::size_t sessions = 0;      // the range finder's
    std::size_t conversations = 0; // of them, those a replay serves
    std::size_t exchanges = 0;     // that they hold
    std::vector<DeviceCounts> devices;
    // What a replay leaves out, one of each kind: the first in full, how
    // many there were.
    std::vector<std::pair<std::string, Problem>> leftOut;
    // Streams without data that went to no range finder found: refused
    // connects or connects that got no answer, and where the first went.
    std::size_t withoutData = 0;
    Endpoint firstWithoutData;

private:
    void list(std::size_t number, std::string line);

    ListLine listed;
    // Lines of streams that ended before one begun earlier, kept until it
    // ends (at most kHeldLines, then the earliest goes out anyway).
    std::map<std::size_t, std::string> held;
    std::size_t nextLine = 1;
};

// The notes of the whole file: where the reading stopped, packets cut by
// the snap length or not read, time going backwards.
std::vector<std::string> captureNotes(const std::string &path, const CaptureStats &stats);
std::string snapNote(const CaptureStats &stats);

} // namespace capture

#endif

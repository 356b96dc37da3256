// SPDX-License-Identifier: MIT
// What goes to the page over its WebSocket. Text frames, JSON: "hello"
// once, with the device and the step geometry, then "figures" as they
// change. Binary frames: one per scan, little-endian:
//
//   offset  bytes  content
//        0      1  format, 1
//        1      1  flags: bit 0, the scale fixed by --plot-range
//        2      2  steps, N
//        4      4  scan number
//        8      4  timestamp, ms
//       12      4  nearest valid distance, mm (0: no valid step)
//       16      4  median
//       20      4  farthest
//       24      8  the picture's outer ring, mm (float64)
//       32      8  between its rings, mm (float64)
//       40     3N  the distances, mm, 3 bytes each
//
// The scale and the figures are worked out here, by the rules of the
// --plot picture, so that the page draws what the window would.
#ifndef TALVEN_SERVE_LIVE_FRAMES_H
#define TALVEN_SERVE_LIVE_FRAMES_H

#include "geometry/geometry.h"
#include "host_run/live_feed.h"
#include "wire/reply_format.h"

#include <chrono>
#include <deque>
#include <string>
#include <utility>

namespace serve {

constexpr int kScanFrameFormat = 1;
constexpr std::size_t kScanFrameHeader = 40;

struct PageSettings {
    std::string device; // HOST:PORT
    geometry::Geometry geometry;
    double plotRangeMm = 0; // the picture's outer ring; 0: from the readings
};

std::string helloText(const PageSettings &settings);
std::string scanFrame(int scanNumber, const wire::Scan &scan, double plotRangeMm);
// `recentRate`: scans a second over the last one, while the loop runs.
std::string figuresText(const host_run::LiveFigures &figures, double recentRate);

// Scans a second over about the last second, from the count sampled at
// each call.
class RecentRate {
public:
    double sample(std::chrono::steady_clock::time_point now, int scansDone);

private:
    std::deque<std::pair<std::chrono::steady_clock::time_point, int>> samples;
};

} // namespace serve

#endif

// SPDX-License-Identifier: MIT
// Figures of one scan: its valid steps, nearest, median and farthest distance.
#ifndef TALVEN_HOST_SCAN_STATS_H
#define TALVEN_HOST_SCAN_STATS_H

#include "wire/reply_format.h"

#include <cstdint>
#include <vector>

namespace picture {

struct ScanFigures {
    int validSteps = 0; // steps with a distance of at least wire::kMinDistance
    uint32_t nearestMm = 0;
    uint32_t medianMm = 0;
    uint32_t farthestMm = 0;
};

ScanFigures scanFigures(const wire::Scan &scan);
// The scan's valid distances, in step order.
std::vector<uint32_t> validDistances(const wire::Scan &scan);

} // namespace picture

#endif

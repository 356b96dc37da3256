// SPDX-License-Identifier: MIT
// The distance scale of a scan's picture: how far out its outer ring lies
// and how far apart its rings are.
#ifndef TALVEN_HOST_SCAN_SCALE_H
#define TALVEN_HOST_SCAN_SCALE_H

#include "wire/reply_format.h"

namespace picture {

struct DistanceScale {
    double outerMm = 0; // the outer ring, the picture's rim
    double ringMm = 0;  // between the rings
    bool fixed = false; // given, not taken from the readings
};

// The scale that shows the bulk of the scan's readings: the farthest reading
// within half as far again as the nearest 80 % reach, so that a few far
// readings (through a door or a window) land on the rim rather than shrink
// the room; at least 1 m, rounded up to a whole ring. `fixedOuterMm` above
// 0 sets the outer ring instead. `zoom` above 1 shows a shorter distance,
// below 1 a longer one.
DistanceScale chooseScale(const wire::Scan &scan, double fixedOuterMm, double zoom = 1.0);

} // namespace picture

#endif

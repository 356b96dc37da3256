// SPDX-License-Identifier: MIT
#include "picture/scan_scale.h"

#include "picture/scan_stats.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace picture {

namespace {

constexpr double kBulkShare = 0.8; // the readings that make the scene for sure
constexpr double kBulkReach = 1.5; // how far beyond them a reading still belongs to it
constexpr double kMinOuterMm = 1000;
constexpr double kRoomAtRimMm = 1.05; // the farthest reading shown just inside the rim

// The ring spacing that gives at most eight rings out to `rangeMm`.
double ringStepMm(double rangeMm)
{
    for (double step : {50.0, 100.0, 250.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0}) {
        if (rangeMm / step <= 8)
            return step;
    }
    return 50000.0;
}

// The farthest reading that belongs to the bulk; 0 without a valid one.
double sceneReachMm(const wire::Scan &scan)
{
    std::vector<uint32_t> valid = validDistances(scan);
    if (valid.empty())
        return 0;
    std::sort(valid.begin(), valid.end());
    const double bulk = valid[static_cast<std::size_t>(kBulkShare * (valid.size() - 1))];
    const auto beyond = std::upper_bound(valid.begin(), valid.end(), bulk * kBulkReach);
    return *(beyond - 1);
}

} // namespace

DistanceScale chooseScale(const wire::Scan &scan, double fixedOuterMm, double zoom)
{
    DistanceScale scale;
    if (fixedOuterMm > 0) {
        scale.fixed = true;
        scale.outerMm = fixedOuterMm / zoom;
        scale.ringMm = ringStepMm(scale.outerMm);
        return scale;
    }
    const double rangeMm = std::max(kMinOuterMm, sceneReachMm(scan) * kRoomAtRimMm) / zoom;
    scale.ringMm = ringStepMm(rangeMm);
    scale.outerMm = std::ceil(rangeMm / scale.ringMm) * scale.ringMm;
    return scale;
}

} // namespace picture

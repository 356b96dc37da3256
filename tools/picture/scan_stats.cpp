// SPDX-License-Identifier: MIT
#include "picture/scan_stats.h"

#include <algorithm>
#include <vector>

namespace picture {

// Gathers a scan's valid distances and boils them down to a few figures: scanFigures works on the
// list that validDistances returns, a copy it may reorder without touching the scan.
std::vector<uint32_t> validDistances(const wire::Scan &scan)
{
    std::vector<uint32_t> valid;
    valid.reserve(scan.distances.size());
    for (uint32_t distance : scan.distances) {
        if (wire::isValidDistance(distance))
            valid.push_back(distance);
    }
    return valid;
}

ScanFigures scanFigures(const wire::Scan &scan)
{
    std::vector<uint32_t> valid = validDistances(scan);
    ScanFigures figures;
    figures.validSteps = static_cast<int>(valid.size());
    if (valid.empty())
        return figures;
    // With an even count this is the upper of the two middle readings: of 4, index 2.
    const auto middle = valid.begin() + static_cast<std::ptrdiff_t>(valid.size() / 2);
    std::nth_element(valid.begin(), middle, valid.end());
    figures.medianMm = *middle;
    const auto extremes = std::minmax_element(valid.begin(), valid.end());
    figures.nearestMm = *extremes.first;
    figures.farthestMm = *extremes.second;
    return figures;
}

} // namespace picture

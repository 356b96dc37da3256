// The synthetic world the simulator scans: a rectangular room with a round
// pillar and a square box that moves a little with every scan, seen from
// the sensor at the origin (straight ahead +x, counter-clockwise +y,
// millimetres), through a field of view and up to a maximum range, with
// small deterministic noise.
#ifndef TALVEN_SIM_SCENE_H
#define TALVEN_SIM_SCENE_H

#include "geometry/geometry.h"

#include <cstdint>
#include <vector>

namespace sim {

struct SceneOptions {
    uint32_t seed = 1;
    double maxRangeMm = 5600.0;
    double noiseMm = 4.0;    // noise is uniform in [-noiseMm, +noiseMm]
    wire::Geometry geometry; // step angles and field of view
};

// What a step reports when it has no measurement (both below
// wire::kMinDistance).
constexpr uint32_t kOutsideFieldOfView = 1;
constexpr uint32_t kBeyondMaxRange = 0;

class Scene {
public:
    explicit Scene(const SceneOptions &options);

    // The wire::kSteps values of scan number `scan` (0, 1, 2, ...): a pure
    // function of the options and the scan number.
    std::vector<uint32_t> distances(uint64_t scan) const;

    // The exact distance along step's ray to the nearest surface in scan
    // number `scan`, no noise, no field of view, no range limit.
    double rayDistance(int step, uint64_t scan) const;

    // Centre of the box in scan number `scan`.
    wire::Point boxCentre(uint64_t scan) const;

    // The room and its contents (millimetres).
    static constexpr double kRoomMinX = -1500, kRoomMaxX = 5000;
    static constexpr double kRoomMinY = -2500, kRoomMaxY = 3200;
    static constexpr double kPillarX = 2200, kPillarY = -900, kPillarRadius = 200;
    static constexpr double kBoxHalfSide = 250;

private:
    SceneOptions options;
};

} // namespace sim

#endif

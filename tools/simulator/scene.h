// SPDX-License-Identifier: MIT
// The synthetic world the simulator scans: a rectangular room with a round
// pillar and a square box that moves a little with every scan, seen from
// the sensor at the origin (straight ahead +x, counter-clockwise +y,
// millimetres), through a field of view and up to a maximum range, with
// small deterministic noise. In the open-door scene the room's door and a
// window stand open, and the steps through them read the far surfaces
// outside, about 60 m away and past the maximum range, as a real range
// finder does through open doors and windows.
#ifndef TALVEN_SIM_SCENE_H
#define TALVEN_SIM_SCENE_H

#include "geometry/geometry.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace simulator {

enum class SceneKind { Room, OpenDoor };

// Each scene by its name: "room", "open-door".
std::vector<std::pair<std::string, SceneKind>> sceneKinds();

struct SceneOptions {
    SceneKind kind = SceneKind::Room;
    uint32_t seed = 1;
    double maxRangeMm = 5600.0;
    double noiseMm = 4.0;        // noise is uniform in [-noiseMm, +noiseMm]
    geometry::Geometry geometry; // step angles and field of view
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

    // The room and its contents (millimetres).
    static constexpr double kRoomMinX = -1500, kRoomMaxX = 5000;
    static constexpr double kRoomMinY = -2500, kRoomMaxY = 3200;
    static constexpr double kPillarX = 2200, kPillarY = -900, kPillarRadius = 200;
    static constexpr double kBoxHalfSide = 250;
    // The open-door scene's openings, and the far surfaces seen through them.
    static constexpr double kDoorMinY = -1600, kDoorMaxY = -700;    // in the wall ahead
    static constexpr double kWindowMinX = 1200, kWindowMaxX = 1800; // in the left wall
    static constexpr double kFarAheadX = 58000, kFarLeftY = 52000;

private:
    // A step's direction (unit vector) and whether it lies in the field of view.
    struct Ray {
        double dx = 0;
        double dy = 0;
        bool measured = false;
    };

    // Centre of the box in scan number `scan`.
    static geometry::Point boxCentre(uint64_t scan);
    // The exact distance along the ray to the nearest surface with the box
    // at `box`, no noise, no field of view, no range limit; `outside` is set
    // when the ray leaves through an opening.
    double rayHit(const Ray &ray, const geometry::Point &box, bool *outside) const;

    SceneOptions options;
    std::vector<Ray> rays; // one per step, from options.geometry
};

} // namespace simulator

#endif

// SPDX-License-Identifier: MIT
#include "simulator/scene.h"

#include "wire/reply_format.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace simulator {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNone = std::numeric_limits<double>::infinity();

uint64_t splitMix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Uniform in [-1, 1], a pure function of its arguments.
double noise(uint32_t seed, uint64_t scan, int step)
{
    const uint64_t h = splitMix(splitMix(splitMix(seed) ^ scan) ^ static_cast<uint64_t>(step));
    return (static_cast<double>(h >> 11) / static_cast<double>(1ull << 53)) * 2.0 - 1.0;
}

// Nearest t > 0 at which origin + t*(dx, dy) enters the axis-aligned box,
// or kNone. The sensor is outside the box.
double rayBox(double dx, double dy, double minX, double maxX, double minY, double maxY)
{
    double tNear = -kNone, tFar = kNone;
    const double d[2] = {dx, dy};
    const double lo[2] = {minX, minY};
    const double hi[2] = {maxX, maxY};
    for (int axis = 0; axis < 2; ++axis) {
        if (std::fabs(d[axis]) < 1e-12) {
            if (0 < lo[axis] || 0 > hi[axis])
                return kNone;
            continue;
        }
        double t1 = lo[axis] / d[axis], t2 = hi[axis] / d[axis];
        if (t1 > t2)
            std::swap(t1, t2);
        tNear = std::max(tNear, t1);
        tFar = std::min(tFar, t2);
    }
    if (tNear > tFar || tNear <= 0)
        return kNone;
    return tNear;
}

// Nearest t > 0 at which the ray meets the circle, or kNone.
double rayCircle(double dx, double dy, double cx, double cy, double r)
{
    const double b = dx * cx + dy * cy; // projection of the centre on the ray
    const double c = cx * cx + cy * cy - r * r;
    const double disc = b * b - c;
    if (disc < 0)
        return kNone;
    const double t = b - std::sqrt(disc);
    return t > 0 ? t : kNone;
}

// Distance from the origin, inside the room, to its walls along the ray.
double rayRoom(double dx, double dy)
{
    double t = kNone;
    if (dx > 1e-12)
        t = std::min(t, Scene::kRoomMaxX / dx);
    if (dx < -1e-12)
        t = std::min(t, Scene::kRoomMinX / dx);
    if (dy > 1e-12)
        t = std::min(t, Scene::kRoomMaxY / dy);
    if (dy < -1e-12)
        t = std::min(t, Scene::kRoomMinY / dy);
    return t;
}

// Through an opening, the ray goes on to the far surface outside it.
double throughOpening(double dx, double dy, double wallT)
{
    const double x = dx * wallT, y = dy * wallT;
    const double slack = 1e-6;
    if (x >= Scene::kRoomMaxX - slack && y >= Scene::kDoorMinY && y <= Scene::kDoorMaxY)
        return Scene::kFarAheadX / dx;
    if (y >= Scene::kRoomMaxY - slack && x >= Scene::kWindowMinX && x <= Scene::kWindowMaxX)
        return Scene::kFarLeftY / dy;
    return kNone;
}

} // namespace

std::vector<std::pair<std::string, SceneKind>> sceneKinds()
{
    return {{"room", SceneKind::Room}, {"open-door", SceneKind::OpenDoor}};
}

Scene::Scene(const SceneOptions &options_) : options(options_), rays(wire::kSteps)
{
    // The steps' directions are fixed by the geometry: worked out once, not
    // every scan, since they are most of a scan's cost.
    for (int step = 0; step < wire::kSteps; ++step) {
        Ray &ray = rays[static_cast<std::size_t>(step)];
        const double a = geometry::stepAngleRad(step, options.geometry);
        ray.dx = std::cos(a);
        ray.dy = std::sin(a);
        ray.measured = geometry::insideFieldOfView(step, options.geometry);
    }
}

geometry::Point Scene::boxCentre(uint64_t scan)
{
    // A slow loop in front and to the left of the sensor: about 8 mm per
    // scan, once round in 200 scans.
    const double phase = 2.0 * kPi * static_cast<double>(scan % 200) / 200.0;
    geometry::Point c;
    c.x = 1400.0 + 250.0 * std::cos(phase);
    c.y = 1300.0 + 150.0 * std::sin(phase);
    return c;
}

double Scene::rayHit(const Ray &ray, const geometry::Point &box, bool *outside) const
{
    const double dx = ray.dx, dy = ray.dy;
    double t = rayRoom(dx, dy);
    const double far = options.kind == SceneKind::OpenDoor ? throughOpening(dx, dy, t) : kNone;
    if (far != kNone)
        t = far;
    t = std::min(t, rayCircle(dx, dy, kPillarX, kPillarY, kPillarRadius));
    t = std::min(t, rayBox(dx, dy, box.x - kBoxHalfSide, box.x + kBoxHalfSide, box.y - kBoxHalfSide,
                           box.y + kBoxHalfSide));
    *outside = far != kNone && t == far;
    return t;
}

std::vector<uint32_t> Scene::distances(uint64_t scan) const
{
    std::vector<uint32_t> out(wire::kSteps);
    const geometry::Point box = boxCentre(scan);
    for (int step = 0; step < wire::kSteps; ++step) {
        const Ray &ray = rays[static_cast<std::size_t>(step)];
        if (!ray.measured) {
            out[static_cast<std::size_t>(step)] = kOutsideFieldOfView;
            continue;
        }
        bool outside = false;
        const double exact = rayHit(ray, box, &outside);
        if (!(exact <= options.maxRangeMm) && !outside) {
            out[static_cast<std::size_t>(step)] = kBeyondMaxRange;
            continue;
        }
        const double measured = exact + options.noiseMm * noise(options.seed, scan, step);
        const double clamped =
            std::min(std::max(std::round(measured), static_cast<double>(wire::kMinDistance)),
                     static_cast<double>(wire::kMaxDistance));
        out[static_cast<std::size_t>(step)] = static_cast<uint32_t>(clamped);
    }
    return out;
}

} // namespace simulator

/*
 * Turns step numbers into angles, field of view tests and points, using a Geometry that
 * parseGeometry fills through the key table. The front step lies at angle 0, with higher steps at
 * positive angles. The table's minimum of 1 for steps-per-rev keeps the angle divisions away from
 * zero.
 */
#include "geometry/geometry.h"

#include "cli/key_list.h"
#include "cli/numbers.h"
#include "cli/takes.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace wire {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The keys of the setting, with the bounds that keep every angle finite.
const std::vector<cli::Key<Geometry>> kGeometryKeys = {
    {"fov", "DEG", cli::into(&Geometry::fieldOfViewDeg, cli::Number{0, 360})},
    {"front-step", "N", cli::into(&Geometry::frontStep, cli::WholeNumber{0, 100000})},
    {"steps-per-rev", "N", cli::into(&Geometry::stepsPerRevolution, cli::WholeNumber{1, 100000})},
};

} // namespace

cli::Refused parseGeometry(const std::string &text, Geometry *geometry)
{
    return cli::takeKeyList(text, kGeometryKeys, geometry);
}

double stepAngleDeg(int step, const Geometry &geometry)
{
    // The int difference meets 360.0 before the division, so no fraction is cut off: with
    // frontStep 384 and 1024 steps per revolution, step 640 gives 256 * 360.0 / 1024 = 90 degrees.
    return (step - geometry.frontStep) * 360.0 / geometry.stepsPerRevolution;
}

double stepAngleRad(int step, const Geometry &geometry)
{
    return (step - geometry.frontStep) * (2.0 * kPi) / geometry.stepsPerRevolution;
}

bool insideFieldOfView(int step, const Geometry &geometry)
{
    return std::fabs(stepAngleDeg(step, geometry)) <= geometry.fieldOfViewDeg / 2.0;
}

AngleSpan measuredSpan(int steps, const Geometry &geometry)
{
    AngleSpan span;
    // Each end is the narrower of scan and field of view: with 240 degrees, a step 0 at -135 is
    // clamped to -120.
    span.firstDeg = std::max(stepAngleDeg(0, geometry), -geometry.fieldOfViewDeg / 2.0);
    span.lastDeg = std::min(stepAngleDeg(steps - 1, geometry), geometry.fieldOfViewDeg / 2.0);
    return span;
}

Point stepPoint(int step, double distanceMm, const Geometry &geometry)
{
    const double a = stepAngleRad(step, geometry);
    Point p;
    p.x = distanceMm * std::cos(a);
    p.y = distanceMm * std::sin(a);
    return p;
}

} // namespace wire

#include "wire/geometry.h"

#include <cmath>

namespace wire {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

double stepAngleDeg(int step, const Geometry &geometry)
{
    return (step - geometry.frontStep) * 360.0 / geometry.stepsPerRevolution;
}

double stepAngleRad(int step, const Geometry &geometry)
{
    return (step - geometry.frontStep) * (2.0 * kPi) / geometry.stepsPerRevolution;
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

// SPDX-License-Identifier: MIT
#include "geometry/geometry.h"

#include "cli/key_list.h"
#include "cli/numbers.h"
#include "cli/takes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace geometry {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The keys of the setting, with the bounds that keep every angle finite.
const std::vector<cli::Key<Geometry>> kGeometryKeys = {
    {"fov", "DEG", cli::into(&Geometry::fieldOfViewDeg, cli::Number{0, 360})},
    {"front-step", "N", cli::into(&Geometry::frontStep, cli::WholeNumber{0, 100000})},
    {"steps-per-rev", "N", cli::into(&Geometry::stepsPerRevolution, cli::WholeNumber{1, 100000})},
};

// Degrees with at most two decimals, trailing zeros dropped: "55", "-132.19".
std::string degreesText(double degrees)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", degrees);
    std::string shown = text;
    shown.erase(shown.find_last_not_of('0') + 1);
    if (shown.back() == '.')
        shown.pop_back();
    return shown == "-0" ? "0" : shown;
}

std::string rangeText(double from, double to)
{
    return degreesText(from) + " to " + degreesText(to);
}

} // namespace

cli::Refused parseGeometry(const std::string &text, Geometry *geometry)
{
    return cli::takeKeyList(text, kGeometryKeys, geometry);
}

double stepAngleDeg(int step, const Geometry &geometry)
{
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

std::string uncoveredFieldWarning(int steps, const Geometry &geometry)
{
    // Within rounding, a step on the field's edge covers it.
    constexpr double kSlackDeg = 1e-9;
    const double half = geometry.fieldOfViewDeg / 2.0;
    const double first = stepAngleDeg(0, geometry);
    const double last = stepAngleDeg(steps - 1, geometry);
    std::string unmeasured;
    if (first > -half + kSlackDeg)
        unmeasured = rangeText(-half, std::min(first, half));
    if (last < half - kSlackDeg)
        unmeasured += (unmeasured.empty() ? "" : " and ") + rangeText(std::max(last, -half), half);
    if (unmeasured.empty())
        return {};
    return "the field of view spans " + rangeText(-half, half) +
           " degrees, but the scan request's steps 0 to " + std::to_string(steps - 1) +
           " point from " + rangeText(first, last) + " degrees: " + unmeasured +
           " degrees are never measured (is --geometry the range finder's?)";
}

} // namespace geometry

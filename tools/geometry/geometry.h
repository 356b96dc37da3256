// SPDX-License-Identifier: MIT
// Where each step of a scan points. Step s lies
// (s - frontStep) x 360 / stepsPerRevolution degrees from straight ahead,
// counter-clockwise positive (seen from above). Straight ahead is +x and
// counter-clockwise is towards +y, so a point at step s and distance d is
// (d cos a, d sin a). The range finder measures only within its field of
// view, centred on straight ahead.
#ifndef TALVEN_WIRE_GEOMETRY_H
#define TALVEN_WIRE_GEOMETRY_H

#include "cli/refusal.h"

#include <string>

namespace geometry {

constexpr int kDefaultFrontStep = 384;           // the step straight ahead
constexpr int kDefaultStepsPerRevolution = 1024; // angular resolution
constexpr double kDefaultFieldOfViewDeg = 240.0;

struct Geometry {
    int frontStep = kDefaultFrontStep;
    int stepsPerRevolution = kDefaultStepsPerRevolution; // > 0
    double fieldOfViewDeg = kDefaultFieldOfViewDeg;      // 0 to 360
};

// The one geometry setting of both tools: comma-separated KEY=VALUE items,
// any of fov=DEG (0 to 360), front-step=N (0 to 100000) and
// steps-per-rev=N (1 to 100000), e.g. "fov=270,front-step=540". Items
// left out keep *geometry's value. When refused, *geometry is unchanged
// and the refusal names the item.
cli::Refused parseGeometry(const std::string &text, Geometry *geometry);

double stepAngleDeg(int step, const Geometry &geometry = Geometry());
double stepAngleRad(int step, const Geometry &geometry = Geometry());
bool insideFieldOfView(int step, const Geometry &geometry = Geometry());

// The angles that steps 0 .. steps-1 measure: their span, cut to the field
// of view. firstDeg > lastDeg when no step lies inside it.
struct AngleSpan {
    double firstDeg = 0;
    double lastDeg = 0;
};
AngleSpan measuredSpan(int steps, const Geometry &geometry = Geometry());

// Empty when steps 0 .. steps-1 reach across the whole field of view;
// otherwise a warning that names the angles of it that no step measures,
// for a program to print: the geometry is then likely not the device's.
std::string uncoveredFieldWarning(int steps, const Geometry &geometry);

// A point of the scan plane in millimetres, sensor at the origin.
struct Point {
    double x = 0;
    double y = 0;
};
Point stepPoint(int step, double distanceMm, const Geometry &geometry = Geometry());

} // namespace geometry

#endif

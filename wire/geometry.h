// Where each step of a scan points. Step s lies
// (s - frontStep) x 360 / stepsPerRevolution degrees from straight ahead,
// counter-clockwise positive (seen from above). Straight ahead is +x and
// counter-clockwise is towards +y, so a point at step s and distance d is
// (d cos a, d sin a).
#ifndef TALVEN_WIRE_GEOMETRY_H
#define TALVEN_WIRE_GEOMETRY_H

namespace wire {

constexpr int kDefaultFrontStep = 384;          // the step straight ahead
constexpr int kDefaultStepsPerRevolution = 1024; // angular resolution

struct Geometry {
    int frontStep = kDefaultFrontStep;
    int stepsPerRevolution = kDefaultStepsPerRevolution; // > 0
};

double stepAngleDeg(int step, const Geometry &geometry = Geometry());
double stepAngleRad(int step, const Geometry &geometry = Geometry());

// A point of the scan plane in millimetres, sensor at the origin.
struct Point {
    double x = 0;
    double y = 0;
};
Point stepPoint(int step, double distanceMm, const Geometry &geometry = Geometry());

} // namespace wire

#endif

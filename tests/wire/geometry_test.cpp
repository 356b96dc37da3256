/*
 * Pins down how a step number becomes an angle and a point: the front step is 0 degrees, higher
 * steps turn counter-clockwise, x points ahead and y to the left. Expected angles follow (step -
 * front) * 360 / steps per revolution, first with the default settings, then with a Geometry
 * passed in.
 */
#include "wire/geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(Geometry, DefaultSteps)
{
    EXPECT_EQ(wire::kDefaultFrontStep, 384);
    EXPECT_EQ(wire::kDefaultStepsPerRevolution, 1024);
    EXPECT_DOUBLE_EQ(wire::stepAngleDeg(384), 0.0);
    EXPECT_DOUBLE_EQ(wire::stepAngleDeg(0), -135.0);
    EXPECT_DOUBLE_EQ(wire::stepAngleDeg(760), 132.1875);
    EXPECT_DOUBLE_EQ(wire::stepAngleDeg(640), 90.0); // counter-clockwise: left
    EXPECT_DOUBLE_EQ(wire::stepAngleDeg(128), -90.0);
    EXPECT_NEAR(wire::stepAngleRad(640), kPi / 2, 1e-12);
    EXPECT_NEAR(wire::stepAngleRad(1), -(383.0 * 2 * kPi / 1024), 1e-12);
}

TEST(Geometry, Points)
{
    wire::Point ahead = wire::stepPoint(384, 1000);
    EXPECT_NEAR(ahead.x, 1000, 1e-9);
    EXPECT_NEAR(ahead.y, 0, 1e-9);
    wire::Point left = wire::stepPoint(640, 1000);
    // The cosine of a rounded pi/2 is not exactly 0, so this needs a tolerance.
    EXPECT_NEAR(left.x, 0, 1e-9);
    EXPECT_NEAR(left.y, 1000, 1e-9);
    wire::Point right = wire::stepPoint(128, 500);
    EXPECT_NEAR(right.x, 0, 1e-9);
    EXPECT_NEAR(right.y, -500, 1e-9);
}

TEST(Geometry, Settings)
{
    wire::Geometry g;
    g.frontStep = 540;
    // A quarter degree per step: 900 is 360 steps past the front, which gives 90 degrees.
    g.stepsPerRevolution = 1440;
    EXPECT_DOUBLE_EQ(wire::stepAngleDeg(540, g), 0.0);
    EXPECT_DOUBLE_EQ(wire::stepAngleDeg(900, g), 90.0);
}

} // namespace

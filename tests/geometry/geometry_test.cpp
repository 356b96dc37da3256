// SPDX-License-Identifier: MIT
#include "geometry/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

constexpr double kPi = 3.14159265358979323846;

// An angle is the step's offset from the front step times 360 / 1024 = 0.3515625 degrees. Step 760
// lies 376 steps past 384 and gives 132.1875; step 0 lies 384 before it and gives -135. That step
// width is exact in binary, so degrees compare with EXPECT_DOUBLE_EQ, while radians involve pi and
// need a tolerance.
TEST(Geometry, DefaultSteps)
{
    EXPECT_EQ(geometry::kDefaultFrontStep, 384);
    EXPECT_EQ(geometry::kDefaultStepsPerRevolution, 1024);
    EXPECT_DOUBLE_EQ(geometry::stepAngleDeg(384), 0.0);
    EXPECT_DOUBLE_EQ(geometry::stepAngleDeg(0), -135.0);
    EXPECT_DOUBLE_EQ(geometry::stepAngleDeg(760), 132.1875);
    EXPECT_DOUBLE_EQ(geometry::stepAngleDeg(640), 90.0); // counter-clockwise: left
    EXPECT_DOUBLE_EQ(geometry::stepAngleDeg(128), -90.0);
    EXPECT_NEAR(geometry::stepAngleRad(640), kPi / 2, 1e-12);
    EXPECT_NEAR(geometry::stepAngleRad(1), -(383.0 * 2 * kPi / 1024), 1e-12);
}

// x points straight ahead and y to the left, so a quarter turn moves the whole distance from one
// axis to the other: step 640 at 1000 gives (0, 1000), step 128 at 500 gives (0, -500). The
// tolerance takes up the tiny remainder that a rounded pi leaves on the axis that should read 0.
TEST(Geometry, Points)
{
    geometry::Point ahead = geometry::stepPoint(384, 1000);
    EXPECT_NEAR(ahead.x, 1000, 1e-9);
    EXPECT_NEAR(ahead.y, 0, 1e-9);
    geometry::Point left = geometry::stepPoint(640, 1000);
    EXPECT_NEAR(left.x, 0, 1e-9);
    EXPECT_NEAR(left.y, 1000, 1e-9);
    geometry::Point right = geometry::stepPoint(128, 500);
    EXPECT_NEAR(right.x, 0, 1e-9);
    EXPECT_NEAR(right.y, -500, 1e-9);
}

TEST(Geometry, Settings)
{
    geometry::Geometry g;
    // With 1440 steps a revolution one step is 0.25 degrees, so step 900, 360 steps past the
    // front, points to 90.
    g.frontStep = 540;
    g.stepsPerRevolution = 1440;
    EXPECT_DOUBLE_EQ(geometry::stepAngleDeg(540, g), 0.0);
    EXPECT_DOUBLE_EQ(geometry::stepAngleDeg(900, g), 90.0);
}

TEST(Geometry, FieldOfView)
{
    // 240 degrees centred ahead: steps 43 to 725 of the default geometry.
    EXPECT_FALSE(geometry::insideFieldOfView(42));
    // Half the field is 120 degrees, or 341.33 steps. 341 steps off the front is 119.88 degrees
    // and inside, 342 is 120.23 and outside, hence 384 - 341 = 43 and 384 + 341 = 725.
    EXPECT_TRUE(geometry::insideFieldOfView(43));
    EXPECT_TRUE(geometry::insideFieldOfView(384));
    EXPECT_TRUE(geometry::insideFieldOfView(725));
    EXPECT_FALSE(geometry::insideFieldOfView(726));
    // The span ends at the field's own edges, not at the outermost steps inside it, which lie at
    // 119.88 degrees to either side.
    const geometry::AngleSpan span = geometry::measuredSpan(761);
    EXPECT_DOUBLE_EQ(span.firstDeg, -120.0);
    EXPECT_DOUBLE_EQ(span.lastDeg, 120.0);

    // Wider than the steps reach: the steps' own span.
    geometry::Geometry wide;
    wide.fieldOfViewDeg = 360;
    EXPECT_DOUBLE_EQ(geometry::measuredSpan(761, wide).firstDeg, -135.0);
    EXPECT_DOUBLE_EQ(geometry::measuredSpan(761, wide).lastDeg, 132.1875);
}

struct GeometryCase {
    const char *text;
    int frontStep;
    int stepsPerRevolution;
    double fieldOfViewDeg;
};

TEST(Geometry, ParsesEachKeyAndKeepsTheOthers)
{
    // A key that a row leaves out must keep its default of 384, 1024 or 240. The order of the keys
    // is free, and a repeated key takes its last value: fov=100,fov=200 leaves 200.
    const GeometryCase cases[] = {
        {"fov=270", 384, 1024, 270},
        {"front-step=540", 540, 1024, 240},
        {"steps-per-rev=1440", 384, 1440, 240},
        {"steps-per-rev=1440,fov=90.5,front-step=0", 0, 1440, 90.5},
        {"fov=0", 384, 1024, 0},
        {"fov=360,front-step=100000,steps-per-rev=100000", 100000, 100000, 360},
        {"fov=100,fov=200", 384, 1024, 200},
    };
    for (const GeometryCase &c : cases) {
        geometry::Geometry g;
        const cli::Refused refused = geometry::parseGeometry(c.text, &g);
        ASSERT_FALSE(refused) << c.text << ": " << cli::refusalText("--geometry", *refused);
        EXPECT_EQ(g.frontStep, c.frontStep) << c.text;
        EXPECT_EQ(g.stepsPerRevolution, c.stepsPerRevolution) << c.text;
        EXPECT_DOUBLE_EQ(g.fieldOfViewDeg, c.fieldOfViewDeg) << c.text;
    }
}

TEST(Geometry, RefusesWhatIsNotAGeometryAndSaysWhy)
{
    const char *const item = "KEY=VALUE items (keys: fov, front-step, steps-per-rev)";
    const std::string fov = "fov=DEG with a number from 0 to 360";
    const std::string frontStep = "front-step=N with a whole number from 0 to 100000";
    const std::string stepsPerRev = "steps-per-rev=N with a whole number from 1 to 100000";
    // `given` is the item at fault, not the whole text: a trailing comma makes an empty last item,
    // and "front-step=5,fov=400" blames fov=400. A semicolon separates nothing, so in
    // "fov=240;front-step=384" the rest belongs to fov's value.
    const struct {
        const char *text;
        std::string needs;
        const char *given;
    } cases[] = {
        {"", item, ""},
        {"fov", item, "fov"},
        {"=5", item, "=5"},
        {"fov=240,", item, ""},
        {"front=384", item, "front=384"},
        {"fov=400", fov, "fov=400"},
        {"fov=-1", fov, "fov=-1"},
        {"fov=nan", fov, "fov=nan"},
        {"fov=", fov, "fov="},
        {"fov=90deg", fov, "fov=90deg"},
        {"front-step=-3", frontStep, "front-step=-3"},
        {"front-step=1.5", frontStep, "front-step=1.5"},
        {"steps-per-rev=0", stepsPerRev, "steps-per-rev=0"},
        {"steps-per-rev=99999999999999999999", stepsPerRev, "steps-per-rev=99999999999999999999"},
        {"fov=240;front-step=384", fov, "fov=240;front-step=384"},
        {"front-step=5,fov=400", fov, "fov=400"},
    };
    for (const auto &c : cases) {
        geometry::Geometry g;
        // 7 is neither the default nor a value in the table, so both a reset to 384 and a
        // half-applied "front-step=5,fov=400" would show.
        g.frontStep = 7;
        const cli::Refused refused = geometry::parseGeometry(c.text, &g);
        ASSERT_TRUE(refused) << c.text;
        EXPECT_EQ(refused->needs, c.needs) << c.text;
        EXPECT_EQ(refused->given, std::string(c.given)) << c.text;
        EXPECT_EQ(g.frontStep, 7) << c.text << ": unchanged on failure";
        EXPECT_EQ(g.stepsPerRevolution, geometry::kDefaultStepsPerRevolution) << c.text;
        EXPECT_DOUBLE_EQ(g.fieldOfViewDeg, geometry::kDefaultFieldOfViewDeg) << c.text;
    }
}

// The scan request's 761 steps against the field of view: a warning names
// the angles no step reaches, and says nothing when every one is reached.
TEST(Geometry, WarnsWhenTheStepsLeaveSomeOfTheFieldOfViewUnmeasured)
{
    // The second text is a part the warning must contain, and an empty one means no warning.
    // Angles are not wrapped at 360 degrees: with front-step=0 the steps reach 267.19, yet -120 to
    // 0 still counts as unmeasured.
    const std::pair<const char *, const char *> cases[] = {
        {"fov=240", ""},
        {"fov=0", ""},
        {"fov=180,front-step=380,steps-per-rev=1440", ""},
        {"fov=190,front-step=380,steps-per-rev=1440", ""}, // steps reach both edges exactly
        {"fov=270,front-step=540,steps-per-rev=1440",
         "the field of view spans -135 to 135 degrees, but the scan request's steps 0 to 760 point "
         "from -135 to 55 degrees: 55 to 135 degrees are never measured"},
        {"fov=240,front-step=380,steps-per-rev=1440",
         "point from -95 to 95 degrees: -120 to -95 and 95 to 120 degrees are never measured"},
        {"fov=360", "-180 to -135 and 132.19 to 180 degrees are never measured"},
        {"front-step=0", "point from 0 to 267.19 degrees: -120 to 0 degrees are never measured"},
        {"front-step=100000", ": -120 to 120 degrees are never measured"},
    };
    for (const auto &c : cases) {
        geometry::Geometry g;
        ASSERT_FALSE(geometry::parseGeometry(c.first, &g)) << c.first;
        const std::string warning = geometry::uncoveredFieldWarning(761, g);
        if (!*c.second)
            EXPECT_EQ(warning, "") << c.first;
        else
            EXPECT_NE(warning.find(c.second), std::string::npos) << c.first << ": " << warning;
    }
}

} // namespace

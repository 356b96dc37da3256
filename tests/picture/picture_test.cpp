// SPDX-License-Identifier: MIT
// The picture of a scan: the distance scale it picks from the readings,
// the readings beyond its rim, and a legend of what it drew.
#include "picture/scan_painter.h"
#include "picture/scan_scale.h"
#include "simulator/scene.h"

#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Builds scans either from the simulator's scenes or from a formula per step, has a scale chosen
// for them and paints them into off-screen images. The results are judged in three ways: by the
// scale's numbers, by the pixels of the image, and by the list of texts with their boxes that
// painting can fill in. Tests that paint share a fixture which keeps a Qt application alive around
// them. The table-driven tests take their scans as functions, so that a scan is built only when
// its test runs.
constexpr double kPi = 3.14159265358979323846;

wire::Scan sceneScan(simulator::SceneKind kind)
{
    simulator::SceneOptions options;
    options.kind = kind;
    wire::Scan scan;
    scan.distances = simulator::Scene(options).distances(0);
    return scan;
}

// Every step from `distance(step)`.
wire::Scan scanOf(const std::function<uint32_t(int)> &distance)
{
    wire::Scan scan;
    // Readings are appended in step order, so the index into distances is the step number that the
    // painting tests later turn into an angle.
    for (int step = 0; step < wire::kSteps; ++step)
        scan.distances.push_back(distance(step));
    return scan;
}

struct ScaleCase {
    const char *name;
    std::function<wire::Scan()> scan;
    // Zero leaves the rim to be chosen from the readings; a positive value sets it and must come
    // back with scale.fixed true.
    double fixedOuterMm;
    // Divides the rim, fixed or chosen: the room's 6000 mm at zoom 2 becomes 3000 mm, and a fixed
    // 4000 mm at zoom 0.5 becomes 8000 mm. The ring spacing follows the resulting rim.
    double zoom;
    double outerMm; // the rim chosen
    double ringMm;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in messages where
// it would otherwise dump the struct's bytes.
void PrintTo(const ScaleCase &c, std::ostream *out) { *out << c.name; }

class ScaleChosen : public ::testing::TestWithParam<ScaleCase> {};

// A few far readings must not stretch the scale, but many must. With 761 steps, one in twenty at
// 59 m is 39 readings and the rim stays at 3500 mm; one in three is 254 readings and the rim grows
// to 70000 mm. The corridor's last step reads 1000 + 25 * 760 = 20000 mm, inside its 25000 mm rim.
TEST_P(ScaleChosen, FitsTheScene)
{
    const picture::DistanceScale scale =
        picture::chooseScale(GetParam().scan(), GetParam().fixedOuterMm, GetParam().zoom);
    // Exact comparison of doubles works here because the expected rims and spacings are whole
    // millimetres, which a double holds without rounding.
    EXPECT_EQ(scale.outerMm, GetParam().outerMm);
    EXPECT_EQ(scale.ringMm, GetParam().ringMm);
    EXPECT_EQ(scale.fixed, GetParam().fixedOuterMm > 0);
}

// The room's walls lie from 1.5 m to 5.6 m (the simulator's range) away.
INSTANTIATE_TEST_SUITE_P(
    Readings, ScaleChosen,
    ::testing::Values(
        ScaleCase{"EveryStepAt2m", [] { return scanOf([](int) { return 2000u; }); }, 0, 1, 2500,
                  500},
        ScaleCase{"TheSimulatorsRoom", [] { return sceneScan(simulator::SceneKind::Room); }, 0, 1,
                  6000, 1000},
        ScaleCase{"TheRoomThroughAnOpenDoor",
                  [] { return sceneScan(simulator::SceneKind::OpenDoor); }, 0, 1, 6000, 1000},
        ScaleCase{"OneStepInTwentyAt59m",
                  [] { return scanOf([](int step) { return step % 20 ? 3000u : 59000u; }); }, 0, 1,
                  3500, 500},
        ScaleCase{"OneStepInThreeAt59m",
                  [] { return scanOf([](int step) { return step % 3 ? 3000u : 59000u; }); }, 0, 1,
                  70000, 10000},
        ScaleCase{
            "ACorridorTo20m",
            [] { return scanOf([](int step) { return static_cast<uint32_t>(1000 + 25 * step); }); },
            0, 1, 25000, 5000},
        ScaleCase{"NoValidReading", [] { return scanOf([](int) { return 0u; }); }, 0, 1, 1000, 250},
        ScaleCase{"EverythingNear", [] { return scanOf([](int) { return 300u; }); }, 0, 1, 1000,
                  250},
        ScaleCase{"TheRoomZoomedIn", [] { return sceneScan(simulator::SceneKind::Room); }, 0, 2,
                  3000, 500},
        ScaleCase{"FixedAt4m", [] { return sceneScan(simulator::SceneKind::OpenDoor); }, 4000, 1,
                  4000, 500},
        ScaleCase{"FixedAt7m3", [] { return sceneScan(simulator::SceneKind::Room); }, 7300, 1, 7300,
                  1000},
        ScaleCase{"FixedAt4mZoomedOut", [] { return sceneScan(simulator::SceneKind::Room); }, 4000,
                  0.5, 8000, 1000}),
    [](const ::testing::TestParamInfo<ScaleCase> &info) { return std::string(info.param.name); });

class Painted : public ::testing::Test {
protected:
    // Runs once for each test suite, including those of the derived fixtures. Suites run one after
    // another, so the shared pointer holds one application at a time, as Qt requires.
    static void SetUpTestSuite()
    {
        // The platform plugin is picked while the application is constructed, so this has to come
        // first; it lets the tests run without a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QGuiApplication keeps referring to argc and argv for as long as it lives, so they are
        // static and outlast this function.
        static int argc = 1;
        static char name[] = "picture_test";
        static char *argv[] = {name, nullptr};
        application = new QGuiApplication(argc, argv);
    }
    static void TearDownTestSuite()
    {
        delete application;
        application = nullptr;
    }

    // The picture at its natural size, and the texts it wrote.
    QImage paint(const picture::ScanPicture &picture,
                 std::vector<picture::PictureText> *texts = nullptr)
    {
        QImage image(picture::ScanPicture::naturalSize(), QImage::Format_ARGB32);
        QPainter painter(&image);
        picture.paint(painter, image.size(), texts);
        return image;
    }

    static QGuiApplication *application;
    geometry::Geometry geometry;
};

QGuiApplication *Painted::application = nullptr;

// The upper limits on green and blue are what reject light greys and white: (200, 60, 60) passes,
// (255, 255, 255) does not.
bool reddish(QRgb pixel) { return qRed(pixel) > 150 && qGreen(pixel) < 130 && qBlue(pixel) < 130; }

// Zoomed in on the room, and through the open door: every reading beyond
// the rim is marked on it, just outside, at its own angle, and named when
// hovered.
TEST_F(Painted, ReadingsBeyondTheRimAreMarkedOnIt)
{
    // 0.0 lets the scale fit itself to the scene, leaving few readings outside; 2000.0 forces a
    // tight rim that leaves hundreds outside.
    for (const double fixedMm : {0.0, 2000.0}) {
        const wire::Scan scan = sceneScan(simulator::SceneKind::OpenDoor);
        const picture::ScanPicture picture(scan, 1, geometry, picture::chooseScale(scan, fixedMm));
        const QImage image = paint(picture);
        const picture::PictureDisc disc = picture.disc(image.size());
        const double rimMm = picture::chooseScale(scan, fixedMm).outerMm;
        int beyond = 0;
        int marked = 0;
        int named = 0;
        for (int step = 0; step < wire::kSteps; ++step) {
            const uint32_t d = scan.distances[static_cast<std::size_t>(step)];
            // A reading exactly on the rim counts as inside, and an invalid one has no place on
            // the rim at all.
            if (!wire::isValidDistance(d) || d <= rimMm)
                continue;
            ++beyond;
            // Angle 0 points straight up because image y grows downwards, and positive angles turn
            // to the left: 90 degrees gives the direction (-1, 0). The sampled point lies 3 px
            // outside the circle.
            const double rad = geometry::stepAngleRad(step, geometry);
            const QPointF at =
                disc.centre + QPointF(-std::sin(rad), -std::cos(rad)) * (disc.radiusPx + 3);
            // Neighbouring steps' marks lie 2.8 px apart there.
            bool red = false;
            // toPoint rounds to whole pixels, so the pixels around the result are searched as
            // well.
            for (int dx = -1; dx <= 1; ++dx) {
                for (int dy = -1; dy <= 1; ++dy)
                    red = red || reddish(image.pixel(at.toPoint() + QPoint(dx, dy)));
            }
            marked += red;
            // The step found may be a neighbour of the one aimed at, so the test only asks that it
            // too lies beyond the rim. A negative answer must be ruled out before it is used as an
            // index.
            const int near = picture.stepNear(image.size(), at, 4);
            named += near >= 0 && scan.distances[static_cast<std::size_t>(near)] > rimMm;
        }
        // Without a lower bound the two equalities below would also hold for 0 readings beyond the
        // rim, and the test would prove nothing.
        EXPECT_GT(beyond, fixedMm > 0 ? 300 : 20) << "rim at " << rimMm << " mm";
        EXPECT_EQ(marked, beyond) << "rim at " << rimMm << " mm";
        EXPECT_EQ(named, beyond) << "rim at " << rimMm << " mm";
    }
}

struct LegendCase {
    const char *name;
    std::function<wire::Scan()> scan;
    std::vector<const char *> shown;
    std::vector<const char *> notShown;
};

void PrintTo(const LegendCase &c, std::ostream *out) { *out << c.name; }

// Painted already derives from Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class LegendOf : public Painted, public ::testing::WithParamInterface<LegendCase> {};

TEST_P(LegendOf, NamesWhatIsDrawnAndNothingElse)
{
    const wire::Scan scan = GetParam().scan();
    std::vector<picture::PictureText> texts;
    paint(picture::ScanPicture(scan, 1, geometry, picture::chooseScale(scan, 0)), &texts);
    // Matches the start of a text, not any part of it. That is how the case without valid readings
    // can demand "no reading" and forbid "reading" at once. The replacement works on a copy, since
    // it changes the string in place and the texts are const here.
    const auto written = [&](const char *start) {
        for (const picture::PictureText &text : texts) {
            // Phrases are kept whole by non-breaking spaces.
            if (QString(text.text)
                    .replace(QChar(0x00A0), QLatin1Char(' '))
                    .startsWith(QString::fromUtf8(start)))
                return true;
        }
        return false;
    };
    for (const char *part : GetParam().shown)
        EXPECT_TRUE(written(part)) << part;
    for (const char *part : GetParam().notShown)
        EXPECT_FALSE(written(part)) << part;
}

INSTANTIATE_TEST_SUITE_P(
    Scans, LegendOf,
    ::testing::Values(
        LegendCase{"EveryStepAt2m",
                   [] { return scanOf([](int) { return 2000u; }); },
                   {"seen through: free space", "outside the field of view", "reading",
                    "seen from above, straight ahead up   rings every 0.5 m to 2.5 m   "},
                   {"beyond the rim", "no reading", "outline"}},
        LegendCase{"TheRoomThroughAnOpenDoor",
                   [] { return sceneScan(simulator::SceneKind::OpenDoor); },
                   {"seen through: free space", "reading", "beyond the rim: ", "no reading",
                    "seen from above, straight ahead up   rings every 1 m to 6 m   "},
                   {"outline"}},
        LegendCase{"NoValidReading",
                   [] { return scanOf([](int) { return 0u; }); },
                   {"no reading", "0 of 761 steps valid"},
                   {"seen through: free space", "reading", "beyond the rim"}}),
    [](const ::testing::TestParamInfo<LegendCase> &info) { return std::string(info.param.name); });

// A frame drawn over the parts kept from the frames before is the frame
// drawn afresh: after other scans, another scale, another legend and
// another size.
TEST_F(Painted, CachedFramesAreTheFramesDrawnAfresh)
{
    // One cache serves the whole sequence, so each frame meets what the frames before it left
    // behind.
    picture::PictureCache cache;
    const wire::Scan room = sceneScan(simulator::SceneKind::Room);
    const wire::Scan door = sceneScan(simulator::SceneKind::OpenDoor);
    // Every seventh step, 109 of the 761, reads 0 and so is invalid, while the others stay close.
    // This changes both the scale and the legend compared with the room.
    const wire::Scan near = scanOf([](int step) { return step % 7 ? 1800u : 0u; });
    struct Frame {
        const wire::Scan *scan;
        QSize size;
    };
    int number = 0;
    // The order isolates the changes: first only the scan differs at one size, then the near scan
    // brings its own scale, then the same scan is repeated at a new size, and last the room
    // returns at that size.
    for (const Frame &frame :
         {Frame{&room, {750, 861}}, Frame{&door, {750, 861}}, Frame{&room, {750, 861}},
          Frame{&near, {750, 861}}, Frame{&near, {900, 500}}, Frame{&room, {900, 500}}}) {
        ++number;
        const picture::ScanPicture picture(*frame.scan, number, geometry,
                                           picture::chooseScale(*frame.scan, 0));
        QImage cached(frame.size, QImage::Format_ARGB32_Premultiplied);
        QImage fresh(frame.size, QImage::Format_ARGB32_Premultiplied);
        {
            // The inner blocks end each painter before its image is compared. Both images start
            // with undefined pixels, so equality also depends on painting covering the whole
            // frame.
            QPainter painter(&cached);
            picture.paint(painter, frame.size, nullptr, &cache);
        }
        {
            QPainter painter(&fresh);
            picture.paint(painter, frame.size);
        }
        EXPECT_TRUE(cached == fresh) << "frame " << number;
    }
}

struct SizeCase {
    const char *name;
    QSize size;
    simulator::SceneKind scene;
    bool beside; // the scale and the legend beside the disc, not under it
};

void PrintTo(const SizeCase &c, std::ostream *out) { *out << c.name; }

class LaidOut : public Painted, public ::testing::WithParamInterface<SizeCase> {};

// Whether `box` reaches into the circle.
bool overlapsDisc(const QRectF &box, const picture::PictureDisc &disc)
{
    // Clamping the centre to the box gives the box's point nearest to it. With the centre at (100,
    // 100), radius 50 and a box starting at x = 160 on the same height, that point is 60 away and
    // the box is clear. A centre inside the box gives distance 0, and merely touching the circle
    // is no overlap.
    const double x = std::clamp(disc.centre.x(), box.left(), box.right());
    const double y = std::clamp(disc.centre.y(), box.top(), box.bottom());
    return std::hypot(x - disc.centre.x(), y - disc.centre.y()) < disc.radiusPx;
}

// The labels of the rings (inside the disc) and of the angles (around it).
bool labelsTheGrid(const QString &text)
{
    return text.endsWith(QStringLiteral(" m")) || text.endsWith(QChar(0x00B0));
}

// At every size --plot-size takes: every text legible and inside the
// picture, none over another or over the disc, and the scan with the room
// that is left.
TEST_P(LaidOut, KeepsEveryTextLegibleAndTheScanItsRoom)
{
    const QSize size = GetParam().size;
    const wire::Scan scan = sceneScan(GetParam().scene);
    const picture::ScanPicture picture(scan, 120, geometry, picture::chooseScale(scan, 0));
    QImage image(size, QImage::Format_ARGB32);
    QPainter painter(&image);
    std::vector<picture::PictureText> texts;
    picture.paint(painter, size, &texts);
    const picture::PictureDisc disc = picture.disc(size);
    // Makes sure there are enough texts for the loops below to mean something; an empty list would
    // pass them all.
    ASSERT_GT(texts.size(), 20u);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const picture::PictureText &text = texts[i];
        const std::string name = text.text.toStdString();
        EXPECT_GE(text.pixelSize, 11) << name;
        EXPECT_TRUE(QRectF(QPointF(0, 0), size).contains(text.box)) << name;
        // Ring and angle labels belong on or around the disc, so they are excused from this check
        // but not from the others.
        if (!labelsTheGrid(text.text)) {
            EXPECT_FALSE(overlapsDisc(text.box, disc)) << name;
        }
        // Comparing only with earlier texts covers each pair once and never a text with itself.
        // Boxes that share just an edge do not intersect.
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_FALSE(text.box.intersects(texts[j].box))
                << name << " over " << texts[j].text.toStdString();
    }
    // The disc's diameter is held to 30 percent of the shorter side, so at 320 by 240 it must be
    // at least 72 px.
    const double shorter = std::min(size.width(), size.height());
    EXPECT_GE(2 * disc.radiusPx, 0.3 * shorter) << "the scan keeps its room";
    const auto legend = std::find_if(texts.begin(), texts.end(), [](const picture::PictureText &t) {
        return t.text.startsWith(QStringLiteral("reading"));
    });
    ASSERT_NE(legend, texts.end());
    // Beside means that the legend's left edge lies past the rightmost point of the disc; a legend
    // under the disc starts further left.
    EXPECT_EQ(legend->box.left() > disc.centre.x() + disc.radiusPx, GetParam().beside);
}

// The sizes wider than they are high expect the legend beside the disc; the upright ones and the
// square one expect it below.
INSTANTIATE_TEST_SUITE_P(
    Sizes, LaidOut,
    ::testing::Values(
        SizeCase{"Smallest", {320, 240}, simulator::SceneKind::Room, true},
        SizeCase{"SmallestThroughTheDoor", {320, 240}, simulator::SceneKind::OpenDoor, true},
        SizeCase{"Tall", {320, 480}, simulator::SceneKind::OpenDoor, false},
        SizeCase{"Screen640", {640, 480}, simulator::SceneKind::Room, true},
        SizeCase{"Screen800", {800, 600}, simulator::SceneKind::OpenDoor, true},
        SizeCase{"Natural", {1000, 1148}, simulator::SceneKind::OpenDoor, false},
        SizeCase{"FullHd", {1920, 1080}, simulator::SceneKind::Room, true},
        SizeCase{"Largest", {4096, 4096}, simulator::SceneKind::OpenDoor, false}),
    [](const ::testing::TestParamInfo<SizeCase> &info) { return std::string(info.param.name); });

} // namespace

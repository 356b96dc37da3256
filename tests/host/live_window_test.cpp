// SPDX-License-Identifier: MIT
// The live view's window in-process on Qt's offscreen platform, fed by hand
// as the polling loop feeds it, driven by keys and the mouse.
#include "picture/scan_painter.h"
#include "picture/scan_plot.h"
#include "host_run/live_feed.h"
#include "view/live_window.h"

#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStatusBar>

#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// These tests push scans, waits, failures and the run's end into a feed on the test's own thread,
// then look at what the window makes of them. Feeding alone is not expected to change the picture:
// a call to refresh() brings the window up to date with the feed. Keys, wheel and mouse events go
// straight to the widgets. Answers come back through the window's figures, status text and scan
// area, through files in a scratch folder, and through the shared stop flag. Settings are chosen
// before a window is built, so a test that changes them builds a new one.
wire::Scan scanAt(uint32_t distanceMm, uint32_t timestamp = 0)
{
    wire::Scan scan;
    scan.timestamp = timestamp;
    scan.distances.assign(wire::kSteps, distanceMm);
    return scan;
}

// The exchange time is fixed at 1.5 ms, which FiguresFollowTheFeed expects back as "1.500 ms".
// Failures do not come through here; they go to the feed's exchangeFailed().
host_run::ExchangeResult taken(const wire::Scan &scan)
{
    host_run::ExchangeResult result;
    result.exchangeMs = 1.5;
    result.scan = scan;
    return result;
}

// The parameterised fixtures below derive from this one, and googletest runs the suite set-up and
// tear-down for each of those suites too. The suites run one after another, so there is one
// QApplication at a time, as Qt requires.
class LiveWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The platform is chosen when QApplication is constructed, so this has to come first; set
        // later it would have no effect and the tests would need a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps a reference to argc and uses argv for as long as it lives, so these
        // must outlast this function; as plain locals they would dangle.
        static int argc = 1;
        static char name[] = "live_window_tests";
        static char *argv[] = {name, nullptr};
        application = new QApplication(argc, argv);
    }
    static void TearDownTestSuite()
    {
        delete application;
        application = nullptr;
    }

    void SetUp() override
    {
        // A failed assertion here makes googletest skip the test body, so no test goes on to write
        // in a folder that was not created.
        ASSERT_TRUE(dir.valid());
        settings.device = "127.0.0.1:4001";
        // The name saved scans are derived from: scan 7 goes to room-7.png in the same folder.
        settings.plotFile = dir.file("room.png");
        // The window works on this very feed and these very flags: tests feed scans after it is
        // built and read stop after it closes.
        window = std::make_unique<view::LiveWindow>(feed, stop, signalled, settings);
        window->show();
    }

    view::ScanArea &area() { return window->scanArea(); }

    static QApplication *application;
    testsupport::ScratchDir dir;
    // Stands between the tests and the window as it does between the polling loop and the window;
    // it outlives each window built on it, so a replacement window can pick up its latest scan.
    host_run::LiveFeed feed;
    // Set by the window when it closes, to tell the run to stop; a run that ends by itself leaves
    // it false.
    std::atomic<bool> stop{false};
    // Stands for Ctrl-C in the terminal: the tests set it, and the window acts on it at its next
    // refresh().
    std::atomic<bool> signalled{false};
    view::ViewSettings settings;
    // Declared last so that it is destroyed first, while the feed, the flags and the settings it
    // was built with still exist.
    std::unique_ptr<view::LiveWindow> window;
};

QApplication *LiveWindowTest::application = nullptr;

TEST_F(LiveWindowTest, ShowsOnlyTheNewestOfTheScansTakenSinceItLooked)
{
    // Scan number 0 means that no scan has been shown yet; the scans fed here count from 1.
    EXPECT_EQ(area().scanNumber(), 0);
    // Each scan has its own distance, so the reading shown tells which scan it came from: scan 5
    // reads 1000 + 5 = 1005 mm.
    for (int number = 1; number <= 5; ++number)
        feed.scanTaken(number, taken(scanAt(1000 + number)));
    window->refresh();
    EXPECT_EQ(area().scanNumber(), 5);
    EXPECT_EQ(area().scan().distances.front(), 1005u);
}

TEST_F(LiveWindowTest, SpaceFreezesThePictureWhileTheScansGoOn)
{
    feed.scanTaken(1, taken(scanAt(1000)));
    window->refresh();
    QTest::keyClick(window.get(), Qt::Key_Space);
    EXPECT_TRUE(window->isFrozen());
    feed.scanTaken(2, taken(scanAt(2000)));
    window->refresh();
    EXPECT_EQ(area().scanNumber(), 1);

    // No refresh() follows this key: letting go of the freeze must by itself bring up scan 2,
    // which arrived meanwhile.
    QTest::keyClick(window.get(), Qt::Key_Space);
    EXPECT_FALSE(window->isFrozen());
    EXPECT_EQ(area().scanNumber(), 2);
}

// A plotRangeMm of 0 takes the scale from the readings, and an empty plotSize keeps the defaults
// of PlotSize.
struct SaveCase {
    const char *name;
    double plotRangeMm;
    picture::PlotSize plotSize;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// SaveCase; without it a failing case would be printed as raw bytes rather than by name.
void PrintTo(const SaveCase &c, std::ostream *out) { *out << c.name; }

// SetUp() has already built a window with the default settings by the time the parameter is
// applied, so the test must replace that window for the case's range and size to count.
class SSaves : public LiveWindowTest, public ::testing::WithParamInterface<SaveCase> {};

// The scan shown, not a newer one, at the scale and the size the plot
// takes, and the run is told of it.
TEST_P(SSaves, TheScanShownAsThePlotDrawsIt)
{
    settings.plotRangeMm = GetParam().plotRangeMm;
    settings.plotSize = GetParam().plotSize;
    std::vector<std::pair<int, std::string>> told;
    settings.scanSaved = [&](int number, const std::string &path) {
        told.emplace_back(number, path);
    };
    window = std::make_unique<view::LiveWindow>(feed, stop, signalled, settings);
    // Scans 7 and 8 differ in number, distance and timestamp, so saving the wrong one would show
    // in the file's name as well as in its contents.
    feed.scanTaken(7, taken(scanAt(2500, 700)));
    window->refresh();
    QTest::keyClick(window.get(), Qt::Key_Space); // the next scan must not be the one saved
    feed.scanTaken(8, taken(scanAt(3000, 800)));
    window->refresh();
    QTest::keyClick(window.get(), Qt::Key_S);

    std::string expected;
    std::string error;
    // The expected bytes come from the function that draws the plot, given the same scan, number,
    // range and size. The file is compared byte for byte, so any difference in drawing or encoding
    // between S and the plot fails the test.
    ASSERT_TRUE(picture::drawScanPlot(scanAt(2500, 700), 7, settings.geometry,
                                      GetParam().plotRangeMm, GetParam().plotSize, "png", &expected,
                                      &error))
        << error;
    const std::string path = dir.file("room-7.png");
    QFile saved(QString::fromStdString(path));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll() == QByteArray::fromStdString(expected));
    EXPECT_EQ(QImage(QString::fromStdString(path)).size(),
              QSize(GetParam().plotSize.width, GetParam().plotSize.height));
    EXPECT_EQ(told, (std::vector<std::pair<int, std::string>>{{7, path}}));
    EXPECT_EQ(window->statusText().toStdString(), "scan 7 saved as " + path);
}

// The last argument turns each case's name into part of the test's name, so names must be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Plots, SSaves,
                         ::testing::Values(SaveCase{"FromTheReadings", 0, {}},
                                           SaveCase{"FixedRange", 4000, {}},
                                           SaveCase{"PlotSize800x600", 0, {800, 600}}),
                         [](const ::testing::TestParamInfo<SaveCase> &info) {
                             return std::string(info.param.name);
                         });

// Beside the plot and named after it; in the working folder as scan-N.png
// when the plot goes nowhere or to standard output.
TEST_F(LiveWindowTest, SSavesInTheWorkingFolderWhenThePlotIsNoFile)
{
    // The working folder belongs to the whole process, so it is kept here and put back at the end
    // for the tests that follow.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir.path())));
    for (const char *plotFile : {"", "-"}) {
        settings.plotFile = plotFile;
        window = std::make_unique<view::LiveWindow>(feed, stop, signalled, settings);
        feed.scanTaken(9, taken(scanAt(2500)));
        window->refresh();
        QTest::keyClick(window.get(), Qt::Key_S);
        // Removing the file both proves that it was written and clears it away, so the second pass
        // cannot succeed on the file left by the first.
        EXPECT_TRUE(QFile::remove(QString::fromStdString(dir.file("scan-9.png"))))
            << "--plot '" << plotFile << "'";
        EXPECT_EQ(window->statusText(), QStringLiteral("scan 9 saved as scan-9.png"));
    }
    QDir::setCurrent(before);
}

TEST_F(LiveWindowTest, WheelZoomsTheDistanceScaleAndADoubleClickResetsIt)
{
    feed.scanTaken(1, taken(scanAt(2000)));
    window->refresh();
    const QPointF centre(area().width() / 2.0, area().height() / 2.0);
    const auto turnWheel = [&](int notches) {
        // Qt gives wheel turns in eighths of a degree, and a usual notch is 15 degrees, hence 120
        // a notch. A positive turn zooms in.
        QWheelEvent wheel(centre, area().mapToGlobal(centre.toPoint()), QPoint(),
                          QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(&area(), &wheel);
    };
    turnWheel(2);
    // Each notch multiplies the zoom by 1.25, so two give 1.5625. Three notches back from there
    // leave one below the start: 1.5625 / 1.25³ = 0.8.
    EXPECT_DOUBLE_EQ(area().zoom(), 1.25 * 1.25);
    turnWheel(-3);
    EXPECT_DOUBLE_EQ(area().zoom(), 1 / 1.25);
    QTest::mouseDClick(&area(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    EXPECT_DOUBLE_EQ(area().zoom(), 1.0);
}

// Every step at 2 m: the rings go out to 2.5 m, so straight ahead at 2 m
// is four fifths of the rim's radius above the sensor.
TEST_F(LiveWindowTest, HoveringAPointNamesItsStepAngleAndDistance)
{
    // A fixed size takes effect at once, so the disc worked out below is for the size the area
    // really has when the mouse events arrive.
    area().setFixedSize(picture::ScanPicture::naturalSize());
    feed.scanTaken(1, taken(scanAt(2000)));
    window->refresh();
    // The position to hover over is taken from a picture built with the area's own scan and
    // distance scale; with another scale, 0.8 of the radius would no longer fall on the 2000 mm
    // points.
    const picture::PictureDisc disc =
        picture::ScanPicture(area().scan(), 1, settings.geometry, area().distanceScale())
            .disc(area().size());
    // Sent to the area itself: QTest's mouse keeps the button state of the
    // tests before.
    const auto moveTo = [&](const QPointF &at) {
        QMouseEvent move(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&area(), &move);
    };
    // Widget y grows downwards, so subtracting moves up from the sensor, which is straight ahead:
    // 2000 / 2500 = 0.8 of the radius.
    moveTo(disc.centre - QPointF(0, disc.radiusPx * 0.8));
    const QString named = QStringLiteral("step 384: angle 0.00°, distance 2000 mm");
    EXPECT_EQ(area().pointDescription(), named);
    EXPECT_EQ(window->statusText(), named);

    moveTo(disc.centre); // the sensor: no point there
    // Off the points the description is empty, and the status text goes back to the key hints
    // instead of keeping the last point named.
    EXPECT_EQ(area().pointDescription(), QString());
    EXPECT_TRUE(window->statusText().startsWith(QStringLiteral("Space freeze")))
        << window->statusText().toStdString();
}

// What the Picture figure says of the scale: from the readings, zoomed,
// or fixed by --plot-range.
TEST_F(LiveWindowTest, PictureFigureNamesTheScale)
{
    feed.scanTaken(1, taken(scanAt(2000)));
    window->refresh();
    EXPECT_EQ(window->figure(QStringLiteral("Picture")),
              QStringLiteral("scan 1, live; outer ring 2.5 m, from the readings"));
    const QPointF centre(area().width() / 2.0, area().height() / 2.0);
    // A turn of 240 is two notches, so the zoom is 1.25² = 1.5625, shown as x1.56, and the outer
    // ring expected drops from 2.5 m to 1.5 m.
    QWheelEvent wheel(centre, area().mapToGlobal(centre.toPoint()), QPoint(), QPoint(0, 240),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&area(), &wheel);
    window->refresh();
    EXPECT_EQ(window->figure(QStringLiteral("Picture")),
              QStringLiteral("scan 1, live; outer ring 1.5 m, zoomed x1.56 (double click resets)"));

    settings.plotRangeMm = 7300;
    window = std::make_unique<view::LiveWindow>(feed, stop, signalled, settings);
    // The new window has had no refresh() yet, so it must read the feed's latest scan while it is
    // being built. The zoom belonged to the window replaced and does not carry over.
    EXPECT_EQ(window->figure(QStringLiteral("Picture")),
              QStringLiteral("scan 1, live; outer ring 7.3 m, fixed by --plot-range"));
}

// In these cases the figures go under the picture at widths of 480 and 560 and beside it from 640
// up. The share sets a least diameter for the disc: 0.25 of 360 is 90 pixels, 0.4 of 600 is 240.
struct WindowSize {
    const char *name;
    QSize size;
    bool figuresUnder;
    double discShare; // of the window's height, at least
};

void PrintTo(const WindowSize &c, std::ostream *out) { *out << c.name; }

class WindowOfSize : public LiveWindowTest, public ::testing::WithParamInterface<WindowSize> {};

// Down to a screen of 480x360 the window takes the size asked: every text
// of the picture legible, inside it, none over another, the scan with its
// room, and the figures beside the picture, or under it when narrow.
TEST_P(WindowOfSize, KeepsThePictureLegibleAndTheFiguresInReach)
{
    feed.scanTaken(1, taken(scanAt(2000)));
    window->refresh();
    const QSize size = GetParam().size;
    window->resize(size);
    // Layouts are redone through posted events, so the geometries read below would be stale
    // without this.
    QApplication::processEvents();
    // Qt does not let a widget shrink below its minimum size, so this fails if the window's
    // contents come to demand more room than the screen has.
    ASSERT_EQ(window->size(), size);
    EXPECT_EQ(window->figuresUnderThePicture(), GetParam().figuresUnder);
    const QRect picture = area().geometry();
    const QRect figures = window->figuresPanel().geometry();
    if (GetParam().figuresUnder) {
        // QRect's bottom() is the last row inside the rectangle, top + height - 1, so panels that
        // touch pass; right() works the same way for the other layout.
        EXPECT_GE(figures.top(), picture.bottom());
    } else {
        EXPECT_GE(figures.left(), picture.right());
    }
    EXPECT_GE(figures.height(), 60);
    EXPECT_GE(figures.width(), 200);

    const QSize areaSize = area().size();
    // The picture is painted again, off screen, to get the list of texts with their boxes and
    // sizes; the pixels themselves are not looked at. The painter is declared after the image so
    // that it ends before the image is destroyed.
    QImage image(areaSize, QImage::Format_ARGB32);
    QPainter painter(&image);
    std::vector<picture::PictureText> texts;
    picture::ScanPicture(area().scan(), 1, settings.geometry, area().distanceScale())
        .paint(painter, areaSize, &texts);
    // Guards the loop below, which would pass without checking anything if no texts were reported.
    ASSERT_GT(texts.size(), 20u);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const picture::PictureText &text = texts[i];
        EXPECT_GE(text.pixelSize, 11) << text.text.toStdString();
        EXPECT_TRUE(QRectF(QPointF(0, 0), areaSize).contains(text.box))
            << text.text.toStdString() << " in an area of " << areaSize.width() << "x"
            << areaSize.height();
        // Comparing with the earlier texts alone covers each pair once and keeps a text from being
        // compared with itself.
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_FALSE(text.box.intersects(texts[j].box))
                << text.text.toStdString() << " over " << texts[j].text.toStdString();
    }
    const picture::PictureDisc disc =
        picture::ScanPicture(area().scan(), 1, settings.geometry, area().distanceScale())
            .disc(areaSize);
    // The radius is doubled to a diameter and measured against the whole window's height, not the
    // area's, so figures that take too much height from the picture fail here.
    EXPECT_GE(2 * disc.radiusPx, GetParam().discShare * size.height()) << "the scan keeps its room";
}

INSTANTIATE_TEST_SUITE_P(Sizes, WindowOfSize,
                         ::testing::Values(WindowSize{"Screen480x360", {480, 360}, true, 0.25},
                                           WindowSize{"Narrow560x420", {560, 420}, true, 0.25},
                                           WindowSize{"Screen640x480", {640, 480}, false, 0.4},
                                           WindowSize{"Screen800x600", {800, 600}, false, 0.4},
                                           WindowSize{"Large1200x1000", {1200, 1000}, false, 0.4}),
                         [](const ::testing::TestParamInfo<WindowSize> &info) {
                             return std::string(info.param.name);
                         });

// At 640x480 the message takes the status bar's width: the key hints make
// way for it.
TEST_F(LiveWindowTest, SavedMessageIsNotCutByTheKeyHints)
{
    window->resize(640, 480);
    feed.scanTaken(12, taken(scanAt(2000)));
    window->refresh();
    QApplication::processEvents();
    QTest::keyClick(window.get(), Qt::Key_S);
    QApplication::processEvents();
    const QString message = window->statusBar()->currentMessage();
    EXPECT_EQ(message.toStdString(), "scan 12 saved as " + dir.file("room-12.png"));
    // isVisible() is also false for a child of a hidden window; the check means something because
    // SetUp() has shown this one.
    for (const QLabel *label : window->statusBar()->findChildren<QLabel *>())
        EXPECT_FALSE(label->isVisible()) << "shown beside it: " << label->text().toStdString();
    // The message must fit its own width with 16 pixels to spare. The text is measured because
    // currentMessage() returns it whole even when the bar has no room to draw it.
    EXPECT_LE(window->statusBar()->fontMetrics().boundingRect(message).width(),
              window->statusBar()->width() - 16);
}

TEST_F(LiveWindowTest, QAndCtrlCCloseTheWindowAndStopTheRun)
{
    // Closing uses up a window and sets stop, so each key gets a fresh window and a cleared flag;
    // otherwise the second key would pass on what the first one did.
    for (const auto &key : {std::make_pair(Qt::Key_Q, Qt::NoModifier),
                            std::make_pair(Qt::Key_C, Qt::ControlModifier)}) {
        stop = false;
        window = std::make_unique<view::LiveWindow>(feed, stop, signalled, settings);
        window->show();
        QTest::keyClick(window.get(), key.first, key.second);
        EXPECT_FALSE(window->isVisible());
        EXPECT_TRUE(stop);
    }
}

TEST_F(LiveWindowTest, CtrlCInTheTerminalClosesTheWindow)
{
    // Setting the flag closes nothing by itself: the window looks at it in refresh(), then closes
    // and sets stop as it does for Q.
    signalled = true;
    window->refresh();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(stop);
}

struct LinkCase {
    const char *name;
    // Plays the loop's part: it makes the calls on the feed that lead to the state, in the order
    // the loop would make them.
    std::function<void(host_run::LiveFeed &)> feed;
    const char *shown;
    // Null where a scan is fed, since the picture then shows the scan and the placeholder is not
    // compared.
    const char *placeholder; // what the picture says before the first scan
};

void PrintTo(const LinkCase &link, std::ostream *out) { *out << link.name; }

class LinkStateShown : public LiveWindowTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkStateShown, AsTheConnectionFigure)
{
    GetParam().feed(feed);
    window->refresh();
    EXPECT_EQ(window->figure(QStringLiteral("Connection")), QString::fromUtf8(GetParam().shown));
    if (area().scanNumber() == 0) {
        EXPECT_EQ(area().placeholder(), QString::fromUtf8(GetParam().placeholder));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkStateShown,
    ::testing::Values(
        LinkCase{"BeforeAnything", [](host_run::LiveFeed &) {}, "connecting",
                 "waiting for the first scan: connecting"},
        LinkCase{"ScansComing", [](host_run::LiveFeed &f) { f.scanTaken(1, taken(scanAt(1000))); },
                 "connected", nullptr},
        LinkCase{"ReplySlow",
                 [](host_run::LiveFeed &f) {
                     f.scanTaken(1, taken(scanAt(1000)));
                     // The numbers are the milliseconds waited so far and the whole wait allowed:
                     // 1500 and 5000 read as "1.5 s of 5.0 s".
                     f.waiting("the reply from 127.0.0.1:4001, 0 of 2403 bytes so far", 1500, 5000);
                 },
                 "waiting 1.5 s of 5.0 s for the reply from 127.0.0.1:4001, 0 of 2403 bytes so far",
                 nullptr},
        LinkCase{"ReplyDue",
                 [](host_run::LiveFeed &f) {
                     f.scanTaken(1, taken(scanAt(1000)));
                     // The same wait only 100 ms old still reads "connected", so ordinary short
                     // waits for a reply do not make the figure flicker.
                     f.waiting("the reply from 127.0.0.1:4001, 0 of 2403 bytes so far", 100, 5000);
                 },
                 "connected", nullptr},
        LinkCase{"PauseBeforeReconnecting",
                 [](host_run::LiveFeed &f) {
                     // The failure has to come first: it makes the wait that follows read as a
                     // pause before reconnecting. What is shown is the time left, 3200 - 1200 =
                     // 2000 ms, or 2.0 s.
                     f.exchangeFailed({host_run::FailureKind::Timeout, "timeout"});
                     f.waiting("the next attempt to reach 127.0.0.1:4001", 1200, 3200);
                 },
                 "reconnecting in 2.0 s", "waiting for the first scan: reconnecting in 2.0 s"},
        LinkCase{"AfterAFailure",
                 [](host_run::LiveFeed &f) {
                     f.exchangeFailed({host_run::FailureKind::Timeout, "timeout"});
                 },
                 "reconnecting", "waiting for the first scan: reconnecting"},
        LinkCase{"GaveUpBeforeAnyScan",
                 [](host_run::LiveFeed &f) {
                     f.exchangeFailed({host_run::FailureKind::Connection, "connection refused"});
                     // The end of the run takes over from the failure before it, which alone would
                     // read "reconnecting". With no scan to show, the picture gives the same
                     // reason.
                     f.loopEnded("gave up: connection refused", 0.3);
                 },
                 "run ended: gave up: connection refused",
                 "no scan taken; run ended: gave up: connection refused"},
        LinkCase{"RunOver",
                 [](host_run::LiveFeed &f) {
                     f.scanTaken(1, taken(scanAt(1000)));
                     f.loopEnded("all scans taken", 0.1);
                 },
                 "run ended: all scans taken", nullptr}),
    [](const ::testing::TestParamInfo<LinkCase> &info) { return std::string(info.param.name); });

TEST_F(LiveWindowTest, FiguresFollowTheFeed)
{
    feed.scanTaken(4, taken(scanAt(1234)));
    // A failure after a good scan adds to the failed count and leaves that scan's number, exchange
    // time and distances in the figures.
    feed.exchangeFailed({host_run::FailureKind::InvalidReply, "invalid reply: data line 3"});
    window->refresh();
    EXPECT_EQ(window->figure(QStringLiteral("Scans done")), QStringLiteral("4"));
    EXPECT_EQ(window->figure(QStringLiteral("Scans failed")), QStringLiteral("1"));
    EXPECT_EQ(window->figure(QStringLiteral("Last exchange")), QStringLiteral("1.500 ms"));
    // With each step at the same distance, nearest, median and farthest are all 1234.
    EXPECT_EQ(window->figure(QStringLiteral("Nearest, median, farthest")),
              QStringLiteral("1234, 1234, 1234 mm"));
    EXPECT_EQ(window->figure(QStringLiteral("Last failure")),
              QStringLiteral("invalid reply: data line 3"));
}

// The run's end is told once, the window staying open on the last scan,
// the rate the run's and the picture the last.
TEST_F(LiveWindowTest, RunThatEndedShowsItsRateAndTheLastScan)
{
    int told = 0;
    // The count shows how often the window reports the end: not while scans are coming, and once
    // in all, although refresh() runs twice after the end.
    window->whenRunEnded([&] { ++told; });
    for (int number = 1; number <= 120; ++number)
        feed.scanTaken(number, taken(scanAt(1500)));
    window->refresh();
    EXPECT_EQ(told, 0);
    feed.loopEnded("all scans taken", 12.05); // 120 scans at 9.96 a second
    window->refresh();
    window->refresh();
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(window->isVisible()) << "a run that ended by itself leaves the window open";
    EXPECT_FALSE(stop);
    EXPECT_EQ(area().scanNumber(), 120);
    // The rate is worked out over the whole run, 120 / 12.05 = 9.96, and rounded to one decimal;
    // the scans were fed here almost at once, so a rate timed by the window would be far higher.
    EXPECT_EQ(window->figure(QStringLiteral("Scan rate")),
              QStringLiteral("10.0 scans/s over the run"));
    EXPECT_TRUE(
        window->figure(QStringLiteral("Picture")).startsWith(QStringLiteral("scan 120, the last;")))
        << window->figure(QStringLiteral("Picture")).toStdString();
}

} // namespace

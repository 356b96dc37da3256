// The live view's window in-process on Qt's offscreen platform, fed by hand
// as the polling loop feeds it, driven by keys and the mouse.
#include "picture/scan_painter.h"
#include "picture/scan_plot.h"
#include "view/live_feed.h"
#include "view/live_window.h"

#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QWheelEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace {

wire::Scan scanAt(uint32_t distanceMm, uint32_t timestamp = 0)
{
    wire::Scan scan;
    scan.timestamp = timestamp;
    scan.distances.assign(wire::kSteps, distanceMm);
    return scan;
}

host::ExchangeResult taken(const wire::Scan &scan)
{
    host::ExchangeResult result;
    result.exchangeMs = 1.5;
    result.scan = scan;
    return result;
}

class LiveWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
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
        ASSERT_TRUE(dir.valid());
        settings.device = "127.0.0.1:4001";
        settings.plotFile = dir.file("room.png");
        window = std::make_unique<host::LiveWindow>(feed, stop, signalled, settings);
        window->show();
    }

    host::ScanArea &area() { return window->scanArea(); }

    static QApplication *application;
    testsupport::ScratchDir dir;
    host::LiveFeed feed;
    std::atomic<bool> stop{false};
    std::atomic<bool> signalled{false};
    host::ViewSettings settings;
    std::unique_ptr<host::LiveWindow> window;
};

QApplication *LiveWindowTest::application = nullptr;

TEST_F(LiveWindowTest, ShowsOnlyTheNewestOfTheScansTakenSinceItLooked)
{
    EXPECT_EQ(area().scanNumber(), 0);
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

    QTest::keyClick(window.get(), Qt::Key_Space);
    EXPECT_FALSE(window->isFrozen());
    EXPECT_EQ(area().scanNumber(), 2);
}

TEST_F(LiveWindowTest, SSavesTheScanShownAsThePlotDrawsIt)
{
    feed.scanTaken(7, taken(scanAt(2500, 700)));
    window->refresh();
    QTest::keyClick(window.get(), Qt::Key_Space); // the next scan must not be the one saved
    feed.scanTaken(8, taken(scanAt(3000, 800)));
    window->refresh();
    QTest::keyClick(window.get(), Qt::Key_S);

    std::string expected;
    std::string error;
    ASSERT_TRUE(
        host::drawScanPlot(scanAt(2500, 700), 7, settings.geometry, "png", &expected, &error))
        << error;
    QFile saved(QString::fromStdString(dir.file("room-7.png")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll() == QByteArray::fromStdString(expected));
}

// Beside the plot and named after it; in the working folder as scan-N.png
// when the plot goes nowhere or to standard output.
TEST_F(LiveWindowTest, SSavesInTheWorkingFolderWhenThePlotIsNoFile)
{
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(dir.path())));
    for (const char *plotFile : {"", "-"}) {
        settings.plotFile = plotFile;
        window = std::make_unique<host::LiveWindow>(feed, stop, signalled, settings);
        feed.scanTaken(9, taken(scanAt(2500)));
        window->refresh();
        QTest::keyClick(window.get(), Qt::Key_S);
        EXPECT_TRUE(QFile::remove(QString::fromStdString(dir.file("scan-9.png"))))
            << "--plot '" << plotFile << "'";
    }
    QDir::setCurrent(before);
}

TEST_F(LiveWindowTest, WheelZoomsTheDistanceScaleAndADoubleClickResetsIt)
{
    feed.scanTaken(1, taken(scanAt(2000)));
    window->refresh();
    const QPointF centre(area().width() / 2.0, area().height() / 2.0);
    const auto turnWheel = [&](int notches) {
        QWheelEvent wheel(centre, area().mapToGlobal(centre.toPoint()), QPoint(),
                          QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(&area(), &wheel);
    };
    turnWheel(2);
    EXPECT_DOUBLE_EQ(area().zoom(), 1.25 * 1.25);
    turnWheel(-3);
    EXPECT_DOUBLE_EQ(area().zoom(), 1 / 1.25);
    QTest::mouseDClick(&area(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    EXPECT_DOUBLE_EQ(area().zoom(), 1.0);
}

// Every step at 2 m: the rings go out to 2.5 m. In the picture's own
// layout the sensor sits at (500, 584) and the outer ring 454 px from it,
// so straight ahead at 2 m is 363 px above the sensor.
TEST_F(LiveWindowTest, HoveringAPointNamesItsStepAngleAndDistance)
{
    area().setFixedSize(host::ScanPicture::naturalSize());
    QSignalSpy named(&area(), &host::ScanArea::pointChanged);
    feed.scanTaken(1, taken(scanAt(2000)));
    window->refresh();
    QTest::mouseMove(&area(), QPoint(500, 584 - 363));
    ASSERT_FALSE(named.isEmpty());
    EXPECT_EQ(named.last().at(0).toString(),
              QStringLiteral("step 384: angle 0.00°, distance 2000 mm"));

    QTest::mouseMove(&area(), QPoint(500, 584)); // the sensor: no point there
    EXPECT_EQ(named.last().at(0).toString(), QString());
}

TEST_F(LiveWindowTest, QAndCtrlCCloseTheWindowAndStopTheRun)
{
    for (const auto &key : {std::make_pair(Qt::Key_Q, Qt::NoModifier),
                            std::make_pair(Qt::Key_C, Qt::ControlModifier)}) {
        stop = false;
        window = std::make_unique<host::LiveWindow>(feed, stop, signalled, settings);
        window->show();
        QTest::keyClick(window.get(), key.first, key.second);
        EXPECT_FALSE(window->isVisible());
        EXPECT_TRUE(stop);
    }
}

TEST_F(LiveWindowTest, CtrlCInTheTerminalClosesTheWindow)
{
    signalled = true;
    window->refresh();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(stop);
}

struct LinkCase {
    const char *name;
    std::function<void(host::LiveFeed &)> feed;
    const char *shown;
};

void PrintTo(const LinkCase &link, std::ostream *out) { *out << link.name; }

class LinkStateShown : public LiveWindowTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkStateShown, AsTheConnectionFigure)
{
    GetParam().feed(feed);
    window->refresh();
    EXPECT_EQ(window->figure(QStringLiteral("Connection")), QString::fromUtf8(GetParam().shown));
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkStateShown,
    ::testing::Values(
        LinkCase{"BeforeAnything", [](host::LiveFeed &) {}, "connecting"},
        LinkCase{"ScansComing", [](host::LiveFeed &f) { f.scanTaken(1, taken(scanAt(1000))); },
                 "connected"},
        LinkCase{
            "ReplySlow",
            [](host::LiveFeed &f) {
                f.scanTaken(1, taken(scanAt(1000)));
                f.waiting("the reply from 127.0.0.1:4001, 0 of 2403 bytes so far", 1500, 5000);
            },
            "waiting 1.5 s of 5.0 s for the reply from 127.0.0.1:4001, 0 of 2403 bytes so far"},
        LinkCase{"ReplyDue",
                 [](host::LiveFeed &f) {
                     f.scanTaken(1, taken(scanAt(1000)));
                     f.waiting("the reply from 127.0.0.1:4001, 0 of 2403 bytes so far", 100, 5000);
                 },
                 "connected"},
        LinkCase{"PauseBeforeReconnecting",
                 [](host::LiveFeed &f) {
                     f.exchangeFailed({host::FailureKind::Timeout, "timeout"});
                     f.waiting("the next attempt to reach 127.0.0.1:4001", 1200, 3200);
                 },
                 "reconnecting in 2.0 s"},
        LinkCase{"AfterAFailure",
                 [](host::LiveFeed &f) {
                     f.exchangeFailed({host::FailureKind::Timeout, "timeout"});
                 },
                 "reconnecting"},
        LinkCase{"RunOver",
                 [](host::LiveFeed &f) {
                     f.scanTaken(1, taken(scanAt(1000)));
                     f.runEnded("all scans taken");
                 },
                 "run ended: all scans taken"}),
    [](const ::testing::TestParamInfo<LinkCase> &info) { return std::string(info.param.name); });

TEST_F(LiveWindowTest, FiguresFollowTheFeed)
{
    feed.scanTaken(4, taken(scanAt(1234)));
    feed.exchangeFailed({host::FailureKind::InvalidReply, "invalid reply: data line 3"});
    window->refresh();
    EXPECT_EQ(window->figure(QStringLiteral("Scans done")), QStringLiteral("4"));
    EXPECT_EQ(window->figure(QStringLiteral("Scans failed")), QStringLiteral("1"));
    EXPECT_EQ(window->figure(QStringLiteral("Last exchange")), QStringLiteral("1.500 ms"));
    EXPECT_EQ(window->figure(QStringLiteral("Nearest, median, farthest")),
              QStringLiteral("1234, 1234, 1234 mm"));
    EXPECT_EQ(window->figure(QStringLiteral("Last failure")),
              QStringLiteral("invalid reply: data line 3"));
}

TEST_F(LiveWindowTest, ClosingAfterTheRunEndedKeepsTheLastScan)
{
    feed.scanTaken(3, taken(scanAt(1500)));
    feed.runEnded("all scans taken");
    window->refresh();
    EXPECT_TRUE(window->isVisible()) << "a run that ended by itself leaves the window open";
    EXPECT_EQ(area().scanNumber(), 3);
    EXPECT_FALSE(stop);
}

} // namespace

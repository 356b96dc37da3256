// SPDX-License-Identifier: MIT
// talven-host --view against rangefinder-sim, each its own process, on the
// X server that xvfb-run gives this test program. The window's test
// settings (host/view/live_window.h) slow its drawing, close it, and record
// what it drew.
#include "child_process.h"
#include "scratch_dir.h"
#include "tool_runs.h"
#include "x_display.h"

#include <gtest/gtest.h>

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>
#include <QtGui/QImage>

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using testsupport::ChildProcess;
using testsupport::finish;
using testsupport::ScratchDir;
using testsupport::Simulator;
using testsupport::ToolRun;

using Arguments = std::vector<std::string>;

constexpr int kRunMs = 30000;

// Environment variables for the programs started while a
// ScopedEnvironment lives; a null value unsets one.
using Environment = std::map<std::string, const char *>;

class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const Environment &values)
    {
        for (const auto &entry : values) {
            const char *before = getenv(entry.first.c_str());
            saved.emplace_back(entry.first,
                               before ? std::optional<std::string>(before) : std::nullopt);
            if (entry.second)
                setenv(entry.first.c_str(), entry.second, 1);
            else
                unsetenv(entry.first.c_str());
        }
    }
    ~ScopedEnvironment()
    {
        for (const auto &entry : saved) {
            if (entry.second)
                setenv(entry.first.c_str(), entry.second->c_str(), 1);
            else
                unsetenv(entry.first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

Arguments joined(Arguments first, const Arguments &then)
{
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// talven-host with the built library, a JSON summary, no line per scan and
// no plot, plus `extra`, in `folder`.
bool startHost(ChildProcess &host, const Arguments &extra, const std::string &folder)
{
    return host.start(
        TALVEN_HOST_EXE,
        joined({"--library", TALVEN_LIBRARY_FILE, "--json", "--quiet", "--plot", ""}, extra),
        folder);
}

// frames.txt: "frame K scan N newest M", M the newest scan the host had
// taken when frame K was drawn.
struct Frame {
    int scan = 0;
    int newest = 0;
};

std::vector<Frame> framesIn(const std::string &folder)
{
    QFile file(QString::fromStdString(folder + "/frames.txt"));
    std::vector<Frame> frames;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return frames;
    const QRegularExpression line("^frame \\d+ scan (\\d+) newest (\\d+)$");
    for (const QString &text :
         QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = line.match(text);
        if (match.hasMatch())
            frames.push_back({match.captured(1).toInt(), match.captured(2).toInt()});
    }
    return frames;
}

class ViewAgainstSimulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.valid());
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(recordFolder())));
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "run under xvfb-run";
    }

    void startSimulator(const Arguments &extra = {})
    {
        simulator =
            std::make_unique<Simulator>(joined({"--bind", "127.0.0.1", "--port", "0"}, extra));
        device = simulator->device();
        ASSERT_FALSE(device.empty()) << "simulator said: " << simulator->greeting();
    }

    // The window records into record/ and closes itself after `closeAfter`
    // frames, or once the run has ended and its last scan is drawn.
    ToolRun runViewed(const Arguments &extra, int closeAfter, int frameMs = 0)
    {
        const std::string close = std::to_string(closeAfter);
        const std::string frame = std::to_string(frameMs);
        const std::string record = recordFolder();
        const ScopedEnvironment environment(
            Environment{{"TALVEN_HOST_VIEW_CLOSE_AFTER", close.c_str()},
                        {"TALVEN_HOST_VIEW_FRAME_MS", frame.c_str()},
                        {"TALVEN_HOST_VIEW_RECORD", record.c_str()}});
        ChildProcess host;
        startHost(host, joined({"--device", device, "--view"}, extra), dir.path());
        return finish(host, kRunMs);
    }

    std::string recordFolder() const { return dir.file("record"); }
    void comparePlotWithTheWindow(const Arguments &arguments);

    ScratchDir dir;
    std::unique_ptr<Simulator> simulator;
    std::string device;
};

TEST_F(ViewAgainstSimulator, ShowsTheScansAsTheyComeAndClosingEndsTheRun)
{
    startSimulator();
    const ToolRun host = runViewed({"--scans", "0"}, 8);
    ASSERT_TRUE(host.inTime);
    EXPECT_EQ(host.exitCode, 0) << host.err;
    const QJsonObject &summary = host.summary;
    ASSERT_FALSE(summary.isEmpty()) << host.out;
    EXPECT_FALSE(summary["interrupted"].toBool()) << "closing the window ends the run as asked";
    const int scansDone = summary["scans_done"].toInt();
    EXPECT_EQ(summary["scans_failed"].toInt(), 0);

    const std::vector<Frame> frames = framesIn(recordFolder());
    ASSERT_EQ(frames.size(), 8u);
    EXPECT_GE(frames.front().scan, 1);
    EXPECT_GT(frames.back().scan, frames.front().scan) << "the picture follows the scans";
    EXPECT_LE(frames.back().scan, scansDone);

    const QString figures =
        QString::fromStdString(testsupport::fileText(dir.file("record/figures.txt")));
    EXPECT_TRUE(figures.contains(QString::fromStdString("Device: " + device)))
        << figures.toStdString();
    const QRegularExpressionMatch done = QRegularExpression("Scans done: (\\d+)\n").match(figures);
    ASSERT_TRUE(done.hasMatch()) << figures.toStdString();
    EXPECT_GE(done.captured(1).toInt(), frames.back().scan);
    EXPECT_TRUE(figures.contains("Scans failed: 0\n")) << figures.toStdString();
    EXPECT_TRUE(figures.contains("Connection: connected")) << figures.toStdString();
    EXPECT_TRUE(QRegularExpression("Last exchange: [0-9.]+ ms\n").match(figures).hasMatch())
        << figures.toStdString();

    const QImage window(QString::fromStdString(dir.file("record/window.png")));
    ASSERT_FALSE(window.isNull());
    const QImage area(QString::fromStdString(dir.file("record/scan-area.png")));
    ASSERT_FALSE(area.isNull());
    EXPECT_GT(window.width(), area.width()) << "the figures go beside the picture";
}

// Through the open door, at the scale from the readings and at one that
// --plot-range fixes: both pictures honour it alike.
TEST_F(ViewAgainstSimulator, PictureAtThePlotSizeIsThePlotPixelForPixel)
{
    startSimulator({"--scene", "open-door"});
    for (const char *plotRange : {"", "4.5"}) {
        const Arguments range = *plotRange ? Arguments{"--plot-range", plotRange} : Arguments{};
        comparePlotWithTheWindow(joined({"--scans", "3", "--plot", "plot.png"}, range));
        const QString figures =
            QString::fromStdString(testsupport::fileText(dir.file("record/figures.txt")));
        EXPECT_TRUE(figures.contains(*plotRange ? "outer ring 4.5 m, fixed by --plot-range"
                                                : "outer ring 6 m, from the readings"))
            << figures.toStdString();
        const QRegularExpressionMatch farthest =
            QRegularExpression("Nearest, median, farthest: \\d+, \\d+, (\\d+) mm").match(figures);
        EXPECT_GT(farthest.captured(1).toInt(), 50000) << "a few far readings";
    }
}

void ViewAgainstSimulator::comparePlotWithTheWindow(const Arguments &arguments)
{
    const ToolRun host = runViewed(arguments, 1000);
    ASSERT_TRUE(host.inTime);
    ASSERT_EQ(host.exitCode, 0) << host.err;
    ASSERT_FALSE(framesIn(recordFolder()).empty());
    EXPECT_EQ(framesIn(recordFolder()).back().scan, 3);

    const QImage plot =
        QImage(QString::fromStdString(dir.file("plot.png"))).convertToFormat(QImage::Format_ARGB32);
    const QImage area = QImage(QString::fromStdString(dir.file("record/scan-area.png")))
                            .convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(plot.isNull());
    ASSERT_EQ(area.size(), plot.size());
    int differing = 0;
    for (int y = 0; y < plot.height(); ++y) {
        for (int x = 0; x < plot.width(); ++x)
            differing += plot.pixel(x, y) != area.pixel(x, y);
    }
    EXPECT_EQ(differing, 0) << "pixels that differ";
}

// A run that gives up says so on standard error at once, while the window
// stays open and says it too; closing it then ends the run with the
// failure's exit code.
TEST_F(ViewAgainstSimulator, GivingUpIsSaidAtOnceAndTheWindowSaysSo)
{
    startSimulator({"--fault", "refuse"});
    const std::string record = recordFolder();
    const ScopedEnvironment environment(Environment{{"TALVEN_HOST_VIEW_RECORD", record.c_str()}});
    ChildProcess host;
    ASSERT_TRUE(startHost(host, {"--device", device, "--view", "--retries", "1"}, dir.path()));
    QDeadlineTimer deadline(kRunMs);
    while (!testsupport::contains(host.err(), "giving up") && !deadline.hasExpired())
        QThread::msleep(10);
    EXPECT_TRUE(testsupport::contains(host.err(), "giving up")) << host.err();
    EXPECT_TRUE(host.running()) << "the window stays open on the run's end";
    host.signal(SIGINT);
    const ToolRun finished = finish(host, kRunMs);
    ASSERT_TRUE(finished.inTime);
    EXPECT_EQ(finished.exitCode, 4) << finished.err;
    EXPECT_EQ(testsupport::occurrences(finished.err, "giving up"), 1) << finished.err;
    EXPECT_EQ(finished.summary["exit_code"].toInt(), 4) << finished.out;
    const QString figures =
        QString::fromStdString(testsupport::fileText(dir.file("record/figures.txt")));
    EXPECT_TRUE(figures.contains("Connection: run ended: gave up: ")) << figures.toStdString();
}

// A run that ends by itself writes its files and its summary at once, and
// the window stays open on its last scan, its rate the run's; a scan S
// saves then is said on standard error, and Q ends the program with the
// run's exit code.
TEST_F(ViewAgainstSimulator, RunThatEndsByItselfIsSummedUpAtOnceAndTheWindowStays)
{
    startSimulator();
    const std::string record = recordFolder();
    const ScopedEnvironment environment(Environment{{"TALVEN_HOST_VIEW_RECORD", record.c_str()}});
    ChildProcess host;
    ASSERT_TRUE(startHost(
        host, {"--device", device, "--view", "--scans", "3", "--plot", "plot.png"}, dir.path()));
    QDeadlineTimer deadline(kRunMs);
    while (!testsupport::contains(host.out(), "\"exit_code\"") && !deadline.hasExpired())
        QThread::msleep(20);
    const QJsonObject summary =
        QJsonDocument::fromJson(QByteArray::fromStdString(host.out())).object();
    EXPECT_EQ(summary["scans_done"].toInt(), 3) << host.out();
    EXPECT_EQ(summary["files_written"].toObject()["plot"].toString(), QStringLiteral("plot.png"));
    EXPECT_FALSE(QImage(QString::fromStdString(dir.file("plot.png"))).isNull());
    EXPECT_TRUE(host.running()) << "the window stays open";

    const std::string window = testsupport::windowTitled("talven-host: " + device, kRunMs);
    ASSERT_FALSE(window.empty());
    EXPECT_TRUE(testsupport::typeInto(window, {"s"}));
    EXPECT_TRUE(host.waitForErr("scan 3 saved as plot-3.png", kRunMs)) << host.err();
    EXPECT_TRUE(testsupport::typeInto(window, {"q"}));
    const ToolRun finished = finish(host, kRunMs);
    ASSERT_TRUE(finished.inTime);
    EXPECT_EQ(finished.exitCode, 0) << finished.err;
    EXPECT_EQ(testsupport::occurrences(finished.out, "\"exit_code\""), 1) << "one summary";
    EXPECT_FALSE(QImage(QString::fromStdString(dir.file("plot-3.png"))).isNull());
    const QString figures =
        QString::fromStdString(testsupport::fileText(dir.file("record/figures.txt")));
    EXPECT_TRUE(figures.contains(QRegularExpression("Scan rate: [0-9.]+ scans/s over the run\n")))
        << figures.toStdString();
    EXPECT_TRUE(figures.contains("Picture: scan 3, the last;")) << figures.toStdString();
}

// Space, S and Q typed into the window: the scan frozen is the one saved,
// the summary lists it, and the run ends as asked.
TEST_F(ViewAgainstSimulator, KeysFreezeSaveAndQuitAndTheSummaryListsTheSave)
{
    startSimulator();
    const std::string record = recordFolder();
    const ScopedEnvironment environment(Environment{{"TALVEN_HOST_VIEW_RECORD", record.c_str()}});
    ChildProcess host;
    ASSERT_TRUE(startHost(
        host, {"--device", device, "--view", "--scans", "0", "--plot", "room.png"}, dir.path()));
    const std::string window = testsupport::windowTitled("talven-host: " + device, kRunMs);
    ASSERT_FALSE(window.empty());
    QDeadlineTimer deadline(kRunMs);
    while (framesIn(recordFolder()).size() < 2 && !deadline.hasExpired())
        QThread::msleep(10);
    EXPECT_TRUE(testsupport::typeInto(window, {"space"}));
    QThread::msleep(300); // scans go on meanwhile
    EXPECT_TRUE(testsupport::typeInto(window, {"s", "q"}));
    const ToolRun finished = finish(host, kRunMs);
    ASSERT_TRUE(finished.inTime);
    EXPECT_EQ(finished.exitCode, 0) << finished.err;
    EXPECT_FALSE(finished.summary["interrupted"].toBool());
    const QJsonArray saved = finished.summary["scans_saved"].toArray();
    ASSERT_EQ(saved.size(), 1) << finished.out;
    const int scan = saved[0].toObject()["scan"].toInt();
    EXPECT_LT(scan, finished.summary["scans_done"].toInt()) << "the scan frozen, not the last";
    const QString file = saved[0].toObject()["file"].toString();
    EXPECT_EQ(file, QStringLiteral("room-%1.png").arg(scan));
    EXPECT_FALSE(QImage(QString::fromStdString(dir.path()) + "/" + file).isNull());
    EXPECT_EQ(framesIn(recordFolder()).back().scan, scan);
}

// An output that cannot be written ends the run: the window says so, not
// that every scan was taken, and the exit code is 8.
TEST_F(ViewAgainstSimulator, AnOutputThatFailsIsTheRunsEndInTheWindow)
{
    startSimulator();
    const std::string record = recordFolder();
    const ScopedEnvironment environment(Environment{{"TALVEN_HOST_VIEW_RECORD", record.c_str()}});
    ChildProcess host;
    ASSERT_TRUE(startHost(
        host, {"--device", device, "--view", "--scans", "0", "--dump", "/dev/full"}, dir.path()));
    QDeadlineTimer deadline(kRunMs);
    while (!testsupport::contains(host.out(), "\"exit_code\"") && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_TRUE(host.running()) << "the window stays open on the run's end";
    QString figures;
    while (!figures.contains("Connection: run ended") && !deadline.hasExpired()) {
        QThread::msleep(20);
        figures = QString::fromStdString(testsupport::fileText(dir.file("record/figures.txt")));
    }
    EXPECT_TRUE(figures.contains("Connection: run ended: stopped: an output could not be written"))
        << figures.toStdString();
    host.signal(SIGINT);
    const ToolRun finished = finish(host, kRunMs);
    ASSERT_TRUE(finished.inTime);
    EXPECT_EQ(finished.exitCode, 8) << finished.err;
}

TEST_F(ViewAgainstSimulator, CtrlCEndsTheViewedRunWithItsSummary)
{
    startSimulator();
    const std::string record = recordFolder();
    const ScopedEnvironment environment(Environment{{"TALVEN_HOST_VIEW_RECORD", record.c_str()}});
    ChildProcess host;
    ASSERT_TRUE(startHost(host, {"--device", device, "--view", "--scans", "0"}, dir.path()));
    QDeadlineTimer deadline(kRunMs);
    while (framesIn(recordFolder()).size() < 2 && !deadline.hasExpired())
        QThread::msleep(10);
    host.signal(SIGINT);
    const ToolRun finished = finish(host, kRunMs);
    ASSERT_TRUE(finished.inTime);
    EXPECT_EQ(finished.exitCode, 128 + SIGINT) << finished.err;
    EXPECT_TRUE(finished.summary["interrupted"].toBool()) << finished.out;
    EXPECT_GE(finished.summary["scans_done"].toInt(), 1);
}

// The window draws on the GUI thread, the loop runs on its own: with every
// frame taking 200 ms, the loop keeps the pace it has without the window,
// and each frame shows a scan at least as new as any taken before the frame
// before it ended, so none waited in a queue. A busy machine slows either
// kind of run now and then, so runs go in pairs, one without the window
// and one with it, until a pair shows the pace kept, a few pairs at most.
// AddressSanitizer slows the tools' own code, the painter's among it, several
// times over: on a machine of two cores the window's work then takes the
// loop's core, and the pace says nothing of the design. There one pair runs,
// for the queue and for the sanitizer's eye on both threads, and its pace is
// only printed.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPaceMeans = false;
#else
constexpr bool kPaceMeans = true;
#endif

TEST_F(ViewAgainstSimulator, SlowDrawingNeverSlowsTheLoop)
{
    startSimulator({"--scan-period", "0"});
    constexpr int kMaxPairs = kPaceMeans ? 5 : 1;
    constexpr int kFrames = 5;
    constexpr int kFrameMs = 200;
    double bestRatio = 0;
    for (int pair = 1; pair <= kMaxPairs && bestRatio < 0.9; ++pair) {
        ChildProcess plain;
        ASSERT_TRUE(startHost(plain, {"--device", device, "--scans", "0"}, dir.path()));
        QThread::msleep(kFrames * kFrameMs);
        plain.signal(SIGINT);
        const ToolRun plainRun = finish(plain, kRunMs);
        ASSERT_TRUE(plainRun.inTime);
        ASSERT_EQ(plainRun.exitCode, 128 + SIGINT) << plainRun.err;
        const double plainRate = plainRun.summary["scan_rate_hz"].toDouble();

        const ToolRun viewedRun = runViewed({"--scans", "0"}, kFrames, kFrameMs);
        ASSERT_TRUE(viewedRun.inTime);
        ASSERT_EQ(viewedRun.exitCode, 0) << viewedRun.err;
        const double viewedRate = viewedRun.summary["scan_rate_hz"].toDouble();

        const std::vector<Frame> frames = framesIn(recordFolder());
        ASSERT_EQ(frames.size(), static_cast<std::size_t>(kFrames));
        for (std::size_t k = 1; k < frames.size(); ++k)
            EXPECT_GE(frames[k].scan, frames[k - 1].newest)
                << "frame " << k + 1 << " drew a queued scan";
        ASSERT_GT(plainRate, 0);
        const double ratio = viewedRate / plainRate;
        std::printf(
            "pair %d: %.0f scans/s without the window, %.0f with it at %d ms a frame (%.1f %%); "
            "scans drawn:",
            pair, plainRate, viewedRate, kFrameMs, 100 * ratio);
        for (const Frame &frame : frames)
            std::printf(" %d", frame.scan);
        std::printf("\n");
        bestRatio = std::max(bestRatio, ratio);
    }
    if (kPaceMeans) {
        EXPECT_GE(bestRatio, 0.9);
    }
}

struct NoDisplay {
    const char *name;
    Environment environment;
    const char *message;
};

void PrintTo(const NoDisplay &noDisplay, std::ostream *out) { *out << noDisplay.name; }

class WithoutADisplay : public ::testing::TestWithParam<NoDisplay> {};

// With --json (runHost asks for it) the summary says so too.
TEST_P(WithoutADisplay, ViewFailsAtOnceWithExitCode2)
{
    const ScopedEnvironment environment(GetParam().environment);
    const ToolRun host = testsupport::runHost({"--view", "--scans", "1"}, kRunMs);
    ASSERT_TRUE(host.inTime);
    EXPECT_EQ(host.exitCode, 2) << host.err;
    EXPECT_EQ(host.err.rfind("talven-host: ", 0), 0u) << host.err;
    EXPECT_TRUE(testsupport::contains(host.err, GetParam().message)) << host.err;
    EXPECT_EQ(host.summary["exit_code"].toInt(), 2) << host.out;
    EXPECT_TRUE(
        testsupport::contains(host.summary["error"].toString().toStdString(), GetParam().message))
        << host.out;
    EXPECT_EQ(host.summary["scans_done"].toInt(-1), 0) << host.out;
}

INSTANTIATE_TEST_SUITE_P(
    Environments, WithoutADisplay,
    ::testing::Values(
        NoDisplay{
            "NoneNamed",
            {{"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}, {"QT_QPA_PLATFORM", nullptr}},
            "--view needs a display, and none is set"},
        NoDisplay{
            "XServerGone",
            {{"DISPLAY", ":65533"}, {"WAYLAND_DISPLAY", nullptr}, {"QT_QPA_PLATFORM", nullptr}},
            "no window can open on the default platform: could not connect to display :65533"},
        NoDisplay{"UnknownPlatform",
                  {{"QT_QPA_PLATFORM", "nonesuch"}},
                  "no window can open on platform 'nonesuch'"}),
    [](const ::testing::TestParamInfo<NoDisplay> &info) { return std::string(info.param.name); });

} // namespace

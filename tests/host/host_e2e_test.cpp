// SPDX-License-Identifier: MIT
// talven-host against rangefinder-sim, each its own process, over a real
// TCP connection on 127.0.0.1.
#include "child_process.h"
#include "scratch_dir.h"
#include "simulator/scene.h"
#include "tool_runs.h"

#include <gtest/gtest.h>

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>

#include <signal.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using testsupport::ChildProcess;
using testsupport::contains;
using testsupport::finish;
using testsupport::occurrences;
using testsupport::runTool;
using testsupport::ScratchDir;
using testsupport::Simulator;
using testsupport::ToolRun;

using Arguments = std::vector<std::string>;

// kStartMs bounds the short waits, for the first scans and for the end after a signal; kRunMs
// bounds a whole run, so that a hung program fails its test instead of blocking it.
constexpr int kStartMs = 5000;
constexpr int kRunMs = 30000;

// Later arguments go last on the command line. The tests count on this to override a default:
// hostArguments passes an empty --plot first, and a following "--plot scan.png" takes its place.
Arguments joined(Arguments first, const Arguments &then)
{
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// A file that cannot be opened gives no lines, so a test can poll for a dump that the host has yet
// to create. Skipping empty parts drops the piece after the final newline, which would otherwise
// count as one more line.
QStringList lines(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

// "SCAN TIMESTAMP D0 .. D760" without its scan number: host and simulator
// count scans differently once exchanges fail.
QStringList withoutScanNumbers(const QStringList &scanLines)
{
    QStringList rest;
    // Keeps everything from the second field on: "7 1200 20 21" becomes "1200 20 21".
    for (const QString &line : scanLines)
        rest << line.section(' ', 1);
    return rest;
}

// A test calls startSimulator first, with the faults or geometry it wants, and then runHost, since
// the host's arguments need the device address that the simulator reports. Both write into the
// same scratch directory, where the simulator's truth file and the host's dump are compared. Tests
// of the built-in simulator use just the directory.
class HostAgainstSimulator : public ::testing::Test {
protected:
    void startSimulator(const Arguments &faultArguments = {})
    {
        ASSERT_TRUE(dir.valid());
        truthFile = dir.file("truth.txt");
        // Port 0 lets the system choose a free port, so tests running side by side do not collide;
        // the address is then read back from the simulator. A scan period of 0 keeps the pace of a
        // real device from slowing the tests.
        simulator = std::make_unique<Simulator>(joined(
            {"--bind", "127.0.0.1", "--port", "0", "--scan-period", "0", "--truth", truthFile},
            faultArguments));
        device = simulator->device();
        ASSERT_FALSE(device.empty()) << "simulator said: " << simulator->greeting();
    }

    // talven-host against the simulator, JSON summary on stdout, every
    // decoded scan in the dump file.
    Arguments hostArguments(const Arguments &extra) const
    {
        return joined({"--device", device, "--json", "--plot", "", "--dump", dumpFile()}, extra);
    }

    ToolRun runHost(const Arguments &extra, int timeoutMs = kRunMs)
    {
        // The scratch directory is also the host's working directory, so a relative name such as
        // "last.csv" ends up where dir.file finds it.
        return runTool(testsupport::hostProgram(), hostArguments(extra), timeoutMs, dir.path());
    }

    std::string dumpFile() const { return dir.file("dump.txt"); }

    void TearDown() override
    {
        // There is no simulator if the test did not start one. A test that has already stopped it
        // to read its stderr comes through here again, so stop has to bear a second call.
        if (simulator)
            simulator->stop();
    }

    ScratchDir dir;
    std::unique_ptr<Simulator> simulator;
    std::string truthFile;
    std::string device;
};

TEST_F(HostAgainstSimulator, TenScansDecodeToTheSimulatorsTruth)
{
    startSimulator();
    const ToolRun host = runHost({"--csv", "last.csv", "--plot", "scan.png"});
    ASSERT_TRUE(host.inTime);
    ASSERT_EQ(host.exitCode, 0) << host.err;
    const QJsonObject &summary = host.summary;
    EXPECT_EQ(summary["scans_done"].toInt(), 10);
    EXPECT_EQ(summary["scans_failed"].toInt(), 0);
    EXPECT_GT(summary["scan_rate_hz"].toDouble(), 0.0);

    const QStringList truth = lines(truthFile);
    ASSERT_EQ(truth.size(), 10);
    // No exchange fails here, so the scan numbers agree as well and the lines can be compared
    // whole.
    EXPECT_EQ(lines(dumpFile()), truth);

    // What ran against what, the last scan's figures and the files.
    EXPECT_EQ(summary["device"].toString().toStdString(), device);
    EXPECT_FALSE(summary["built_in_simulator"].toBool());
    EXPECT_FALSE(summary["library"].toString().isEmpty());
    EXPECT_EQ(summary["scans_wanted"].toInt(), 10);
    const QJsonObject last = summary["last_scan"].toObject();
    EXPECT_EQ(last["scan"].toInt(), 10);
    // The timestamp is the second field of a truth line, compared as text.
    EXPECT_EQ(QString::number(last["timestamp_ms"].toInt()), truth.last().section(' ', 1, 1));
    EXPECT_EQ(last["steps"].toInt(), 761);
    EXPECT_GT(last["valid_steps"].toInt(), 0);
    EXPECT_LE(last["nearest_mm"].toInt(), last["median_mm"].toInt());
    EXPECT_LE(last["median_mm"].toInt(), last["farthest_mm"].toInt());
    const QJsonObject written = summary["files_written"].toObject();
    EXPECT_EQ(written["csv"].toString(), "last.csv");
    EXPECT_EQ(written["plot"].toString(), "scan.png");
    EXPECT_EQ(written["dump"].toString().toStdString(), dumpFile());
    // Keys must be usable as plain identifiers by whatever reads the JSON, so a blank in one is an
    // error, here and among the failure kinds below.
    for (const QString &key : summary.keys())
        EXPECT_FALSE(key.contains(' ')) << key.toStdString();
    for (const QString &key : summary["failures"].toObject().keys())
        EXPECT_FALSE(key.contains(' ')) << key.toStdString();

    // The CSV holds the last scan, step by step: a valid step its distance
    // and point, any other the device's code in a column of its own.
    const QStringList csv = lines(dir.file("last.csv"));
    // One header line and a row for each of the 761 steps, those without a reading included, so
    // row 1 + s belongs to step s.
    ASSERT_EQ(csv.size(), 1 + 761);
    EXPECT_EQ(csv[0], "scan,timestamp_ms,step,angle_deg,distance_mm,error_code,x_mm,y_mm");
    const QStringList lastTruth = truth.last().split(' ');
    int invalidSteps = 0;
    for (int step = 0; step < 761; ++step) {
        const QStringList fields = csv[1 + step].split(',');
        ASSERT_EQ(fields.size(), 8) << csv[1 + step].toStdString();
        EXPECT_EQ(fields[0], lastTruth[0]);
        EXPECT_EQ(fields[1], lastTruth[1]);
        EXPECT_EQ(fields[2].toInt(), step);
        const QString &truthValue = lastTruth[2 + step];
        // Values below 20 are error codes, not distances. A truth of 19 must leave the distance, x
        // and y fields blank and put 19 in the error column; a truth of 20 must do the reverse.
        const bool valid = truthValue.toInt() >= 20;
        invalidSteps += !valid;
        EXPECT_EQ(fields[4], valid ? truthValue : QString()) << "step " << step;
        EXPECT_EQ(fields[5], valid ? QString() : truthValue) << "step " << step;
        EXPECT_EQ(fields[6].isEmpty(), !valid) << "step " << step;
        EXPECT_EQ(fields[7].isEmpty(), !valid) << "step " << step;
    }
    EXPECT_GT(invalidSteps, 0) << "the scene has steps without a reading";
    // Step 384 looks straight ahead: angle 0, the point on +x; step 640 a
    // quarter turn counter-clockwise, to the left: +y.
    const QStringList ahead = csv[1 + 384].split(',');
    EXPECT_DOUBLE_EQ(ahead[3].toDouble(), 0.0);
    // At angle 0 the whole distance lies on x. The CSV rounds points to one decimal, hence the
    // tolerance of 0.1.
    EXPECT_NEAR(ahead[6].toDouble(), ahead[4].toDouble(), 0.1);
    EXPECT_NEAR(ahead[7].toDouble(), 0.0, 0.1);
    const QStringList left = csv[1 + 640].split(',');
    EXPECT_DOUBLE_EQ(left[3].toDouble(), 90.0);
    // This step may have no reading in the scene, and then its distance and point are blank and
    // there is nothing to compare.
    if (!left[4].isEmpty()) {
        EXPECT_NEAR(left[7].toDouble(), left[4].toDouble(), 0.1);
        EXPECT_NEAR(left[6].toDouble(), 0.0, 0.1);
    }

    QFile plot(QString::fromStdString(dir.file("scan.png")));
    ASSERT_TRUE(plot.open(QIODevice::ReadOnly));
    // The eight bytes that open a PNG file. The length is given because the array is compared by
    // size as well as content.
    EXPECT_EQ(plot.read(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
}

// The numbers repeat what the geometry text says, and the expected angles are computed from the
// numbers alone. The two must be changed together, or the test measures the programs against the
// wrong geometry.
struct GeometryCase {
    const char *name;
    const char *geometry; // --geometry of both tools; empty: the defaults
    int frontStep;
    int stepsPerRevolution;
    double fieldOfViewDeg;
    bool uncovered; // the steps leave part of the field of view unmeasured
};

void PrintTo(const GeometryCase &geometry, std::ostream *out) { *out << geometry.name; }

// The CSV's angles follow the geometry, only steps inside the field of view
// measure, and each measured point lands on the simulated room's walls, not
// beyond them: the host placed it as the simulator measured it.
void expectScanMatchesGeometry(const QStringList &csv, const GeometryCase &g)
{
    ASSERT_EQ(csv.size(), 1 + 761);
    const QStringList header = csv[0].split(',');
    // Columns are found by name, so their order may change; indexOf gives -1 for a missing one,
    // which the assertion below catches before it is used as an index.
    const int step = header.indexOf("step"), angle = header.indexOf("angle_deg");
    const int x = header.indexOf("x_mm"), y = header.indexOf("y_mm");
    ASSERT_TRUE(step >= 0 && angle >= 0 && x >= 0 && y >= 0) << csv[0].toStdString();
    constexpr double kSlackMm = 15; // the noise, and the CSV's rounding
    int inside = 0, measured = 0;
    for (int s = 0; s < 761; ++s) {
        const QStringList fields = csv[1 + s].split(',');
        ASSERT_EQ(fields.size(), header.size()) << csv[1 + s].toStdString();
        EXPECT_EQ(fields[step].toInt(), s);
        // With front step 300 and 1024 steps, step 0 stands at -105.47 degrees. A field of view of
        // 200 degrees then begins with step 16 at -99.84, as step 15 at -100.20 is just outside.
        const double expectedDeg = (s - g.frontStep) * 360.0 / g.stepsPerRevolution;
        EXPECT_NEAR(fields[angle].toDouble(), expectedDeg, 1e-4) << "step " << s;
        const bool inView = std::abs(expectedDeg) <= g.fieldOfViewDeg / 2;
        inside += inView ? 1 : 0;
        // A blank x means no reading. That is allowed inside the field of view too, where a beam
        // may return an error code, so the loop demands just the converse: what was measured must
        // be in view.
        if (fields[x].isEmpty())
            continue;
        ++measured;
        EXPECT_TRUE(inView) << "step " << s << " at " << expectedDeg << " degrees measured";
        const double px = fields[x].toDouble(), py = fields[y].toDouble();
        EXPECT_TRUE(px >= simulator::Scene::kRoomMinX - kSlackMm &&
                    px <= simulator::Scene::kRoomMaxX + kSlackMm &&
                    py >= simulator::Scene::kRoomMinY - kSlackMm &&
                    py <= simulator::Scene::kRoomMaxY + kSlackMm)
            << "step " << s << ": (" << px << ", " << py << ") is outside the room";
    }
    // Keeps the loop from passing on a scan that is nearly all blanks. The default geometry has
    // steps 43 to 725 in view, 683 of them, so at least 342 must have been measured.
    EXPECT_GT(measured, inside / 2) << "of " << inside << " steps in view";
}

class SharedGeometry : public HostAgainstSimulator,
                       public ::testing::WithParamInterface<GeometryCase> {
protected:
    Arguments geometryArguments() const
    {
        // An empty text leaves the option out altogether, so the default case tests the programs'
        // own defaults instead of an explicit setting.
        return *GetParam().geometry ? Arguments{"--geometry", GetParam().geometry} : Arguments{};
    }
};

// Both programs warn of a field of view that the steps do not cover.
constexpr char kUncoveredWarning[] = "warning: the field of view spans";

// Both programs get the same geometry, but each applies it alone: the simulator to decide what a
// step sees, the host to place the point. If they disagreed, points would fall outside the room or
// outside the field of view.
TEST_P(SharedGeometry, HostAndSimulatorProgramAgree)
{
    startSimulator(geometryArguments());
    const ToolRun host =
        runHost(joined({"--scans", "1", "--csv", "last.csv"}, geometryArguments()));
    ASSERT_TRUE(host.inTime);
    ASSERT_EQ(host.exitCode, 0) << host.err;
    expectScanMatchesGeometry(lines(dir.file("last.csv")), GetParam());
    EXPECT_EQ(occurrences(host.err, kUncoveredWarning), GetParam().uncovered ? 1 : 0) << host.err;
    // The simulator is stopped first, because stop is what hands over its stderr.
    const std::string simulatorErr = simulator->stop().err;
    EXPECT_EQ(occurrences(simulatorErr, kUncoveredWarning), GetParam().uncovered ? 1 : 0)
        << simulatorErr;
}

// Without --device the host measures its built-in simulator, and --geometry has to reach that one
// as well as the CSV. The checks are the same as with two processes.
TEST_P(SharedGeometry, ReachesTheBuiltInSimulator)
{
    ASSERT_TRUE(dir.valid());
    const ToolRun host = runTool(
        TALVEN_HOST_EXE,
        joined({"--scans", "1", "--sim-scan-period", "0", "--plot", "", "--csv", "last.csv"},
               geometryArguments()),
        kRunMs, dir.path());
    ASSERT_TRUE(host.inTime);
    ASSERT_EQ(host.exitCode, 0) << host.err;
    expectScanMatchesGeometry(lines(dir.file("last.csv")), GetParam());
    EXPECT_EQ(occurrences(host.err, kUncoveredWarning), GetParam().uncovered ? 1 : 0) << host.err;
}

// The steps must reach both edges of the field to avoid the warning. Turned spans -105.47 to
// 161.72 degrees and covers its 100 to either side; Finer spans -95 to 95 and covers 90.
// FinerThanTheSteps has the same span but the default 120 to either side, so 25 degrees are
// missing at both ends.
INSTANTIATE_TEST_SUITE_P(
    Geometries, SharedGeometry,
    ::testing::Values(GeometryCase{"Default", "", 384, 1024, 240, false},
                      GeometryCase{"Narrow", "fov=90", 384, 1024, 90, false},
                      GeometryCase{"Turned", "front-step=300,fov=200", 300, 1024, 200, false},
                      GeometryCase{"Finer", "steps-per-rev=1440,front-step=380,fov=180", 380, 1440,
                                   180, false},
                      GeometryCase{"FinerThanTheSteps", "steps-per-rev=1440,front-step=380", 380,
                                   1440, 240, true}),
    [](const ::testing::TestParamInfo<GeometryCase> &info) {
        // GoogleTest accepts just letters, digits and underscores in the name of an instance, so
        // the names in the table must keep to these.
        return std::string(info.param.name);
    });

// Replies that arrive intact but in pieces.
class PiecemealReply : public HostAgainstSimulator,
                       public ::testing::WithParamInterface<const char *> {};

TEST_P(PiecemealReply, IsCollectedAndDecoded)
{
    startSimulator({"--fault", GetParam()});
    // The timeout is generous because a reply in pieces takes longer to arrive; what is tested is
    // that the pieces are put together, not how fast.
    const ToolRun host = runHost({"--scans", "5", "--timeout", "5000"});
    ASSERT_TRUE(host.inTime);
    ASSERT_EQ(host.exitCode, 0) << host.err;
    EXPECT_EQ(host.summary["scans_failed"].toInt(), 0);
    const QStringList truth = lines(truthFile);
    EXPECT_EQ(truth.size(), 5);
    EXPECT_EQ(lines(dumpFile()), truth);
}

INSTANTIATE_TEST_SUITE_P(Faults, PiecemealReply, ::testing::Values("drip", "split"));

TEST_F(HostAgainstSimulator, StallEndsInATimeoutWithinTheTimeout)
{
    startSimulator({"--fault", "stall"});
    const int timeoutMs = 400;
    // With --retries 1 the first failure ends the run, so the elapsed time holds a single timeout.
    // A second attempt would add another 400 ms and blur the upper bound.
    const ToolRun host = runHost({"--timeout", std::to_string(timeoutMs), "--retries", "1"});
    ASSERT_TRUE(host.inTime);
    EXPECT_EQ(host.exitCode, 5);
    EXPECT_TRUE(contains(host.err, "timeout: received 0 of 2403 reply bytes")) << host.err;
    // Process start and the library load included.
    EXPECT_GE(host.elapsedMs, timeoutMs);
    EXPECT_LT(host.elapsedMs, timeoutMs + 2000);
}

struct BrokenReply {
    const char *fault;
    int exitCode;
    const char *message;
};

void PrintTo(const BrokenReply &broken, std::ostream *out) { *out << broken.fault; }

class EveryReplyBroken : public HostAgainstSimulator,
                         public ::testing::WithParamInterface<BrokenReply> {};

// Each failure reconnects; the run gives up after --retries of them in a
// row with the exit code of the last.
TEST_P(EveryReplyBroken, GivesItsOwnErrorAfterTheRetries)
{
    const BrokenReply broken = GetParam();
    startSimulator({"--fault", broken.fault});
    // Two failures in a row end the run, which is why scans_failed must be 2 below.
    const ToolRun host = runHost({"--retries", "2"});
    ASSERT_TRUE(host.inTime);
    EXPECT_EQ(host.exitCode, broken.exitCode) << host.err;
    // Two failures of one kind are said once, then the give-up says it again.
    EXPECT_EQ(occurrences(host.err, broken.message), 1 + 1) << host.err;
    const QJsonObject &summary = host.summary;
    EXPECT_EQ(summary["scans_done"].toInt(), 0);
    EXPECT_EQ(summary["scans_failed"].toInt(), 2);
    EXPECT_EQ(summary["exit_code"].toInt(), broken.exitCode);
    EXPECT_TRUE(lines(dumpFile()).isEmpty()) << "a bad reply must never count as a scan";
}

// A reply that breaks off and one that does not decode share exit code 6. An error status sent by
// the device itself gives 7, and a connection lost before the reply began gives 4, as a failure to
// connect does.
INSTANTIATE_TEST_SUITE_P(Faults, EveryReplyBroken,
                         ::testing::Values(BrokenReply{"short", 6,
                                                       "closed part way through the reply"},
                                           BrokenReply{"garble", 6, "invalid reply: data line"},
                                           BrokenReply{"error-status", 7, "device error status"},
                                           BrokenReply{"refuse", 4, "lost before any reply byte"}),
                         [](const ::testing::TestParamInfo<BrokenReply> &info) {
                             // The hyphen in "error-status" is not allowed in a test name, so it
                             // is taken out.
                             return QString::fromLatin1(info.param.fault).remove('-').toStdString();
                         });

struct Intermittent {
    const char *fault;
    const char *failureKind;
};

void PrintTo(const Intermittent &intermittent, std::ostream *out) { *out << intermittent.fault; }

class EveryThirdReplyBroken : public HostAgainstSimulator,
                              public ::testing::WithParamInterface<Intermittent> {};

TEST_P(EveryThirdReplyBroken, HostReconnectsAndCompletesItsScans)
{
    startSimulator({"--fault", GetParam().fault, "--fault-every", "3"});
    // The failures are never adjacent, so the count of failures in a row starts again after each
    // good scan and the run goes on, although four exchanges fail in total.
    const ToolRun host = runHost({"--scans", "10"});
    ASSERT_TRUE(host.inTime);
    ASSERT_EQ(host.exitCode, 0) << host.err;
    // Requests 3, 6, 9 and 12 fail; 14 requests give 10 scans.
    const QJsonObject &summary = host.summary;
    EXPECT_EQ(summary["scans_done"].toInt(), 10);
    EXPECT_EQ(summary["scans_failed"].toInt(), 4);
    EXPECT_EQ(summary["failures"].toObject()[GetParam().failureKind].toInt(), 4);
    // The lists must also match in length, so the truth file may hold no line for a reply that the
    // simulator broke.
    EXPECT_EQ(withoutScanNumbers(lines(dumpFile())), withoutScanNumbers(lines(truthFile)));
}

INSTANTIATE_TEST_SUITE_P(Faults, EveryThirdReplyBroken,
                         ::testing::Values(Intermittent{"short", "invalid_reply"},
                                           Intermittent{"garble", "invalid_reply"},
                                           Intermittent{"error-status", "device_error_status"}),
                         [](const ::testing::TestParamInfo<Intermittent> &info) {
                             return QString::fromLatin1(info.param.fault).remove('-').toStdString();
                         });

TEST_F(HostAgainstSimulator, InterruptStopsTheEndlessRunWithASummary)
{
    startSimulator();
    ChildProcess host;
    ASSERT_TRUE(testsupport::startTool(host, testsupport::hostProgram(),
                                       hostArguments({"--scans", "0"}), dir.path()));
    // Waits on the dump file, which shows that scans have been completed, before it interrupts. If
    // the deadline passes first, the signal is still sent and the check for three scans below
    // fails.
    QDeadlineTimer deadline(kStartMs);
    while (lines(dumpFile()).size() < 3 && !deadline.hasExpired())
        QThread::msleep(10);
    host.signal(SIGINT);
    const ToolRun finished = finish(host, kStartMs);
    ASSERT_TRUE(finished.inTime);
    // 128 plus 2, the number of SIGINT, as a shell reports a program ended by that signal. Here
    // the host exits with it by itself, after writing its summary.
    EXPECT_EQ(finished.exitCode, 130) << finished.err;
    const QJsonObject &summary = finished.summary;
    EXPECT_TRUE(summary["interrupted"].toBool());
    // More scans may complete between the last look at the file and the signal, so three is a
    // lower bound.
    EXPECT_GE(summary["scans_done"].toInt(), 3);
    EXPECT_EQ(summary["scans_failed"].toInt(), 0);
}

// Through the open door of the built-in simulator's other scene, a few
// steps read the far surfaces outside; the room's readings stay the bulk.
TEST(HostOnItsOwn, OpenDoorSceneReadsFarThroughTheDoor)
{
    const ToolRun host = testsupport::runHost(
        {"--scans", "1", "--sim-scan-period", "0", "--sim-scene", "open-door"}, kRunMs);
    ASSERT_TRUE(host.inTime);
    ASSERT_EQ(host.exitCode, 0) << host.err;
    const QJsonObject last = host.summary["last_scan"].toObject();
    // The farthest reading shows that some beam left the room, while the median stays at room
    // scale because just a few steps pass through the door.
    EXPECT_GT(last["farthest_mm"].toInt(), 50000) << host.out;
    EXPECT_LT(last["median_mm"].toInt(), 5600) << host.out;
}

// The README's main command: no arguments, the simulator in-process, at a
// real range finder's pace (a scan per 100 ms, stamped with its time).
TEST(HostOnItsOwn, WithoutArgumentsPrintsScansAndWritesThePlot)
{
    ScratchDir dir;
    ASSERT_TRUE(dir.valid());
    // The scratch directory is the working directory, so that the plot written by default lands
    // there and not where the tests are run from.
    const ToolRun host = runTool(TALVEN_HOST_EXE, {}, kRunMs, dir.path());
    ASSERT_TRUE(host.inTime);
    ASSERT_EQ(host.exitCode, 0) << host.err;
    // With the multiline option ^ and $ match at line ends, so each scan line must fit the pattern
    // as a whole; the count below then gives the number of scans.
    const QRegularExpression scanLine("^scan \\d+: exchange [0-9.]+ ms, timestamp \\d+ ms, "
                                      "\\d+/761 valid steps, nearest \\d+ mm, "
                                      "median \\d+ mm, farthest \\d+ mm$",
                                      QRegularExpression::MultilineOption);
    EXPECT_EQ(QString::fromStdString(host.out).count(scanLine), 10) << host.out;
    EXPECT_TRUE(contains(host.out, "10 scans done, 0 failed")) << host.out;
    // The library never calls the callbacks; only the exception is news.
    EXPECT_FALSE(contains(host.out + host.err, "callbacks")) << host.out;
    QList<int> stamps;
    QRegularExpressionMatchIterator it =
        QRegularExpression("timestamp (\\d+) ms").globalMatch(QString::fromStdString(host.out));
    while (it.hasNext())
        stamps << it.next().captured(1).toInt();
    ASSERT_EQ(stamps.size(), 10) << host.out;
    for (int i = 1; i < stamps.size(); ++i) {
        EXPECT_EQ(stamps[i] % 100, 0) << stamps[i];
        // The gap may be longer than one period, since a slow machine can miss a scan: 300, 400,
        // 600 passes, while 300, 300 does not.
        EXPECT_GE(stamps[i] - stamps[i - 1], 100) << i;
    }
    EXPECT_TRUE(std::filesystem::exists(dir.file("scan.png")));
}

struct LibraryCase {
    const char *name;
    const char *path;
    const char *message;
};

void PrintTo(const LibraryCase &library, std::ostream *out) { *out << library.name; }

class LibraryProblem : public ::testing::TestWithParam<LibraryCase> {};

// A library problem shows before any exchange, so no device and no short timeout is needed. The
// message has to tell a file that cannot be loaded from one that loads but lacks the functions.
TEST_P(LibraryProblem, ExitsWithCode3AndSaysWhat)
{
    const ToolRun host = runTool(TALVEN_HOST_EXE, {"--library", GetParam().path}, kRunMs);
    ASSERT_TRUE(host.inTime);
    EXPECT_EQ(host.exitCode, 3);
    EXPECT_TRUE(contains(host.err, GetParam().message)) << host.err;
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, LibraryProblem,
    ::testing::Values(
        LibraryCase{"Missing", "/nonexistent/libTALVEN_TCP.so", "cannot load library /nonexistent"},
        // A real library, but not ours: every entry point is named.
        LibraryCase{
            "Foreign", FOREIGN_LIBRARY,
            "lacks the entry point(s): AddListOnceReadVar, AddListReadVar, AddListWriteVar, "
            "ComCommunication, DataCom, FlashLocalRegister, GetRegisterData, "
            "PLCAddressChangeIntef, QueryFinishFlag, ReCreatReadVarList, "
            "RegistCallBackFuncIntf, SetComInfo, SetRegisterData"}),
    [](const ::testing::TestParamInfo<LibraryCase> &info) { return std::string(info.param.name); });

struct UsageCase {
    const char *name;
    Arguments arguments;
};

void PrintTo(const UsageCase &usage, std::ostream *out)
{
    // Puts a blank before each argument but the first, which is recognised by its address and not
    // its text, so a repeated argument is still separated. {"--scans", "-1"} prints as "--scans
    // -1".
    for (const std::string &argument : usage.arguments)
        *out << (&argument == &usage.arguments.front() ? "" : " ") << argument;
}

class BadUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(BadUsage, ExitsWithCode2BeforeDoingAnything)
{
    const ToolRun host = runTool(TALVEN_HOST_EXE, GetParam().arguments, kRunMs);
    ASSERT_TRUE(host.inTime);
    EXPECT_EQ(host.exitCode, 2);
    // rfind from position 0 can match only at the start, so this asks whether stderr begins with
    // the program's name.
    EXPECT_EQ(host.err.rfind("talven-host: ", 0), 0u) << host.err;
    EXPECT_TRUE(host.out.empty()) << host.out;
}

// Many values lie just past a limit: fov=361, a plot range of 301, a width of 319, a height of
// 4097. A scan period equal to the timeout is refused as well. Others are well-formed options that
// clash, such as a seed or a scene for the built-in simulator together with a real device.
INSTANTIATE_TEST_SUITE_P(
    Arguments, BadUsage,
    ::testing::Values(
        UsageCase{"UnknownOption", {"--bogus"}}, UsageCase{"StrayArgument", {"stray"}},
        UsageCase{"MissingValue", {"--scans"}}, UsageCase{"NegativeScans", {"--scans", "-1"}},
        UsageCase{"ZeroTimeout", {"--timeout", "0"}},
        UsageCase{"DeviceWithoutPort", {"--device", "127.0.0.1"}},
        UsageCase{"PortTooLarge", {"--device", "127.0.0.1:70000"}},
        UsageCase{"DeviceWithoutHost", {"--device", ":5000"}},
        UsageCase{"RegistersTooFewForAReply", {"--registers", "100"}},
        UsageCase{"UnknownSimulatorFault", {"--sim-fault", "melt"}},
        UsageCase{"EmptyLibrary", {"--library", ""}},
        UsageCase{"SeedWithDevice", {"--device", "127.0.0.1:1", "--seed", "2"}},
        UsageCase{"GeometryUnknownKey", {"--geometry", "tilt=3"}},
        UsageCase{"GeometryFovTooWide", {"--geometry", "fov=361"}},
        UsageCase{"NegativeScanPeriod", {"--sim-scan-period", "-1"}},
        UsageCase{"ScanPeriodNotBelowTimeout", {"--sim-scan-period", "500", "--timeout", "500"}},
        UsageCase{"ScanPeriodWithDevice", {"--device", "127.0.0.1:9", "--sim-scan-period", "0"}},
        UsageCase{"UnknownScene", {"--sim-scene", "garden"}},
        UsageCase{"SceneWithDevice", {"--device", "127.0.0.1:9", "--sim-scene", "open-door"}},
        UsageCase{"PlotRangeZero", {"--plot-range", "0"}},
        UsageCase{"PlotRangeWithUnit", {"--plot-range", "6m"}},
        UsageCase{"PlotRangeTooFar", {"--plot-range", "301"}},
        UsageCase{"PlotSizeWithACapitalX", {"--plot-size", "800X600"}},
        UsageCase{"PlotSizeWithATimesSign", {"--plot-size", "800×600"}},
        UsageCase{"PlotSizeWithoutAHeight", {"--plot-size", "800x"}},
        UsageCase{"PlotSizeWithBlanks", {"--plot-size", "800 x 600"}},
        UsageCase{"PlotSizeTooSmall", {"--plot-size", "319x240"}},
        UsageCase{"PlotSizeTooLarge", {"--plot-size", "800x4097"}}),
    [](const ::testing::TestParamInfo<UsageCase> &info) { return std::string(info.param.name); });

// The help names every built-in simulator mode and every exit code.
TEST(HostHelp, NamesEveryFaultModeAndExitCode)
{
    const ToolRun host = runTool(TALVEN_HOST_EXE, {"--help"}, kRunMs);
    ASSERT_TRUE(host.inTime);
    ASSERT_EQ(host.exitCode, 0);
    for (const char *mode :
         {"none", "stall", "short", "garble", "error-status", "drip", "split", "refuse", "cycle"})
        EXPECT_TRUE(contains(host.out, mode)) << mode;
    // The line break and indentation tie a code to the start of its own line; a bare "2" would be
    // found in almost any number of the text.
    for (const char *code :
         {"\n  2 ", "\n  3 ", "\n  4 ", "\n  5 ", "\n  6 ", "\n  7 ", "\n  8 ", "\n  130 ", "143"})
        EXPECT_TRUE(contains(host.out, code)) << code;
    // As a Windows user asks for it.
    const ToolRun slash = runTool(TALVEN_HOST_EXE, {"/?"}, kRunMs);
    ASSERT_TRUE(slash.inTime);
    EXPECT_EQ(slash.exitCode, 0);
    EXPECT_EQ(slash.out, host.out);
}

// Without a completed exchange there is no exchange time to show.
TEST(HostSummary, WithoutAScanShowsNoMeanExchangeTime)
{
    const Arguments stalled{"--sim-fault", "stall", "--timeout", "200",
                            "--retries",   "1",     "--plot",    ""};
    const ToolRun text = runTool(TALVEN_HOST_EXE, stalled, kRunMs);
    ASSERT_TRUE(text.inTime);
    EXPECT_EQ(text.exitCode, 5);
    EXPECT_TRUE(contains(text.out, "0 scans done, 1 failed")) << text.out;
    EXPECT_TRUE(contains(text.out, "no exchange completed")) << text.out;
    EXPECT_FALSE(contains(text.out, "mean")) << text.out;
    // A copy of the same arguments, so that both forms of the summary describe the same failed
    // run.
    Arguments asJson = stalled;
    asJson.push_back("--json");
    const ToolRun json = runTool(TALVEN_HOST_EXE, asJson, kRunMs);
    ASSERT_TRUE(json.inTime);
    // The keys must be present with the value null: Qt returns an undefined value for a missing
    // key, and isNull is false for that.
    EXPECT_TRUE(json.summary["mean_exchange_ms"].isNull()) << json.out;
    EXPECT_TRUE(json.summary["worst_exchange_ms"].isNull()) << json.out;
    EXPECT_TRUE(json.summary["last_scan"].isNull()) << json.out;
}

// An IPv6 peer is written as it is given, [ADDRESS]:PORT; nothing listens
// on port 1, so the connection fails at once.
TEST(HostDevice, AnIPv6PeerIsWrittenInBrackets)
{
    const ToolRun host =
        runTool(TALVEN_HOST_EXE,
                {"--device", "[::1]:1", "--retries", "1", "--timeout", "500", "--json"}, kRunMs);
    ASSERT_TRUE(host.inTime);
    EXPECT_EQ(host.exitCode, 4) << host.err;
    // The brackets keep the colons of the address apart from the one before the port. The text
    // after the last colon is left open, as the reason comes from the system.
    EXPECT_TRUE(contains(host.err, "cannot connect to [::1]:1: ")) << host.err;
    EXPECT_EQ(host.summary["device"].toString(), "[::1]:1");
}

} // namespace

// talven-host: loads the library, drives its polling loop against a range
// finder (or the built-in simulator) and reports the scans.
#include "host/csv_writer.h"
#include "host/host_memory.h"
#include "host/library_loader.h"
#include "host/options.h"
#include "host/run_report.h"
#include "host/scan_dump.h"
#include "host/scan_loop.h"
#include "host/scan_plot.h"
#include "simulator/sim_server.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QLoggingCategory>
#include <QtGui/QGuiApplication>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

// Set in the signal handler and handed to the scan loop, hence atomic.
std::atomic<bool> stopRequested{false};

void onInterrupt(int) { stopRequested = true; }

// The first Ctrl-C ends the run after the current exchange; a second one
// ends the process.
void catchInterrupt()
{
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    // Puts the default action back as the first signal is delivered, which is what lets the second
    // one end the process.
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

void complain(const std::string &message)
{
    std::fprintf(stderr, "talven-host: %s\n", message.c_str());
}

// Returns the exit code rather than exiting, so that main's locals are still destroyed: the
// library is unloaded and files are closed.
int fail(host::FailureKind kind, const std::string &message)
{
    complain(message);
    return host::exitCode(kind);
}

} // namespace

// Sets up in order of dependence: options, Qt, library, dump file, shared memory, then a device or
// simulator to talk to. The scan loop does the exchanges and reports through two callbacks, which
// keep the last scan for the files written afterwards. Setup failures return early with the exit
// code of their kind; once the loop has run, the summary is printed even if it gave up.
int main(int argc, char **argv)
{
    host::Options options;
    std::string error;
    switch (host::parseOptions(argc, argv, &options, &error)) {
    case host::ParseOutcome::Help:
        std::fputs(host::helpText().c_str(), stdout);
        return 0;
    case host::ParseOutcome::Error:
        complain(error);
        std::fputs("Try 'talven-host --help'.\n", stderr);
        return host::exitCode(host::FailureKind::Usage);
    case host::ParseOutcome::Run:
        break;
    }

    // Pictures need fonts, not a display. Starting the platform warns about
    // an unset XDG_RUNTIME_DIR, which offscreen rendering never uses.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt sees only the program name, so it never interprets this program's own options.
    // QGuiApplication keeps references to both variables, so they must outlive it.
    int qtArgc = 1;
    char *qtArgv[] = {argv[0], nullptr};
    // Silences the default category only while the application is constructed; the empty rules
    // below bring later warnings back.
    QLoggingCategory::setFilterRules(QStringLiteral("default.warning=false"));
    QGuiApplication application(qtArgc, qtArgv);
    QLoggingCategory::setFilterRules(QString());

    host::DriverLibrary library;
    const std::string libraryPath =
        options.libraryPath.empty() ? host::defaultLibraryPath(argv[0]) : options.libraryPath;
    if (!library.load(libraryPath, &error))
        return fail(host::FailureKind::Library, error);

    // Opened before the first exchange, so a bad path ends the run before any scan is taken.
    host::ScanDump dump;
    if (!options.dumpFile.empty() && !dump.open(options.dumpFile, &error))
        return fail(host::FailureKind::Usage, error);

    host::HostMemory memory(options.registers);
    // Must come before the loop: each exchange raises the trigger byte and reads the registers
    // whose addresses are handed over here.
    memory.handOver(library.entryPoints());

    host::LoopSettings settings;
    settings.scans = options.scans;
    settings.timeoutMs = options.timeoutMs;
    settings.retries = options.retries;
    // Stays null when a real device is used, which the stop after the loop tests for.
    std::unique_ptr<sim::Server> simulator;
    if (options.useDevice) {
        settings.hostName = options.deviceHost;
        settings.port = options.devicePort;
    } else {
        sim::ServerOptions simOptions;
        simOptions.seed = options.simSeed;
        simOptions.fault = options.simFault;
        simOptions.faultEvery = options.simFaultEvery;
        simOptions.geometry = options.geometry;
        simOptions.scanPeriod = std::chrono::milliseconds(options.simScanPeriodMs);
        simulator = std::make_unique<sim::Server>(simOptions);
        if (!simulator->start(&error))
            return fail(host::FailureKind::Connection, "cannot start the built-in simulator: " + error);
        settings.hostName = "127.0.0.1";
        // Asked for only after start() has succeeded, so the loop connects to the port the running
        // server reports.
        settings.port = simulator->port();
        complain("no --device given: using the built-in simulator on 127.0.0.1:"
                 + std::to_string(settings.port));
    }

    const bool perScanLines = !options.quiet && !options.json;
    // The progress line needs a terminal on stderr and must not mix with scan lines on the same
    // screen. With both streams on a terminal, a plain run shows scan lines only; with stdout sent
    // to a file, it shows progress as well.
    const bool showProgress = ::isatty(STDERR_FILENO) && (!perScanLines || !::isatty(STDOUT_FILENO));
    host::RunStats stats;
    wire::Scan lastScan;
    int lastScanNumber = 0;
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    QElapsedTimer wall;
    wall.start();

    host::LoopEvents events;
    // Both callbacks capture main's locals by reference, which holds because the loop returns
    // before those go out of scope.
    events.scanTaken = [&](int number, const host::ExchangeResult &result) {
        lastScan = result.scan;
        lastScanNumber = number;
        if (dump.isOpen())
            dump.write(number, result.scan);
        if (perScanLines)
            std::fputs(host::scanLine(number, result).c_str(), stdout);
        // Redraws at most five times a second, however fast scans arrive. The stats read here are
        // the same object the loop is given to fill.
        if (showProgress && sinceProgress.elapsed() >= 200) {
            sinceProgress.restart();
            const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
            std::fputs(host::progressLine(stats, options.scans, seconds).c_str(), stderr);
        }
    };
    events.exchangeFailed = [&](const host::Failure &failure, int consecutive) {
        // Returns to the start of the line and erases it, so the message does not land on top of
        // the progress text.
        if (showProgress)
            std::fputs("\r\033[K", stderr);
        complain(failure.message + " (failures in a row: " + std::to_string(consecutive) + " of "
                 + std::to_string(options.retries) + ")");
    };

    // Installed only now, so Ctrl-C during setup still ends the process at once.
    catchInterrupt();
    const host::LoopOutcome outcome =
        host::runScanLoop(settings, library.entryPoints(), memory, stopRequested, events, &stats);
    if (showProgress)
        std::fputs("\r\033[K", stderr);
    if (simulator)
        simulator->stop();

    int code = 0;
    // A library fault is reported without the retry count, while other kinds name the number of
    // failures in a row that ended the run.
    if (outcome.fatal) {
        code = host::exitCode(outcome.fatal.kind);
        complain(outcome.fatal.kind == host::FailureKind::Library
                     ? "giving up: " + outcome.fatal.message
                     : "giving up, failures in a row: " + std::to_string(options.retries)
                           + "; the last: " + outcome.fatal.message);
    }

    // The number stays 0 until a scan is taken, so a run without one writes neither file. A run
    // that gave up later still writes its last good scan.
    if (lastScanNumber > 0) {
        const wire::Geometry &geometry = options.geometry;
        if (!options.csvFile.empty() && !host::writeScanCsv(options.csvFile, lastScan, geometry, &error))
            complain(error);
        if (!options.plotFile.empty()) {
            if (host::drawScanPlot(options.plotFile, lastScan, lastScanNumber, geometry, &error)) {
                // With JSON output, stdout carries the summary alone: scan lines are off too, so
                // the output can be parsed whole.
                if (!options.json)
                    std::printf("plot of scan %d written to %s\n", lastScanNumber, options.plotFile.c_str());
            } else {
                complain(error);
            }
        }
    }

    // Filled by position, so the order must match the members of RunSummary. The callback counts
    // are read here, after the last exchange.
    const host::RunSummary summary{stats,
                                   outcome.elapsedSeconds,
                                   outcome.interrupted,
                                   code,
                                   host::HostMemory::callback1Calls(),
                                   host::HostMemory::callback2Calls()};
    std::fputs((options.json ? host::summaryJson(summary) : host::summaryText(summary)).c_str(), stdout);
    return code;
}

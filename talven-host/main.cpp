// talven-host: loads the library, drives its polling loop against a range
// finder (or the built-in simulator) and reports the scans.
#include "capture/replay_loading.h"
#include "capture/session_recorder.h"
#include "cli/endpoint.h"
#include "cli/option_table.h"
#include "talven-host/csv_writer.h"
#include "host_run/host_memory.h"
#include "loader/library_loader.h"
#include "talven-host/options.h"
#include "talven-host/output_file.h"
#include "platform/platform.h"
#include "qtcompat/qt_compat.h"
#include "talven-host/run_console.h"
#include "talven-host/run_report.h"
#include "talven-host/scan_dump.h"
#include "host_run/scan_loop.h"
#include "picture/scan_plot.h"
#include "talven-host/version_text.h"
#ifdef TALVEN_HOST_VIEW
#    include "view/view_session.h"
#endif
#include "simulator/sim_server.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The files of a run, in the order they are checked.
struct Outputs {
    explicit Outputs(const host::Options &options)
        : dump("the dump", options.dumpFile),
          everyScan("the CSV of every scan", options.everyScanCsvFile),
          csv("the CSV", options.csvFile), plot("the plot", options.plotFile),
          capture("the capture", options.recordFile)
    {
    }

    // Points at the members below, so a copied Outputs would still point into the one it was
    // copied from. The addresses are taken before those members are constructed, which is fine as
    // long as nothing goes through them until the constructor is done.
    host::OutputFile *all[5] = {&dump, &everyScan, &csv, &plot, &capture};
    host::OutputFile dump;
    host::OutputFile everyScan;
    host::OutputFile csv;
    host::OutputFile plot;
    host::OutputFile capture; // checked here, written by the session recorder
};

// Runs after the options were understood; every way out prints the summary.
class HostRun {
public:
    // Keeps a reference to the options and the bare argv0 pointer, so both have to outlive the
    // run; main() holds them until exec() has returned.
    HostRun(const host::Options &options, const char *argv0)
        : options(options), argv0(argv0), outputs(options),
          console(!options.quiet && !options.json, true)
    {
        summary.scansWanted = options.scans;
        if (options.device)
            summary.device = cli::endpointText(options.device->host, options.device->port);
    }

    int exec();

private:
    // Returns 0 to go on. Any other value is the exit code of a run that finish() has already
    // closed, so the caller just returns it.
    int checkOutputs();
    int finish(int code, const std::string &error);
    void outputFailed(const std::string &error);
    // The scan loop's handler for a scan; false says that an output was lost.
    bool takeScan(int number, const host::ExchangeResult &result);
    void writeLastScanFiles();
    void writeWhole(const char *key, host::OutputFile &file, const std::string &bytes);

    const host::Options &options;
    const char *argv0;
    Outputs outputs;
    host::RunConsole console;
    host::RunSummary summary;
    std::string plotFormat;
    // Set when an output file goes to standard output, so that finish() does not mix the summary
    // into it.
    bool summaryToStandardError = false;
    // Set just before the scan loop starts. Until then a failure has only its message, unless
    // --json asks for a summary in every case.
    bool began = false;
    bool standardOutputFailed = false;
    // The exit code so far, with codeReason as its explanation. The two are set together: by
    // outputFailed(), or in exec() once the loop's outcome is known.
    int code = 0;
    std::string codeReason;
};

// Fills in the rest of the summary, prints it and returns the exit code for the process. The
// callback counts come from static functions, so this also works on the early ways out, before
// exec() has created its HostMemory.
int HostRun::finish(int exitCode, const std::string &error)
{
    summary.exitCode = exitCode;
    summary.error = error;
    summary.callback1Calls = host::HostMemory::callback1Calls();
    summary.callback2Calls = host::HostMemory::callback2Calls();
    console.clearStatus();
    // As text, a run that never began has nothing to sum up.
    if (!options.json && !began)
        return exitCode;
    const std::string text = options.json ? host::summaryJson(summary) : host::summaryText(summary);
    std::FILE *const out = summaryToStandardError ? stderr : stdout;
    // A standard output that already failed is not tried again; a summary bound for standard error
    // is still printed.
    if (standardOutputFailed && out == stdout)
        return exitCode;
    // The flush is part of the test: standard output is buffered, so a full disk may show only
    // when the bytes leave the buffer.
    if (std::fputs(text.c_str(), out) < 0 || std::fflush(out) != 0) {
        console.complain(std::string("cannot write the summary to standard output: ") +
                         std::strerror(errno));
        // Only a run that went well changes its code here: 0 becomes the output failure's code,
        // while a timeout, say, stays a timeout.
        if (exitCode == 0)
            return host::exitCode(host::FailureKind::Output);
    }
    return exitCode;
}

// A lost output outweighs an interruption, not the failure that ended a run.
void HostRun::outputFailed(const std::string &error)
{
    console.complain(error);
    // By the exit codes in the help text, 0 and 130 become 8, while a 5 for a timeout stays 5.
    // Once the code is 8, a second lost output is still reported but no longer replaces
    // codeReason, so the summary names the first.
    if (code == 0 || code == host::platform::stopExitCode()) {
        code = host::exitCode(host::FailureKind::Output);
        codeReason = error;
    }
}

// Finds everything wrong with the output options before the library is loaded or a device is
// contacted. It also settles two things for later: plotFormat, which writeLastScanFiles() draws
// with, and where the summary goes.
int HostRun::checkOutputs()
{
    std::string error;
    int toStandardOutput = 0;
    for (host::OutputFile *file : outputs.all) {
        if (!file->wanted())
            continue;
        if (!file->check(&error)) {
            console.complain(error);
            return finish(host::exitCode(host::FailureKind::Usage), error);
        }
        toStandardOutput += file->toStandardOutput();
    }
    // Two files on one stream would run into each other, and no reader could separate them.
    if (toStandardOutput > 1) {
        error =
            "only one of --dump, --csv-all, --csv, --plot and --record can go to standard output";
        console.complain(error);
        return finish(host::exitCode(host::FailureKind::Usage), error);
    }
    if (outputs.plot.wanted() && !host::plotFormatFor(options.plotFile, &plotFormat, &error)) {
        console.complain(error);
        return finish(host::exitCode(host::FailureKind::Usage), error);
    }
    if (toStandardOutput > 0) {
        // Standard output carries that file alone.
        console = host::RunConsole(false, true);
        summaryToStandardError = true;
    }
    return 0;
}

// Stores the scan in the summary before writing anything, so that a scan whose dump line fails is
// still the one --csv and --plot get at the end. The first output that fails ends the handling of
// this scan.
bool HostRun::takeScan(int number, const host::ExchangeResult &result)
{
    summary.last.number = number;
    summary.last.exchangeMs = result.exchangeMs;
    summary.last.scan = result.scan;
    const wire::Geometry &geometry = options.geometry;
    std::string error;
    if (outputs.dump.wanted() &&
        !outputs.dump.append(host::dumpLine(number, result.scan), &error)) {
        outputFailed(error);
        return false;
    }
    if (outputs.everyScan.wanted() &&
        !outputs.everyScan.append(host::scanCsvRows(number, result.scan, geometry), &error)) {
        outputFailed(error);
        return false;
    }
    if (!console.scanLine(host::scanLine(number, result))) {
        // Has to be set as well as the code, or finish() would try the summary on the same broken
        // stream.
        standardOutputFailed = true;
        outputFailed(std::string("cannot write to standard output: ") + std::strerror(errno));
        return false;
    }
    console.progress(summary.stats, options.scans);
    return true;
}

// Writes a complete file and records the result: under `key` in the summary if it worked, as a
// lost output if not.
void HostRun::writeWhole(const char *key, host::OutputFile &file, const std::string &bytes)
{
    std::string error;
    if (file.writeWhole(bytes, &error))
        summary.filesWritten[key] = file.path();
    else
        outputFailed(error);
}

// Runs once, after the loop, also when the run was interrupted or gave up: the last scan that was
// taken is still worth writing. A last number of 0 means there was none, and the file is then
// listed as not written, which leaves the exit code alone.
void HostRun::writeLastScanFiles()
{
    const wire::Geometry &geometry = options.geometry;
    const char *const notWritten = "no scan taken";
    if (outputs.csv.wanted()) {
        if (summary.last.number == 0)
            summary.filesNotWritten["csv"] = notWritten;
        else
            writeWhole("csv", outputs.csv,
                       host::scanCsvHeader() +
                           host::scanCsvRows(summary.last.number, summary.last.scan, geometry));
    }
    if (outputs.plot.wanted()) {
        std::string picture;
        std::string error;
        if (summary.last.number == 0)
            summary.filesNotWritten["plot"] = notWritten;
        else if (host::drawScanPlot(summary.last.scan, summary.last.number, geometry, plotFormat,
                                    &picture, &error))
            writeWhole("plot", outputs.plot, picture);
        else
            outputFailed(error);
    }
    // Only "csv" and "plot" are entered above, and the choice here relies on it: a third key would
    // be reported as the plot.
    for (const auto &entry : summary.filesNotWritten)
        console.complain(entry.first == "csv"
                             ? "the CSV " + options.csvFile + " not written: " + entry.second
                             : "the plot " + options.plotFile + " not written: " + entry.second);
}

// Carries out the whole run: check the outputs, load the library, open the streams, start the
// simulator if no device is given, run the loop, then settle the exit code and write what is left.
// Each failure before the loop is reported and returns through finish(). The locals are destroyed
// in reverse order, so the memory handed to the library and the simulator go before the library
// object does.
int HostRun::exec()
{
    if (const int failed = checkOutputs())
        return failed;

    host::DriverLibrary library;
    std::string error;
    const std::string libraryPath =
        options.libraryPath.empty() ? host::defaultLibraryPath(argv0) : options.libraryPath;
    if (!library.load(libraryPath, &error)) {
        console.complain(error);
        return finish(host::exitCode(host::FailureKind::Library), error);
    }
    summary.library = library.path();
    console.complain("library " + library.path());

    // These two grow with every scan and are opened now; --csv and --plot wait for the last scan.
    // A library that fails to load has returned before either is opened.
    for (host::OutputFile *stream : {&outputs.dump, &outputs.everyScan}) {
        if (stream->wanted() && !stream->openStream(&error)) {
            console.complain(error);
            return finish(host::exitCode(host::FailureKind::Usage), error);
        }
    }
    // The header goes in once, here; takeScan() appends rows only.
    if (outputs.everyScan.wanted() && !outputs.everyScan.append(host::scanCsvHeader(), &error)) {
        console.complain(error);
        return finish(host::exitCode(host::FailureKind::Output), error);
    }

    // Written as the run goes, in place: the capture is readable up to its
    // last packet whatever ends the run.
    std::unique_ptr<capture::SessionRecorder> recorder;
    if (!options.recordFile.empty()) {
        recorder = capture::SessionRecorder::create(options.recordFile, &error);
        if (!recorder) {
            error = "--record: " + error;
            console.complain(error);
            return finish(host::exitCode(host::FailureKind::Usage), error);
        }
    }

    host::HostMemory memory(options.registers);
    memory.handOver(library.entryPoints());

    host::LoopSettings settings;
    // A borrowed pointer, null without --record. The recorder stays owned here and outlives the
    // loop.
    settings.recorder = recorder.get();
    settings.scans = options.scans;
    settings.timeoutMs = options.timeoutMs;
    settings.retries = options.retries;
    // Declared outside the branch so that it lives until the loop is over; it stays null when a
    // real device is used.
    std::unique_ptr<sim::Server> simulator;
    if (options.device) {
        settings.hostName = options.device->host;
        settings.port = options.device->port;
    } else {
        sim::ServerOptions simOptions;
        simOptions.seed = options.simSeed;
        simOptions.fault = options.simFault;
        simOptions.faultEvery = options.simFaultEvery;
        simOptions.geometry = options.geometry;
        simOptions.scanPeriod = std::chrono::milliseconds(options.simScanPeriodMs);
        // Without a replay file, simOptions.replay keeps its default.
        if (!options.simReplayFile.empty()) {
            const capture::LoadedReplay loaded = capture::loadReplay(options.simReplayFile, {});
            if (loaded.status != capture::CaptureStatus::Ok) {
                error = "--sim-replay: " + loaded.error;
                console.complain(error);
                return finish(host::exitCode(host::FailureKind::Usage), error);
            }
            // Notes do not stop the run; they are passed on as messages.
            for (const std::string &note : loaded.notes)
                console.complain("--sim-replay: " + note);
            simOptions.replay = loaded.script;
        }
        simulator.reset(new sim::Server(simOptions));
        summary.builtInSimulator = true;
        if (!simulator->start(&error)) {
            error = "cannot start the built-in simulator: " + error;
            console.complain(error);
            return finish(host::exitCode(host::FailureKind::Connection), error);
        }
        settings.hostName = "127.0.0.1";
        // Only known after start(): the options leave the port at 0, which lets the simulator pick
        // one.
        settings.port = simulator->port();
        summary.device = cli::endpointText(settings.hostName, settings.port);
        console.complain("no --device given: using the built-in simulator on " + summary.device);
    }

    // The handlers capture this object and locals of exec() by reference, so they must not be
    // called once exec() has returned.
    host::LoopEvents events;
    events.scanTaken = [this](int number, const host::ExchangeResult &result) {
        return takeScan(number, result);
    };
    // Said once per change: a device that stays away is not news each time.
    host::FailureKind lastSaid = host::FailureKind::None;
    // With failures of the kinds timeout, timeout, connection, the first and the third are said. A
    // count back at 1 starts a new row and clears the memory, so the same kind is said again after
    // a success.
    events.exchangeFailed = [&](const host::Failure &failure, int consecutive) {
        if (consecutive == 1)
            lastSaid = host::FailureKind::None;
        if (failure.kind == lastSaid)
            return;
        lastSaid = failure.kind;
        console.complain(failure.message + " (failures in a row: " + std::to_string(consecutive) +
                         " of " + std::to_string(options.retries) + ")");
    };
    events.waiting = [this](const std::string &what, int waitedMs, int timeoutMs) {
        console.waiting(what, waitedMs, timeoutMs);
    };

    began = true;
    // The loop as a callable that takes its events and stop flag as arguments, so that the live
    // view can run it with its own in place of the ones used here.
    const auto scanLoop = [&](const host::LoopEvents &loopEvents, const std::atomic<bool> &stop) {
        return host::runScanLoop(settings, library.entryPoints(), memory, stop, loopEvents,
                                 &summary.stats);
    };
#ifdef TALVEN_HOST_VIEW
    const host::LoopOutcome outcome =
        options.view ? host::runInWindow(scanLoop, events, host::platform::stopRequested(),
                                         {summary.device, options.geometry, options.plotFile})
                     : scanLoop(events, host::platform::stopRequested());
#else
    const host::LoopOutcome outcome = scanLoop(events, host::platform::stopRequested());
#endif
    console.clearStatus();
    // Only after the loop is done with it, so that stopping it cannot cut off an exchange.
    if (simulator)
        simulator->stop();
    summary.elapsedSeconds = outcome.elapsedSeconds;
    summary.interrupted = outcome.interrupted;

    // A fatal outcome overrides whatever outputFailed() set during the loop. An interruption does
    // so only if the loop had not ended by itself; otherwise the code stays as it is, 0 or that of
    // a lost output.
    if (outcome.fatal) {
        const std::string message =
            outcome.fatal.kind == host::FailureKind::Library
                ? "giving up: " + outcome.fatal.message
                : "giving up, failures in a row: " + std::to_string(options.retries) +
                      "; the last: " + outcome.fatal.message;
        console.complain(message);
        code = host::exitCode(outcome.fatal.kind);
        codeReason = outcome.fatal.message;
    } else if (outcome.interrupted && !outcome.ended) {
        code = host::platform::stopExitCode();
        codeReason = "interrupted";
    }

    // A failed capture does not show in takeScan(), so it is asked for here. This comes after the
    // loop's code is set, because outputFailed() weighs the loss against that code.
    if (recorder) {
        if (recorder->error().empty())
            summary.filesWritten["capture"] = options.recordFile;
        else
            outputFailed(recorder->error() + "; the capture holds every packet before it");
    }
    // A stream that failed during the run was reported by takeScan() and is skipped. For the
    // others, finishing can still fail, and only then do they count as written.
    for (host::OutputFile *stream : {&outputs.dump, &outputs.everyScan}) {
        if (!stream->wanted() || stream->hasFailed())
            continue;
        if (stream->finishStream(&error))
            summary.filesWritten[stream == &outputs.dump ? "dump" : "csv_all"] = stream->path();
        else
            outputFailed(error);
    }
    // Before finish(), since it adds to the file lists of the summary and may still change the
    // code.
    writeLastScanFiles();
    return finish(code, codeReason);
}

} // namespace

// Parses the options, catches the stop signals, sets up the one Qt application object and hands
// over to HostRun. Help, version and usage errors return before any of that is set up.
int main(int argc, char **argv)
{
    host::Options options;
    std::string error;
    switch (host::parseOptions(argc, argv, &options, &error)) {
    case host::ParseOutcome::Help: std::fputs(host::helpText().c_str(), stdout); return 0;
    case host::ParseOutcome::Version:
        // Uses the same choice of path as exec(), so it names the library that a run with these
        // options would load.
        std::fputs(host::versionText(options.libraryPath.empty() ? host::defaultLibraryPath(argv[0])
                                                                 : options.libraryPath)
                       .c_str(),
                   stdout);
        return 0;
    case host::ParseOutcome::Error:
        std::fputs(cli::usageErrorText("talven-host", error).c_str(), stderr);
        return host::exitCode(host::FailureKind::Usage);
    case host::ParseOutcome::Run: break;
    }
    host::platform::catchStopSignals();

    // Pictures need fonts, not a display; the live view needs a display.
    std::unique_ptr<host::qtcompat::PaintingApplication> painting;
#ifdef TALVEN_HOST_VIEW
    // Qt keeps references to the argument count and array for as long as the application object
    // lives, so both are locals of main() declared ahead of it. Only the program name is passed
    // on; Qt does not get to see talven-host's own options.
    int qtArgc = 1;
    char *qtArgv[] = {argv[0], nullptr};
    std::unique_ptr<QGuiApplication> viewApplication;
    if (options.view && !(viewApplication = host::openViewApplication(qtArgc, qtArgv, &error))) {
        std::fprintf(stderr, "talven-host: %s\n", error.c_str());
        return host::exitCode(host::FailureKind::Usage);
    }
    // Qt allows one application object per process, so the painting one is made only if the view
    // has not brought its own.
    if (!viewApplication)
#endif
        painting.reset(new host::qtcompat::PaintingApplication(argv[0]));

    // Declared after the application objects, so it is destroyed before them.
    HostRun run(options, argv[0]);
    return run.exec();
}

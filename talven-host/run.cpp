/*
 * Carries one run from option checks to exit code. exec() takes the steps in a fixed order: check
 * the outputs, load the library, open the streams, choose a device or the built-in simulator, run
 * the scan loop, then judge the result and finish the files. The loop reports back through
 * callbacks that write each scan and keep the newest one for the files written at the end.
 * `summary`, `code` and `codeReason` gather the outcome along the way, and each return from exec()
 * passes through finish(), which prints the summary and settles the exit status.
 */
#include "talven-host/run.h"

#include "capture/replay_loading.h"
#include "capture/session_recorder.h"
#include "cli/endpoint.h"
#include "geometry/geometry.h"
#include "host_run/host_memory.h"
#include "loader/library_loader.h"
#include "picture/scan_plot.h"
#include "platform/platform.h"
#include "simulator/sim_server.h"
#include "talven-host/csv_writer.h"
#include "talven-host/scan_dump.h"
#include "wire/reply_format.h"
#ifdef TALVEN_HOST_VIEW
#    include "view/view_session.h"
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace host {

Outputs::Outputs(const Options &options)
    : dump("the dump", options.dumpFile),
      everyScan("the CSV of every scan", options.everyScanCsvFile), csv("the CSV", options.csvFile),
      plot("the plot", options.plotFile), capture("the capture", options.recordFile)
{
}

HostRun::HostRun(const Options &options, const char *argv0)
    : options(options), argv0(argv0), outputs(options),
      console(!options.quiet && !options.json, true)
{
    summary.scansWanted = options.scans;
    if (options.device)
        summary.device = cli::endpointText(options.device->host, options.device->port);
}

HostRun::~HostRun() = default;

int HostRun::exec()
{
    // The helpers return 0 to go on; any other value comes from fail(), which has already printed
    // the error and finished the summary.
    if (const int failed = checkOutputs())
        return failed;
    if (const std::string uncovered = wire::uncoveredFieldWarning(wire::kSteps, options.geometry);
        !uncovered.empty())
        console.complain("warning: " + uncovered);
    DriverLibrary library;
    if (const int failed = loadLibrary(&library))
        return failed;
    // Opened only after the library has loaded: opening a stream truncates a regular file, so a
    // failed load leaves earlier results in place.
    if (const int failed = openOutputs())
        return failed;

    HostMemory memory(options.registers);
    memory.handOver(library.entryPoints());
    LoopSettings settings;
    settings.recorder = recorder.get();
    settings.scans = options.scans;
    settings.timeoutMs = options.timeoutMs;
    settings.retries = options.retries;
    std::unique_ptr<sim::Server> simulator;
    if (options.device) {
        settings.hostName = options.device->host;
        settings.port = options.device->port;
    } else if (const int failed = startSimulator(&simulator, &settings)) {
        return failed;
    }

    const LoopOutcome outcome = runLoop(settings, library.entryPoints(), memory);
    console.clearStatus();
    if (simulator)
        simulator->stop();
    // judge() sets the code before the files are finished, because outputFailed() reads it: a lost
    // file replaces success or an interruption but leaves a fatal outcome's code alone.
    judge(outcome);
    finishOutputs();
    return finish(code, codeReason);
}

int HostRun::refuse(const std::string &error) { return fail(FailureKind::Usage, error); }

int HostRun::checkOutputs()
{
    std::string error;
    int toStandardOutput = 0;
    for (OutputFile *file : outputs.all) {
        if (!file->wanted())
            continue;
        if (!file->check(&error))
            return fail(FailureKind::Usage, error);
        // Adds 0 or 1, and is meaningful only after check() has filled in the target. With two
        // outputs on "-" the sum is 2 and the run is refused, since their bytes would mix.
        toStandardOutput += file->toStandardOutput();
    }
    if (toStandardOutput > 1)
        return fail(FailureKind::Usage, "only one of --dump, --csv-all, --csv, --plot and "
                                        "--record can go to standard output");
    // The plot format is settled from the file name here, so an unsuitable name ends the run
    // before any scan rather than after the last.
    if (outputs.plot.wanted() && !plotFormatFor(options.plotFile, &plotFormat, &error))
        return fail(FailureKind::Usage, error);
    if (toStandardOutput > 0) {
        // Standard output carries that file alone.
        console = RunConsole(false, true);
        summaryToStandardError = true;
    }
    return 0;
}

int HostRun::loadLibrary(DriverLibrary *library)
{
    std::string error;
    const std::string path =
        options.libraryPath.empty() ? defaultLibraryPath(argv0) : options.libraryPath;
    if (!library->load(path, &error))
        return fail(FailureKind::Library, error);
    summary.library = library->path();
    console.complain("library " + library->path());
    return 0;
}

int HostRun::openOutputs()
{
    std::string error;
    for (OutputFile *stream : {&outputs.dump, &outputs.everyScan}) {
        if (stream->wanted() && !stream->openStream(&error))
            return fail(FailureKind::Usage, error);
    }
    // Written once at opening, so takeScan() appends only rows and a run without scans still
    // leaves a header.
    if (outputs.everyScan.wanted() && !outputs.everyScan.append(scanCsvHeader(), &error))
        return fail(FailureKind::Output, error);
    if (!options.recordFile.empty()) {
        // The recorder opens the capture from the option's path, not as an OutputFile stream, so
        // finishOutputs() handles it apart from the other two.
        recorder = capture::SessionRecorder::create(options.recordFile, &error);
        if (!recorder)
            return fail(FailureKind::Usage, "--record: " + error);
    }
    return 0;
}

int HostRun::startSimulator(std::unique_ptr<sim::Server> *simulator, LoopSettings *settings)
{
    sim::ServerOptions simOptions;
    simOptions.scene = options.simScene;
    simOptions.seed = options.simSeed;
    simOptions.fault = options.simFault;
    simOptions.faultEvery = options.simFaultEvery;
    simOptions.geometry = options.geometry;
    simOptions.scanPeriod = std::chrono::milliseconds(options.simScanPeriodMs);
    if (!options.simReplayFile.empty()) {
        const capture::LoadedReplay loaded = capture::loadReplay(options.simReplayFile, {});
        if (loaded.status != capture::CaptureStatus::Ok)
            return fail(FailureKind::Usage, "--sim-replay: " + loaded.error);
        for (const std::string &note : loaded.notes)
            console.complain("--sim-replay: " + note);
        simOptions.replay = loaded.script;
    }
    // Ownership goes to exec()'s pointer, so the server lives on after this function and through
    // the whole loop.
    simulator->reset(new sim::Server(simOptions));
    summary.builtInSimulator = true;
    std::string error;
    if (!(*simulator)->start(&error))
        return fail(FailureKind::Connection, "cannot start the built-in simulator: " + error);
    settings->hostName = "127.0.0.1";
    settings->port = (*simulator)->port();
    summary.device = cli::endpointText(settings->hostName, settings->port);
    console.complain("no --device given: using the built-in simulator on " + summary.device);
    return 0;
}

LoopOutcome HostRun::runLoop(const LoopSettings &settings, const EntryPoints &entries,
                             HostMemory &memory)
{
    const LoopEvents events = loopEvents();
    // From here on finish() prints the summary in text mode too, even if the loop ends without a
    // scan.
    began = true;
    // Holds settings, entries and memory by reference, so it must not outlive this call. The stop
    // flag is a parameter, which lets the window and the plain path share one loop.
    const auto scanLoop = [&](const LoopEvents &loopEvents, const std::atomic<bool> &stop) {
        return runScanLoop(settings, entries, memory, stop, loopEvents, &summary.stats);
    };
#ifdef TALVEN_HOST_VIEW
    if (options.view)
        return runInWindow(
            scanLoop, events, platform::stopRequested(),
            {summary.device, options.geometry, options.plotFile, options.plotRangeMm});
#endif
    return scanLoop(events, platform::stopRequested());
}

LoopEvents HostRun::loopEvents()
{
    LoopEvents events;
    events.scanTaken = [this](int number, const ExchangeResult &result) {
        return takeScan(number, result);
    };
    events.exchangeFailed = [this](const Failure &failure, int consecutive) {
        exchangeFailed(failure, consecutive);
    };
    events.waiting = [this](const std::string &what, int waitedMs, int timeoutMs) {
        console.waiting(what, waitedMs, timeoutMs);
    };
    // Said as the loop gives up, while a live view may stay open.
    events.ended = [this](const LoopOutcome &outcome) {
        if (outcome.fatal)
            console.complain(
                outcome.fatal.kind == FailureKind::Library
                    ? "giving up: " + outcome.fatal.message
                    : "giving up, failures in a row: " + std::to_string(options.retries) +
                          "; the last: " + outcome.fatal.message);
    };
    return events;
}

bool HostRun::takeScan(int number, const ExchangeResult &result)
{
    // Kept before the writes, so the last-scan CSV and the plot can still use this scan when
    // streaming it fails. A number of 0 is what writeLastScanFiles() takes to mean that there was
    // no scan.
    summary.last.number = number;
    summary.last.exchangeMs = result.exchangeMs;
    summary.last.scan = result.scan;
    const wire::Geometry &geometry = options.geometry;
    std::string error;
    if (outputs.dump.wanted() && !outputs.dump.append(dumpLine(number, result.scan), &error)) {
        outputFailed(error);
        return false;
    }
    if (outputs.everyScan.wanted() &&
        !outputs.everyScan.append(scanCsvRows(number, result.scan, geometry), &error)) {
        outputFailed(error);
        return false;
    }
    if (!console.scanLine(scanLine(number, result))) {
        // Remembered so that finish() does not try the summary on the same broken stdout.
        standardOutputFailed = true;
        outputFailed(std::string("cannot write to standard output: ") + std::strerror(errno));
        return false;
    }
    console.progress(summary.stats, options.scans);
    return true;
}

// Said once per change: a device that stays away is not news each time.
void HostRun::exchangeFailed(const Failure &failure, int consecutive)
{
    // A count of 1 starts a new streak, so the last kind is forgotten and said afresh. Kinds A, A,
    // B in one streak print at counts 1 and 3; an A that starts the next streak prints again.
    if (consecutive == 1)
        lastSaid = FailureKind::None;
    if (failure.kind == lastSaid)
        return;
    lastSaid = failure.kind;
    console.complain(failure.message + " (failures in a row: " + std::to_string(consecutive) +
                     " of " + std::to_string(options.retries) + ")");
}

void HostRun::judge(const LoopOutcome &outcome)
{
    summary.elapsedSeconds = outcome.elapsedSeconds;
    summary.interrupted = outcome.interrupted;
    // A fatal failure wins over an interruption, and an interruption counts only when
    // outcome.ended is not set; otherwise the code stays as takeScan() may have left it.
    if (outcome.fatal) {
        code = exitCode(outcome.fatal.kind);
        codeReason = outcome.fatal.message;
    } else if (outcome.interrupted && !outcome.ended) {
        code = platform::stopExitCode();
        codeReason = "interrupted";
    }
}

void HostRun::finishOutputs()
{
    if (recorder) {
        if (recorder->error().empty())
            summary.filesWritten["capture"] = options.recordFile;
        else
            outputFailed(recorder->error() + "; the capture holds every packet before it");
    }
    std::string error;
    for (OutputFile *stream : {&outputs.dump, &outputs.everyScan}) {
        // A stream that failed was already reported by takeScan(), and finishing it could list a
        // broken file as written. Its destructor closes the handle.
        if (!stream->wanted() || stream->hasFailed())
            continue;
        if (stream->finishStream(&error))
            summary.filesWritten[stream == &outputs.dump ? "dump" : "csv_all"] = stream->path();
        else
            outputFailed(error);
    }
    writeLastScanFiles();
}

void HostRun::writeLastScanFiles()
{
    const wire::Geometry &geometry = options.geometry;
    const char *const notWritten = "no scan taken";
    if (outputs.csv.wanted()) {
        // Without a scan the file goes into filesNotWritten and writeWhole() is not called, so
        // this is no output failure and the exit code stays.
        if (summary.last.number == 0)
            summary.filesNotWritten["csv"] = notWritten;
        else
            writeWhole("csv", outputs.csv,
                       scanCsvHeader() +
                           scanCsvRows(summary.last.number, summary.last.scan, geometry));
    }
    if (outputs.plot.wanted()) {
        std::string picture;
        std::string error;
        if (summary.last.number == 0)
            summary.filesNotWritten["plot"] = notWritten;
        else if (drawScanPlot(summary.last.scan, summary.last.number, geometry, options.plotRangeMm,
                              plotFormat, &picture, &error))
            writeWhole("plot", outputs.plot, picture);
        else
            outputFailed(error);
    }
    for (const auto &entry : summary.filesNotWritten)
        console.complain(entry.first == "csv"
                             ? "the CSV " + options.csvFile + " not written: " + entry.second
                             : "the plot " + options.plotFile + " not written: " + entry.second);
}

void HostRun::writeWhole(const char *key, OutputFile &file, const std::string &bytes)
{
    std::string error;
    if (file.writeWhole(bytes, &error))
        summary.filesWritten[key] = file.path();
    else
        outputFailed(error);
}

// A lost output outweighs an interruption, not the failure that ended a run.
void HostRun::outputFailed(const std::string &error)
{
    console.complain(error);
    if (code == 0 || code == platform::stopExitCode()) {
        code = exitCode(FailureKind::Output);
        codeReason = error;
    }
}

// Goes through finish(), so with the JSON option even a run refused before it began prints a
// summary.
int HostRun::fail(FailureKind kind, const std::string &error)
{
    console.complain(error);
    return finish(exitCode(kind), error);
}

int HostRun::finish(int exitCode, const std::string &error)
{
    summary.exitCode = exitCode;
    summary.error = error;
    // These counters are static, so they can be read even when the run ended before a HostMemory
    // was made.
    summary.callback1Calls = HostMemory::callback1Calls();
    summary.callback2Calls = HostMemory::callback2Calls();
    console.clearStatus();
    // As text, a run that never began has nothing to sum up.
    if (!options.json && !began)
        return exitCode;
    const std::string text = options.json ? summaryJson(summary) : summaryText(summary);
    std::FILE *const out = summaryToStandardError ? stderr : stdout;
    if (standardOutputFailed && out == stdout)
        return exitCode;
    // The flush makes a buffered write error show up here, while the exit code can still change.
    if (std::fputs(text.c_str(), out) < 0 || std::fflush(out) != 0) {
        console.complain(std::string("cannot write the summary to standard output: ") +
                         std::strerror(errno));
        // Only a successful run becomes an output failure here; an earlier code is kept. The
        // parameter hides the function of the same name, hence the qualifier.
        if (exitCode == 0)
            return host::exitCode(FailureKind::Output);
    }
    return exitCode;
}

} // namespace host

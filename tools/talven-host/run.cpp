// SPDX-License-Identifier: MIT
#include "talven-host/run.h"

#include "capture/replay_loading.h"
#include "capture/session_recorder.h"
#include "cli/endpoint.h"
#include "default_library/default_library.h"
#include "geometry/geometry.h"
#include "host_run/host_memory.h"
#include "loader/library_loader.h"
#include "platform/platform.h"
#include "platform/stop_request.h"
#include "host_run/live_feed.h"
#include "host_run/live_feed.h"
#include "serve/live_server.h"
#include "simulator/sim_server.h"
#include "wire/reply_format.h"
#ifdef TALVEN_HOST_VIEW
#    include "view/view_session.h"
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace talven_host {

using platform::Writing;

namespace {

// Carries one run from parsed options to its exit code. exec goes through the preparations in
// turn, a nonzero return from one ending the run, and then hands the polling loop a set of
// callbacks that fill summary, feed the streamed outputs and report on the console. Once the loop
// returns, conclude stops the simulator, settles the exit code, finishes the files, prints the
// summary and closes the live view. Before the loop, failures leave through fail or finish; from
// the loop on, they gather in code and codeReason, which conclude passes to finish.
platform::Writing writingOf(OutputSource source)
{
    return source == OutputSource::LastScan ? Writing::AsAWhole : Writing::AsItGoes;
}

// "--dump, --csv-all and --record"
std::string optionList()
{
    // Joins the option names as a sentence would: one name stands alone, two are joined by " and
    // ", and of three the second gets ", " and the third " and ". The i == 0 test comes first so
    // that a single name gets no " and ".
    std::string list;
    const std::vector<OutputKind> &kinds = outputKinds();
    for (std::size_t i = 0; i < kinds.size(); ++i)
        list += (i == 0                  ? ""
                 : i + 1 == kinds.size() ? " and "
                                         : ", ") +
                std::string(kinds[i].name.option);
    return list;
}

} // namespace

// Keeps a reference to its kind, not a copy, so the list behind outputKinds() must outlive every
// Output.
Output::Output(const OutputKind &kind, const Options &options)
    : kind(kind), file(kind.name, options.file(kind.name.key), writingOf(kind.source))
{
}

// Scan lines are off with --json as well as --quiet, which leaves standard output to the JSON
// summary. An Output exists only for a kind whose file was named, so later loops over outputs need
// no test for an unwanted one.
HostRun::HostRun(const Options &options, const char *argv0)
    : options(options), argv0(argv0), console(!options.quiet && !options.json, true)
{
    for (const OutputKind &kind : outputKinds())
        if (!options.file(kind.name.key).empty())
            outputs.push_back(std::make_unique<Output>(kind, options));
    summary.scansWanted = options.scans;
    if (options.device)
        summary.device = cli::endpointText(options.device->host, options.device->port);
}

// Defined here, where the types the header only forward declares are complete; the unique_ptr
// members need that to delete them.
HostRun::~HostRun() = default;

int HostRun::exec()
{
    // Comes before the library is loaded and before any output is opened, so a wrong combination
    // of files is refused while they are still untouched.
    if (const int failed = checkOutputs())
        return failed;
    if (const std::string uncovered =
            geometry::uncoveredFieldWarning(wire::kSteps, options.geometry);
        !uncovered.empty())
        console.complain("warning: " + uncovered);
    // Declared before memory and simulator, and so destroyed after both: the entry points taken
    // from it stay usable for as long as either exists.
    loader::DriverLibrary library;
    if (const int failed = loadLibrary(&library))
        return failed;
    if (const int failed = openOutputs())
        return failed;

    // The registers are handed to the library before the loop makes its first exchange.
    host_run::HostMemory memory(options.registers);
    memory.handOver(library.entryPoints());
    host_run::LoopSettings settings;
    // Null when no session is recorded. The settings borrow the recorder and, below, replayEnded;
    // both are members, so they outlive the loop.
    settings.recorder = recorder.get();
    settings.scans = options.scans;
    settings.timeoutMs = options.timeoutMs;
    settings.retries = options.retries;
    // Without a count of scans, the replayed capture's end is the run's.
    if (options.scans == 0 && !options.simReplayFile.empty())
        settings.deviceDone = &replayEnded;
    std::unique_ptr<simulator::Server> simulator;
    if (options.device) {
        settings.hostName = options.device->host;
        settings.port = options.device->port;
    } else if (const int failed = startSimulator(&simulator, &settings)) {
        return failed;
    }
    // Has to follow the choice of device: the live view is given summary.device, which
    // startSimulator fills in when no --device was named.
    if (const int failed = startServing())
        return failed;

    return runLoop(settings, library.entryPoints(), memory, simulator.get());
}

// The files and the summary, once the loop has returned.
int HostRun::conclude(const host_run::LoopOutcome &outcome, simulator::Server *simulator)
{
    console.clearStatus();
    // Stopped before judge, which reads the replay's count for the summary and the failure text.
    if (simulator)
        simulator->stop();
    judge(outcome);
    finishOutputs();
    // The order matters: judge sets the code from the loop's outcome, finishOutputs may still
    // change it through outputFailed, and finish may turn a 0 into the output failure code when
    // the summary cannot be written. Only then is the exit code final, and endServing shows that
    // one.
    const int exitCode = finish(code, codeReason);
    endServing(exitCode);
    return exitCode;
}

// For use before exec: began is still false, so finish prints a summary only with --json, and as
// text the message alone is seen.
int HostRun::refuse(const std::string &error) { return fail(host_run::FailureKind::Usage, error); }

// Goes from each file by itself to the files together: first whether each can be used, then how
// many go to standard output, then whether two are one file, and last the rule a kind may have for
// names. The first problem ends the run.
int HostRun::checkOutputs()
{
    std::string error;
    int toStandardOutput = 0;
    for (const std::unique_ptr<Output> &output : outputs) {
        OutputFile &file = output->file;
        const std::string unsupported = capture::captureUnsupportedReason();
        if (output->kind.source == OutputSource::Session && !unsupported.empty())
            return fail(host_run::FailureKind::Usage,
                        std::string(file.name().option) + ": " + unsupported);
        if (!file.check(&error)) {
            summary.filesNotWritten[file.name().key] = file.failure();
            return fail(host_run::FailureKind::Usage, error);
        }
        // Adds 1 for a file on standard output and 0 otherwise, so a sum of 2 means two outputs
        // would be mixed in one stream.
        toStandardOutput += file.toStandardOutput();
    }
    if (toStandardOutput > 1)
        return fail(host_run::FailureKind::Usage,
                    "only one of " + optionList() + " can go to standard output");
    if (const std::string shared = sharedFile(); !shared.empty())
        return fail(host_run::FailureKind::Usage, shared);
    // checkName is optional; a kind without one accepts whatever name passed the checks above.
    for (const std::unique_ptr<Output> &output : outputs)
        if (output->kind.checkName && !output->kind.checkName(output->file.path(), &error))
            return fail(host_run::FailureKind::Usage, error);
    if (toStandardOutput > 0) {
        // Standard output carries that file alone.
        console = RunConsole(false, true);
        summaryToStandardError = true;
    }
    return 0;
}

// Two outputs on one file would overwrite each other, and an output on a
// file the run reads would destroy it.
std::string HostRun::sharedFile() const
{
    // libraryFile() rather than the option's value, so that the default library is protected too
    // when --library is not given.
    const Input inputs[] = {{"--sim-replay", options.simReplayFile}, {"--library", libraryFile()}};
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const OutputFile &file = outputs[i]->file;
        // Standard output is counted in checkOutputs, and a file without an identity has nothing
        // to compare.
        if (file.toStandardOutput() || file.identity().empty())
            continue;
        const std::string named = std::string(file.name().option) + " " + file.path();
        // Starting at i + 1 compares each pair once: with three outputs, 0-1, 0-2 and 1-2.
        // Identities are compared instead of paths, so two spellings of one file can be found out.
        for (std::size_t j = i + 1; j < outputs.size(); ++j) {
            const OutputFile &other = outputs[j]->file;
            if (other.identity() == file.identity())
                return named + " and " + other.name().option + " " + other.path() +
                       " are one file: each output needs a file of its own";
        }
        for (const Input &input : inputs) {
            if (!input.path.empty() && platform::fileIdentity(input.path) == file.identity())
                return named + " is the file that " + input.option +
                       " reads: the output needs another file";
        }
    }
    return {};
}

std::string HostRun::libraryFile() const
{
    return options.libraryPath.empty() ? default_library::defaultLibraryPath(argv0)
                                       : options.libraryPath;
}

int HostRun::loadLibrary(loader::DriverLibrary *library)
{
    std::string error;
    const std::string path = libraryFile();
    if (!library->load(path, &error))
        return fail(host_run::FailureKind::Library, error);
    // The path the loader reports goes into the summary, not the one asked for. It is set only
    // after a successful load, so an empty value means that no library was loaded, which the JSON
    // shows as null.
    summary.library = library->path();
    // complain serves for plain notices too: it writes to standard error, which leaves standard
    // output to the scans.
    console.complain("library " + library->path());
    return 0;
}

// Opens what is written while the run goes: the session capture and the streamed files. A LastScan
// output is not touched here, so a run that takes no scan leaves an existing file of that name as
// it was.
int HostRun::openOutputs()
{
    std::string error;
    std::vector<ScanStreams::Stream> streamed;
    for (const std::unique_ptr<Output> &output : outputs) {
        const OutputKind &kind = output->kind;
        OutputFile &file = output->file;
        if (kind.source == OutputSource::Session) {
            // There is one recorder, so a second kind with the Session source would replace the
            // first.
            recorder = capture::SessionRecorder::create(file.path(), &error);
            if (!recorder)
                return fail(host_run::FailureKind::Usage,
                            std::string(kind.name.option) + ": " + error);
        }
        if (kind.source != OutputSource::EveryScan)
            continue;
        if (!file.openStream(&error))
            return fail(host_run::FailureKind::Usage, error);
        // The file is open by now, so a failed header counts as a lost output and not as wrong
        // usage, and is listed among the files not written.
        if (!file.append(kind.header(), &error)) {
            summary.filesNotWritten[file.name().key] = file.failure();
            return fail(host_run::FailureKind::Output, error);
        }
        // The stream keeps the address of the file. Each Output sits in its own unique_ptr, so
        // that address holds even if the outputs vector moves its elements.
        streamed.push_back({&file, kind.formatter(options)});
    }
    // streams stays null when nothing is streamed, and takeScan and finishOutputs test for that.
    if (!streamed.empty())
        streams.reset(new ScanStreams(std::move(streamed),
                                      [this](const OutputFile &file) { fileFailed(file); }));
    return 0;
}

// Fills in the caller's simulator and settings. The caller owns the server, which has to live
// until the loop has returned.
int HostRun::startSimulator(std::unique_ptr<simulator::Server> *simulator,
                            host_run::LoopSettings *settings)
{
    simulator::ServerOptions simOptions;
    simOptions.scene = options.simScene;
    simOptions.seed = options.simSeed;
    simOptions.fault = options.simFault;
    simOptions.faultEvery = options.simFaultEvery;
    simOptions.geometry = options.geometry;
    simOptions.scanPeriod = std::chrono::milliseconds(options.simScanPeriodMs);
    // Loaded before the server is built, because the server is constructed from these options, the
    // replay and its end callback included.
    if (!options.simReplayFile.empty())
        if (const int failed = loadSimReplay(&simOptions))
            return failed;
    simulator->reset(new simulator::Server(simOptions));
    summary.builtInSimulator = true;
    std::string error;
    if (!(*simulator)->start(&error))
        return fail(host_run::FailureKind::Connection,
                    "cannot start the built-in simulator: " + error);
    settings->hostName = "127.0.0.1";
    // Read after start has succeeded, so that the loop, the summary and the console all name the
    // port the server really has.
    settings->port = (*simulator)->port();
    summary.device = cli::endpointText(settings->hostName, settings->port);
    console.complain("no --device given: using the built-in simulator on " + summary.device);
    return 0;
}

namespace {

// The reasons rangefinder-sim --replay has its exit codes for, with codes
// of talven-host's own.
host_run::FailureKind replayFailureKind(capture::CaptureStatus status)
{
    // Only the first two states have a failure kind of their own; the rest end as Usage. Stopped
    // and Ok are listed although loadSimReplay deals with both before it calls this. Without a
    // default case, a compiler can warn when a state is added.
    switch (status) {
    case capture::CaptureStatus::Unreadable: return host_run::FailureKind::CaptureUnreadable;
    case capture::CaptureStatus::NoDevice: return host_run::FailureKind::CaptureNoDevice;
    case capture::CaptureStatus::Unsupported:
    case capture::CaptureStatus::Ambiguous:
    case capture::CaptureStatus::Stopped:
    case capture::CaptureStatus::Ok: break;
    }
    return host_run::FailureKind::Usage;
}

} // namespace

// Ctrl-C ends the reading of the capture at once.
int HostRun::loadSimReplay(simulator::ServerOptions *simOptions)
{
    capture::DeviceFilter device;
    // Without a device named, the filter keeps its default value.
    if (options.simReplayDevice)
        device = {options.simReplayDevice->host, options.simReplayDevice->port};
    const capture::LoadedReplay loaded = capture::loadReplay(
        options.simReplayFile, device, replay::ReplayEnd::Stop, &platform::stopRequested());
    if (loaded.status == capture::CaptureStatus::Stopped) {
        const std::string error = "interrupted while reading " + options.simReplayFile;
        console.complain(error);
        // Calls finish directly: the exit code is the stop signal's, which fail could not give, as
        // it takes a failure kind. fail would also have printed the message, hence the complain
        // above.
        return finish(platform::stopExitCode(), error);
    }
    if (loaded.status != capture::CaptureStatus::Ok)
        return fail(replayFailureKind(loaded.status), "--sim-replay: " + loaded.error);
    for (const std::string &note : loaded.notes)
        console.complain("--sim-replay: " + note);
    simOptions->replay = loaded.source;
    // Set before the server exists, so the plain member needs no atomic: the simulator's thread
    // starts later.
    replayExchanges = loaded.exchanges;
    // Runs on the simulator's thread. The count is stored before the flag, so whoever sees
    // replayEnded true also reads the final count; the other way round, a message could say that
    // the capture ended after 0 exchanges.
    simOptions->replayUsedUp = [this](uint64_t served) {
        replayServed = served;
        replayEnded = true;
    };
    return 0;
}

// Before the first scan, so that a port taken ends the run at once.
int HostRun::startServing()
{
    if (!options.serve)
        return 0;
    // Made before the server, which is given a reference to it and must not outlive it.
    board = std::make_unique<host_run::LiveFeed>();
    std::string error;
    server = serve::LiveServer::start(
        *options.serve, {summary.device, options.geometry, options.plotRangeMm}, *board, &error);
    if (!server)
        return fail(host_run::FailureKind::Usage, error);
    const std::string port = std::to_string(server->port());
    console.complain(
        "the live view: " + server->url() +
        (server->openToNetwork()
             ? ", open to the network: every machine that reaches this one on port " + port +
                   " can watch the scans there (read-only)"
             : " (this machine alone; --serve 0.0.0.0:" + port + " opens it to the network)"));
    return 0;
}

// The page shows how the run ended; with --serve-keep it stays until a
// stop signal, unless one ended the run.
void HostRun::endServing(int exitCode)
{
    if (!server)
        return;
    // The board's ending tells how the loop ended and knows nothing of files lost afterwards, so
    // an output failure replaces it with codeReason. When only the summary could not be written,
    // codeReason can be empty and the loop's own ending stays.
    std::string how = board->figures().ending;
    if (exitCode == host_run::exitCode(host_run::FailureKind::Output) && !codeReason.empty())
        how = codeReason;
    board->runEnded(how, exitCode);
    // With a stop already requested there is nothing to wait for: the signal that ended the run
    // closes the page as well.
    if (options.serveKeep && !platform::stopRequested()) {
        console.complain("the live view stays at " + server->url() +
                         ", showing how the run ended, until Ctrl-C");
        platform::waitForStopRequest();
    }
    // The server goes while board, which it reads from, still exists.
    server.reset();
}

// A failure after the replayed capture ran out says so.
std::string HostRun::withReplayEnd(const std::string &message) const
{
    if (!replayEnded)
        return message;
    // Read only once replayEnded is true, which is when the count is final.
    return message + " (the replayed capture had ended, after " +
           capture::servedText(replayServed.load(), replayExchanges) + ")";
}

int HostRun::runLoop(const host_run::LoopSettings &settings, const loader::EntryPoints &entries,
                     host_run::HostMemory &memory, simulator::Server *simulator)
{
    // With --serve, the run's own callbacks are wrapped so that the board is fed as well; without
    // it they are used as they are.
    const host_run::LoopEvents events =
        board ? host_run::feeding(loopEvents(), *board) : loopEvents();
    // From here on the run has something to sum up, and finish prints the text summary as well.
    began = true;
    // The loop and the conclusion are packed as callables so that the window and the plain path
    // share them. The stop flag is a parameter, which lets the caller decide what ends the loop.
    const auto scanLoop = [&](const host_run::LoopEvents &loopEvents,
                              const std::atomic<bool> &stop) {
        return runScanLoop(settings, entries, memory, stop, loopEvents, &summary.stats);
    };
    const auto concluded = [this, simulator](const host_run::LoopOutcome &outcome) {
        return conclude(outcome, simulator);
    };
#ifdef TALVEN_HOST_VIEW
    if (options.view)
        return view::runInWindow(
            scanLoop, events, platform::stopRequested(),
            {summary.device, options.geometry, options.file("plot"), options.plotRangeMm,
             options.plotSize,
             [this](int number, const std::string &path) { scanSaved(number, path); }},
            concluded);
#endif
    return concluded(scanLoop(events, platform::stopRequested()));
}

// In the summary; said on its own once the summary is out.
void HostRun::scanSaved(int number, const std::string &path)
{
    summary.scansSaved.emplace_back(number, path);
    // Once the summary is out, the entry added above can no longer show in it, so a scan saved
    // later from the window gets a message of its own.
    if (summarised)
        console.complain("scan " + std::to_string(number) + " saved as " + path);
}

host_run::LoopEvents HostRun::loopEvents()
{
    host_run::LoopEvents events;
    // The callbacks capture this, so the HostRun must outlive the loop that holds them.
    events.scanTaken = [this](int number, const host_run::ExchangeResult &result) {
        return takeScan(number, result);
    };
    events.exchangeFailed = [this](const host_run::Failure &failure, int consecutive) {
        exchangeFailed(failure, consecutive);
    };
    events.waiting = [this](const std::string &what, int waitedMs, int timeoutMs) {
        console.waiting(what, waitedMs, timeoutMs);
    };
    // Said as the loop gives up, while a live view may stay open.
    events.ended = [this](const host_run::LoopOutcome &outcome) {
        if (outcome.fatal)
            console.complain(
                outcome.fatal.kind == host_run::FailureKind::Library
                    ? "giving up: " + outcome.fatal.message
                    : "giving up, failures in a row: " + std::to_string(options.retries) +
                          "; the last: " + withReplayEnd(outcome.fatal.message));
    };
    events.stillFailing = [this](const host_run::Failure &last, int consecutive, int seconds) {
        stillFailing(last, consecutive, seconds);
    };
    return events;
}

bool HostRun::takeScan(int number, const host_run::ExchangeResult &result)
{
    // Stored before anything is written, so the last scan files and the summary have this scan
    // even when streaming it or printing its line fails.
    summary.last.number = number;
    summary.last.exchangeMs = result.exchangeMs;
    summary.last.scan = result.scan;
    // The streams go first; if they report failure, no scan line is printed. False tells the loop
    // that the scan could not be delivered.
    if (streams && !streams->take(number, result.scan))
        return false;
    if (!console.scanLine(number, result)) {
        // Remembered so that finish does not try to print the summary on the same broken stream.
        // errno is read right after the failed write, before another call can change it.
        standardOutputFailed = true;
        outputFailed(std::string("cannot write to standard output: ") + std::strerror(errno));
        return false;
    }
    console.progress(summary.stats, options.scans);
    return true;
}

// Said once per change: a device that stays away is not news each time.
void HostRun::exchangeFailed(const host_run::Failure &failure, int consecutive)
{
    // A count of 1 starts a new series, so its first failure is told even if the last series ended
    // with the same kind. For kinds A, A, B in a row, the first and third are told; after a good
    // scan, a new A is told again.
    if (consecutive == 1)
        lastSaid = host_run::FailureKind::None;
    if (failure.kind == lastSaid)
        return;
    lastSaid = failure.kind;
    console.complain(withReplayEnd(failure.message) + " (failures in a row: " +
                     std::to_string(consecutive) + " of " + std::to_string(options.retries) + ")");
}

// Terminal or not, a device that stays away is not forgotten.
void HostRun::stillFailing(const host_run::Failure &last, int consecutive, int seconds)
{
    console.complain("still failing after " + std::to_string(seconds) +
                     " s: " + std::to_string(consecutive) + " failed attempts in a row (of " +
                     std::to_string(options.retries) + " allowed); the last: " + last.message);
}

void HostRun::judge(const host_run::LoopOutcome &outcome)
{
    summary.elapsedSeconds = outcome.elapsedSeconds;
    summary.interrupted = outcome.interrupted;
    // Left empty otherwise, and an empty text is how the reports know that the capture did not end
    // the run.
    if (outcome.deviceDone)
        summary.endedWithCapture = capture::servedText(replayServed.load(), replayExchanges);
    // A fatal failure comes before an interruption. When neither branch is taken, code keeps its
    // value: 0, or what outputFailed set while the loop ran.
    if (outcome.fatal) {
        code = host_run::exitCode(outcome.fatal.kind);
        codeReason = withReplayEnd(outcome.fatal.message);
    } else if (outcome.interrupted && !outcome.ended) {
        code = platform::stopExitCode();
        codeReason = "interrupted";
    }
}

void HostRun::finishOutputs()
{
    // Before the loop below, so that a stream that fails at its end is already marked as failed
    // when its file is looked at.
    if (streams)
        streams->finish();
    std::string error;
    for (const std::unique_ptr<Output> &output : outputs) {
        OutputFile &file = output->file;
        switch (output->kind.source) {
        case OutputSource::Session:
            if (recorder->error().empty()) {
                summary.filesWritten[file.name().key] = file.path();
            } else {
                summary.filesNotWritten[file.name().key] = recorder->error();
                outputFailed(recorder->error() + "; the capture holds every packet before it");
            }
            break;
        case OutputSource::EveryScan:
            // Reported when it failed, through the callback given to ScanStreams; finishing it
            // here would report it twice.
            if (file.hasFailed())
                break;
            if (file.finishStream(&error))
                summary.filesWritten[file.name().key] = file.path();
            else
                fileFailed(file);
            break;
        case OutputSource::LastScan: writeLastScanFile(*output); break;
        }
    }
}

void HostRun::writeLastScanFile(Output &output)
{
    OutputFile &file = output.file;
    // Zero means that no scan arrived. This is told and listed, but the exit code stays: whatever
    // kept the scans away decides it.
    if (summary.last.number == 0) {
        summary.filesNotWritten[file.name().key] = "no scan taken";
        console.complain(std::string(file.name().what) + " " + file.path() +
                         " not written: no scan taken");
        return;
    }
    std::string bytes;
    std::string error;
    if (output.kind.lastScan(options, summary.last.number, summary.last.scan, &bytes, &error)) {
        writeWhole(file, bytes);
    } else {
        summary.filesNotWritten[file.name().key] = error;
        outputFailed(error);
    }
}

void HostRun::writeWhole(OutputFile &file, const std::string &bytes)
{
    std::string error;
    if (file.writeWhole(bytes, &error))
        summary.filesWritten[file.name().key] = file.path();
    else
        fileFailed(file);
}

void HostRun::fileFailed(const OutputFile &file)
{
    summary.filesNotWritten[file.name().key] = file.failure();
    outputFailed(file.failureMessage());
}

// A lost output outweighs an interruption, not the failure that ended a run.
void HostRun::outputFailed(const std::string &error)
{
    console.complain(error);
    // Replaces only success or an interruption. After the first lost output, code is the output
    // failure's, so a second one is printed but the first reason is kept.
    if (code == 0 || code == platform::stopExitCode()) {
        code = host_run::exitCode(host_run::FailureKind::Output);
        codeReason = error;
    }
}

int HostRun::fail(host_run::FailureKind kind, const std::string &error)
{
    console.complain(error);
    // The unqualified exitCode is found through the namespace of its argument, host_run. In finish
    // and endServing a parameter of that name hides it, so those spell out the namespace.
    return finish(exitCode(kind), error);
}

int HostRun::finish(int exitCode, const std::string &error)
{
    summary.exitCode = exitCode;
    summary.error = error;
    // Read here, at the single point where summaries are made, so that each one carries the counts
    // up to this moment.
    summary.callback1Calls = host_run::HostMemory::callback1Calls();
    summary.callback2Calls = host_run::HostMemory::callback2Calls();
    console.clearStatus();
    // As text, a run that never began has nothing to sum up.
    if (!options.json && !began)
        return exitCode;
    const std::string text = options.json ? summaryJson(summary) : summaryText(summary);
    // Set even if the printing below is skipped or fails, as nothing added to summary later will
    // be shown.
    summarised = true;
    std::FILE *const out = summaryToStandardError ? stderr : stdout;
    if (standardOutputFailed && out == stdout)
        return exitCode;
    if (std::fputs(text.c_str(), out) < 0 || std::fflush(out) != 0) {
        console.complain(std::string("cannot write the summary to standard output: ") +
                         std::strerror(errno));
        // Only a success is turned into an output failure; a run that had already failed keeps its
        // more telling code.
        if (exitCode == 0)
            return host_run::exitCode(host_run::FailureKind::Output);
    }
    return exitCode;
}

} // namespace talven_host

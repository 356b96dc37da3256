// SPDX-License-Identifier: MIT
// talven-host's run, once its options are understood: the outputs checked,
// the library loaded, the outputs opened, the built-in simulator started
// (without --device), the polling loop run, the outputs finished. Every
// way out prints the summary.
#ifndef TALVEN_HOST_RUN_H
#define TALVEN_HOST_RUN_H

#include "host_run/scan_loop.h"
#include "talven-host/options.h"
#include "talven-host/output_file.h"
#include "talven-host/output_kinds.h"
#include "talven-host/run_console.h"
#include "talven-host/run_report.h"
#include "talven-host/scan_streams.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace capture {
class SessionRecorder;
}

namespace simulator {
class Server;
}

namespace loader {
class DriverLibrary;
}

namespace host_run {
class LiveFeed;
}

namespace serve {
class LiveServer;
}

namespace talven_host {

// One file of a run, as its kind makes it.
struct Output {
    Output(const OutputKind &kind, const Options &options);

    const OutputKind &kind;
    OutputFile file;
};

// The files a run reads, which no output may overwrite.
struct Input {
    const char *option;
    std::string path;
};

class HostRun {
public:
    HostRun(const Options &options, const char *argv0);
    ~HostRun();

    HostRun(const HostRun &) = delete;
    HostRun &operator=(const HostRun &) = delete;

    // The exit code.
    int exec();
    // Ends a run that cannot begin: says why, and sums it up as every run.
    int refuse(const std::string &error);

private:
    // Each returns 0, or the exit code of the run it ended.
    int checkOutputs();
    std::string sharedFile() const;
    std::string libraryFile() const;
    int loadLibrary(loader::DriverLibrary *library);
    int openOutputs();
    int startSimulator(std::unique_ptr<simulator::Server> *simulator,
                       host_run::LoopSettings *settings);
    int loadSimReplay(simulator::ServerOptions *simOptions);
    int startServing();
    void endServing(int exitCode);
    std::string withReplayEnd(const std::string &message) const;

    // Runs the loop, then concludes the run; the exit code.
    int runLoop(const host_run::LoopSettings &settings, const loader::EntryPoints &entries,
                host_run::HostMemory &memory, simulator::Server *simulator);
    int conclude(const host_run::LoopOutcome &outcome, simulator::Server *simulator);
    void scanSaved(int number, const std::string &path);
    host_run::LoopEvents loopEvents();
    bool takeScan(int number, const host_run::ExchangeResult &result);
    void exchangeFailed(const host_run::Failure &failure, int consecutive);
    void stillFailing(const host_run::Failure &last, int consecutive, int seconds);
    void judge(const host_run::LoopOutcome &outcome);

    void finishOutputs();
    void writeLastScanFile(Output &output);
    void writeWhole(OutputFile &file, const std::string &bytes);
    void fileFailed(const OutputFile &file);
    void outputFailed(const std::string &error);
    int fail(host_run::FailureKind kind, const std::string &error);
    int finish(int exitCode, const std::string &error);

    const Options &options;
    const char *argv0;
    // The wanted outputs, in the order of outputKinds(), which is the
    // order they are checked in.
    std::vector<std::unique_ptr<Output>> outputs;
    std::unique_ptr<ScanStreams> streams; // the outputs streamed, when any
    RunConsole console;
    RunSummary summary;
    // Written as the run goes, in place: the capture is readable up to its
    // last packet whatever ends the run.
    std::unique_ptr<capture::SessionRecorder> recorder;
    // --serve: what the loop hands the page, and the server that sends it.
    std::unique_ptr<host_run::LiveFeed> board;
    std::unique_ptr<serve::LiveServer> server;
    host_run::FailureKind lastSaid = host_run::FailureKind::None; // the failure last told
    bool summaryToStandardError = false;
    bool began = false;
    bool summarised = false; // the summary is out
    bool standardOutputFailed = false;
    int code = 0;
    std::string codeReason;
    std::size_t replayExchanges = 0;
    // Set by the built-in simulator's thread, replayServed first.
    std::atomic<uint64_t> replayServed{0};
    std::atomic<bool> replayEnded{false};
};

} // namespace talven_host

#endif

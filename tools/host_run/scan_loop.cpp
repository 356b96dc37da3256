// SPDX-License-Identifier: MIT
#include "host_run/scan_loop.h"

#include "capture/session_recorder.h"
#include "cli/endpoint.h"

#include <QtCore/QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <thread>

namespace host_run {

namespace {

constexpr int kFirstPauseMs = 100;
constexpr int kLongestPauseMs = 5000;
constexpr int kPauseSliceMs = 50;

// False when `stop` cut it short.
bool pause(int ms, const std::atomic<bool> &stop, const WaitReport &report, const std::string &peer)
{
    QElapsedTimer paused;
    paused.start();
    while (paused.elapsed() < ms) {
        if (stop)
            return false;
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::min<qint64>(kPauseSliceMs, ms - paused.elapsed())));
        if (report)
            report("the next attempt to reach " + peer, static_cast<int>(paused.elapsed()), ms);
    }
    return !stop;
}

} // namespace

int reconnectPauseMs(int consecutiveFailures)
{
    if (consecutiveFailures < 2)
        return 0;
    const int doublings = std::min(consecutiveFailures - 2, 16);
    return std::min(kFirstPauseMs << doublings, kLongestPauseMs);
}

namespace {

// Exchange k+1 begins as soon as exchange k has been read back out of the
// registers, so that its round trip overlaps the decoding of scan k; the
// library still sees one exchange after the other.
class ScanLoop {
public:
    ScanLoop(const LoopSettings &settings, const loader::EntryPoints &entries, HostMemory &memory,
             const std::atomic<bool> &stop, const LoopEvents &events, RunStats *stats)
        : settings(settings), stop(stop), events(events), stats(stats),
          link(stop, [this](const std::string &what, int waitedMs,
                            int timeoutMs) { waited(what, waitedMs, timeoutMs); }),
          peer(cli::endpointText(settings.hostName, settings.port)), exchange(entries, memory, link)
    {
        wall.start();
        link.record(settings.recorder);
    }

    LoopOutcome run();

private:
    // Connects when needed and begins an exchange; false when it did not.
    bool begin();
    // Decodes the reply taken, beginning the next exchange meanwhile.
    void takeReply();
    void countFailure(const Failure &failure);
    void failOnLink(const Failure &failure);
    // Every wait slice and every failure: a reminder when one is due.
    void waited(const std::string &what, int waitedMs, int timeoutMs);
    void remindIfDue();
    bool scansWantedAfter(int moreScans) const
    {
        return settings.scans == 0 || stats->scansDone() + moreScans < settings.scans;
    }
    bool recordingFailed() const
    {
        return settings.recorder && !settings.recorder->error().empty();
    }

    const LoopSettings &settings;
    const std::atomic<bool> &stop;
    const LoopEvents &events;
    RunStats *const stats;
    QElapsedTimer wall;
    DeviceLink link;
    const std::string peer;
    ExchangeSteps exchange;
    LoopOutcome outcome;
    bool inFlight = false; // begun, not yet finished
    // A reply that fails to decode ends its connection, but only after the
    // exchange already in flight on it: the device has taken that scan.
    bool reconnectDue = false;
    int consecutiveFailures = 0;
    Failure lastFailure;
    QElapsedTimer failingSince; // since the first of the failures in a row
    int reminders = 0;          // of these failures
};

LoopOutcome ScanLoop::run()
{
    while (!outcome.fatal && !outcome.interrupted && !outcome.ended && !outcome.deviceDone &&
           scansWantedAfter(0)) {
        if (recordingFailed()) {
            outcome.ended = true;
            break;
        }
        if (!inFlight && !begin())
            continue;
        inFlight = false;
        if (const Failure failure = exchange.finish()) {
            failOnLink(failure);
            continue;
        }
        takeReply();
    }
    outcome.elapsedSeconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    if (events.ended)
        events.ended(outcome);
    return outcome;
}

bool ScanLoop::begin()
{
    if (stop) {
        outcome.interrupted = true;
        return false;
    }
    if (reconnectDue) {
        link.disconnect();
        reconnectDue = false;
    }
    if (!link.isConnected()) {
        const WaitReport report = [this](const std::string &what, int waitedMs, int timeoutMs) {
            waited(what, waitedMs, timeoutMs);
        };
        if (!pause(reconnectPauseMs(consecutiveFailures), stop, report, peer)) {
            outcome.interrupted = true;
            return false;
        }
        if (const Failure failure =
                link.connectTo(settings.hostName, settings.port, settings.timeoutMs)) {
            failOnLink(failure);
            return false;
        }
    }
    if (const Failure failure = exchange.begin()) {
        failOnLink(failure);
        return false;
    }
    return true;
}

void ScanLoop::takeReply()
{
    // The next request travels while this reply is decoded; none when
    // this scan may be the last one wanted.
    Failure nextFailure;
    if (!stop && !reconnectDue && scansWantedAfter(1)) {
        nextFailure = exchange.begin();
        inFlight = !nextFailure;
    }

    const ExchangeResult result = decodeTakenReply(exchange.taken());
    if (result.failure) {
        if (!inFlight)
            link.disconnect();
        reconnectDue = inFlight;
        countFailure(result.failure);
    } else {
        consecutiveFailures = 0;
        stats->addScan(result.exchangeMs);
        outcome.ended = !events.scanTaken(stats->scansDone(), result);
    }

    // The next exchange failed at its start; counted after this one,
    // unless this one ended the run.
    if (nextFailure && !outcome.fatal && !outcome.ended)
        failOnLink(nextFailure);
}

void ScanLoop::countFailure(const Failure &failure)
{
    if (failure.kind == FailureKind::Interrupted) {
        outcome.interrupted = true;
        return;
    }
    stats->addFailure(failure.kind, failure.message);
    if (++consecutiveFailures == 1) {
        failingSince.start();
        reminders = 0;
    }
    lastFailure = failure;
    events.exchangeFailed(failure, consecutiveFailures);
    remindIfDue();
    // A library that misdrives the exchange will not do better next time.
    if (failure.kind == FailureKind::Library || consecutiveFailures >= settings.retries)
        outcome.fatal = failure;
}

void ScanLoop::waited(const std::string &what, int waitedMs, int timeoutMs)
{
    if (events.waiting)
        events.waiting(what, waitedMs, timeoutMs);
    remindIfDue();
}

void ScanLoop::remindIfDue()
{
    if (consecutiveFailures == 0 || !events.stillFailing)
        return;
    const qint64 seconds = failingSince.elapsed() / 1000;
    if (seconds < (reminders + 1) * qint64(kRemindEverySeconds))
        return;
    reminders = static_cast<int>(seconds / kRemindEverySeconds);
    events.stillFailing(lastFailure, consecutiveFailures, static_cast<int>(seconds));
}

void ScanLoop::failOnLink(const Failure &failure)
{
    link.disconnect();
    inFlight = false;
    if (settings.deviceDone && settings.deviceDone->load() &&
        failure.kind != FailureKind::Interrupted)
        outcome.deviceDone = true;
    else
        countFailure(failure);
}

} // namespace

LoopOutcome runScanLoop(const LoopSettings &settings, const loader::EntryPoints &entries,
                        HostMemory &memory, const std::atomic<bool> &stop, const LoopEvents &events,
                        RunStats *stats)
{
    return ScanLoop(settings, entries, memory, stop, events, stats).run();
}

} // namespace host_run

#include "host_run/scan_loop.h"

#include "capture/session_recorder.h"
#include "cli/endpoint.h"

#include <QtCore/QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <thread>

namespace host {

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

// Exchange k+1 begins as soon as exchange k has been read back out of the
// registers, so that its round trip overlaps the decoding of scan k; the
// library still sees one exchange after the other.
LoopOutcome runScanLoop(const LoopSettings &settings, const EntryPoints &entries,
                        HostMemory &memory, const std::atomic<bool> &stop, const LoopEvents &events,
                        RunStats *stats)
{
    LoopOutcome outcome;
    QElapsedTimer wall;
    wall.start();
    DeviceLink link(stop, events.waiting);
    link.record(settings.recorder);
    const std::string peer = cli::endpointText(settings.hostName, settings.port);
    ExchangeSteps exchange(entries, memory, link);
    bool inFlight = false; // begun, not yet finished
    // A reply that fails to decode ends its connection, but only after the
    // exchange already in flight on it: the device has taken that scan.
    bool reconnectDue = false;
    int consecutiveFailures = 0;

    const auto countFailure = [&](const Failure &failure) {
        if (failure.kind == FailureKind::Interrupted) {
            outcome.interrupted = true;
            return;
        }
        stats->addFailure(failure.kind, failure.message);
        ++consecutiveFailures;
        events.exchangeFailed(failure, consecutiveFailures);
        // A library that misdrives the exchange will not do better next time.
        if (failure.kind == FailureKind::Library || consecutiveFailures >= settings.retries)
            outcome.fatal = failure;
    };
    const auto failOnLink = [&](const Failure &failure) {
        link.disconnect();
        inFlight = false;
        countFailure(failure);
    };
    const auto scansWantedAfter = [&](int moreScans) {
        return settings.scans == 0 || stats->scansDone() + moreScans < settings.scans;
    };

    const auto recordingFailed = [&] {
        return settings.recorder && !settings.recorder->error().empty();
    };

    while (!outcome.fatal && !outcome.interrupted && !outcome.ended && scansWantedAfter(0)) {
        if (recordingFailed()) {
            outcome.ended = true;
            break;
        }
        if (!inFlight) {
            if (stop) {
                outcome.interrupted = true;
                break;
            }
            if (reconnectDue) {
                link.disconnect();
                reconnectDue = false;
            }
            if (!link.isConnected()) {
                if (!pause(reconnectPauseMs(consecutiveFailures), stop, events.waiting, peer)) {
                    outcome.interrupted = true;
                    break;
                }
                if (const Failure failure =
                        link.connectTo(settings.hostName, settings.port, settings.timeoutMs)) {
                    failOnLink(failure);
                    continue;
                }
            }
            if (const Failure failure = exchange.begin()) {
                failOnLink(failure);
                continue;
            }
        }
        inFlight = false;
        if (const Failure failure = exchange.finish()) {
            failOnLink(failure);
            continue;
        }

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
    outcome.elapsedSeconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    return outcome;
}

} // namespace host

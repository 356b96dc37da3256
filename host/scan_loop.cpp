/*
 * Runs exchanges one after another over a single DeviceLink until enough scans are done, stop is
 * set or a failure is fatal. Each failure drops the connection, so the next pass connects afresh
 * before it tries again. Results reach the caller through the events, the running totals and the
 * returned outcome.
 */
#include "host/scan_loop.h"

#include <QtCore/QElapsedTimer>

namespace host {

LoopOutcome runScanLoop(const LoopSettings &settings, const EntryPoints &entries, HostMemory &memory,
                        const std::atomic<bool> &stop, const LoopEvents &events, RunStats *stats)
{
    LoopOutcome outcome;
    QElapsedTimer wall;
    wall.start();
    DeviceLink link;
    int consecutiveFailures = 0;

    const auto failed = [&](const Failure &failure) {
        link.disconnect();
        stats->addFailure(failure.kind, failure.message);
        ++consecutiveFailures;
        events.exchangeFailed(failure, consecutiveFailures);
        // A library that misdrives the exchange will not do better next time.
        if (failure.kind == FailureKind::Library || consecutiveFailures >= settings.retries)
            outcome.fatal = failure;
    };

    while (!outcome.fatal && (settings.scans == 0 || stats->scansDone() < settings.scans)) {
        // Looked at only between exchanges, so one already under way runs to its end or its
        // timeout first.
        if (stop) {
            outcome.interrupted = true;
            break;
        }
        if (!link.isConnected()) {
            if (const Failure failure = link.connectTo(settings.hostName, settings.port, settings.timeoutMs)) {
                failed(failure);
                continue;
            }
        }
        const ExchangeResult result = runExchange(entries, memory, link, settings.timeoutMs);
        if (result.failure) {
            failed(result.failure);
            continue;
        }
        // Only failures in a row count: with retries at 3, two failures, a scan and two more
        // failures do not end the run.
        consecutiveFailures = 0;
        stats->addScan(result.exchangeMs);
        events.scanTaken(stats->scansDone(), result);
    }
    outcome.elapsedSeconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    return outcome;
}

} // namespace host

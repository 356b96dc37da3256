// SPDX-License-Identifier: MIT
// What the run says while it goes: a line per scan on standard output,
// messages on standard error, and, on a terminal, a status line that shows
// the progress or what a long wait is waiting for. On standard error that
// is not a terminal, the first wait that lasts a second is announced, and
// the next one only after a scan came in between.
#ifndef TALVEN_HOST_RUN_CONSOLE_H
#define TALVEN_HOST_RUN_CONSOLE_H

#include "host_run/exchange.h"
#include "host_run/run_stats.h"
#include "picture/scan_stats.h"

#include <QtCore/QElapsedTimer>

#include <string>

namespace talven_host {

class RunConsole {
public:
    RunConsole(bool perScanLines, bool progress);

    void complain(const std::string &message);
    // The scan's line, built only when lines are shown (with --quiet a scan
    // costs no text); false when standard output cannot be written.
    bool scanLine(int scanNumber, const host_run::ExchangeResult &result);
    void progress(const host_run::RunStats &stats, int scansWanted);
    void waiting(const std::string &what, int waitedMs, int timeoutMs);
    void clearStatus();

private:
    bool perScanLines;
    bool showProgress;
    bool terminal;
    bool statusShown = false;
    QElapsedTimer sinceStatus;
    QElapsedTimer sinceStart;
    bool waitAnnounced = false;
};

} // namespace talven_host

#endif

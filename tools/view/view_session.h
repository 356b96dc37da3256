// SPDX-License-Identifier: MIT
// talven-host --view: the polling loop on a thread of its own, a window on
// the GUI thread that shows what the loop takes.
#ifndef TALVEN_HOST_VIEW_VIEW_SESSION_H
#define TALVEN_HOST_VIEW_VIEW_SESSION_H

#include "host_run/scan_loop.h"
#include "view/live_window.h"

#include <QtCore/QCoreApplication>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace view {

// Told why no window can open; returns the exit code to end with.
using ViewRefused = std::function<int(const std::string &why)>;

// The application for a window on the platform the environment names, as
// any Qt program takes it. Null, after `refused`, when no window can open:
// on Linux when no display is named, on Windows when the process has no
// desktop (a service; Wine without a display). Where a named platform
// fails to open, this tells `refused` why and ends the process with the
// code it returns rather than letting Qt abort it.
std::unique_ptr<QCoreApplication> openViewApplication(int &argc, char **argv,
                                                      const ViewRefused &refused);

// The polling loop, with the events it tells and the flag that stops it.
using ScanLoopRun = std::function<host_run::LoopOutcome(const host_run::LoopEvents &,
                                                        const std::atomic<bool> &stop)>;

// What the run makes of the loop's outcome: its files and its summary;
// returns the exit code.
using RunConcluded = std::function<int(const host_run::LoopOutcome &)>;

// Runs `loop` on a thread of its own with `events` feeding the window too,
// until the window is closed or `signalled` is set (Ctrl-C), which closes
// it. A run that ends by itself is concluded at once, on this thread, and
// leaves the window open on its last scan; otherwise closing the window
// concludes it, as its end would, not as an interruption. Returns what
// `concluded` returned.
int runInWindow(const ScanLoopRun &loop, const host_run::LoopEvents &events,
                const std::atomic<bool> &signalled, const ViewSettings &settings,
                const RunConcluded &concluded);

} // namespace view

#endif

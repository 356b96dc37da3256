// SPDX-License-Identifier: MIT
// talven-host --view: the polling loop on a thread of its own, a window on
// the GUI thread that shows what the loop takes.
#ifndef TALVEN_HOST_VIEW_VIEW_SESSION_H
#define TALVEN_HOST_VIEW_VIEW_SESSION_H

#include "host_run/scan_loop.h"
#include "view/live_window.h"

#include <QtGui/QGuiApplication>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace view {

// Told why no window can open; returns the exit code to end with.
using ViewRefused = std::function<int(const std::string &why)>;

// The application for a window on the platform the environment names, as
// any Qt program takes it. Null, after `refused`, when no display is named;
// where the platform then fails to open, this tells `refused` why and ends
// the process with the code it returns rather than letting Qt abort it.
std::unique_ptr<QGuiApplication> openViewApplication(int &argc, char **argv,
                                                     const ViewRefused &refused);

// The polling loop, with the events it tells and the flag that stops it.
using ScanLoopRun = std::function<host_run::LoopOutcome(const host_run::LoopEvents &,
                                                        const std::atomic<bool> &stop)>;

// Runs `loop` on a thread of its own with `events` feeding the window too,
// until the window is closed or `signalled` is set (Ctrl-C), which closes
// it. A run that ends by itself leaves the window open on its last scan.
// Closing the window ends the run as its end would, not as an interruption.
host_run::LoopOutcome runInWindow(const ScanLoopRun &loop, const host_run::LoopEvents &events,
                                  const std::atomic<bool> &signalled, const ViewSettings &settings);

} // namespace view

#endif

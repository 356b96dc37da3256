// SPDX-License-Identifier: MIT
// talven-host's command line: its table of options (cli/), the checks of
// what goes together, and the help.
#ifndef TALVEN_HOST_OPTIONS_H
#define TALVEN_HOST_OPTIONS_H

#include "cli/endpoint.h"
#include "geometry/geometry.h"
#include "picture/scan_plot.h"
#include "serve/serve_endpoint.h"
#include "simulator/sim_server.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace talven_host {

struct Options {
    std::string libraryPath;             // empty: the default search
    std::optional<cli::Endpoint> device; // none: the built-in simulator
    int scans = 10;                      // 0: until interrupted
    int timeoutMs = 1000;
    int retries = 3; // consecutive failures before giving up
    int registers = 4096;
    // The outputs' files by their key (output_kinds.h), each its default
    // until an option names another; empty: not written.
    std::map<std::string, std::string> files = defaultFiles();
    double plotRangeMm = 0;     // the pictures' outer ring; 0: from the readings
    picture::PlotSize plotSize; // of --plot and the scans --view saves
    std::string simReplayFile;  // built-in simulator: replay this capture
    // Its range finder; none: found by what it sends.
    std::optional<cli::Endpoint> simReplayDevice;
    bool json = false;
    bool quiet = false;
    bool view = false;                         // a window showing the scans live
    std::optional<serve::ServeEndpoint> serve; // the live view as a page
    bool serveKeep = false;                    // the page stays after the run, until Ctrl-C
    simulator::SceneKind simScene = simulator::SceneKind::Room;
    simulator::Fault simFault = simulator::Fault::None;
    int simFaultEvery = 1;
    uint32_t simSeed = 1;
    int simScanPeriodMs = static_cast<int>(simulator::kDefaultScanPeriod.count()); // 0: unpaced
    geometry::Geometry geometry; // the device's, and the built-in simulator's
    bool simSeedGiven = false;
    bool version = false; // print the version, after reading every option

    static std::map<std::string, std::string> defaultFiles();
    // The file of the output with this key; empty when it is not written.
    const std::string &file(const std::string &key) const;
};

enum class ParseOutcome { Run, Help, Version, Error };

ParseOutcome parseOptions(int argc, char **argv, Options *options, std::string *error);

std::string helpText();

} // namespace talven_host

#endif

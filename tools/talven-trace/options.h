// SPDX-License-Identifier: MIT
// talven-trace's command line: a command, the trace file it reads, and the
// options of the commands, from one option table that gives the help too;
// and the exit codes.
#ifndef TALVEN_TRACE_TOOL_OPTIONS_H
#define TALVEN_TRACE_TOOL_OPTIONS_H

#include <string>

namespace talven_trace {

enum class Command { Summary, Calls, Replay, Capture };

// One exit code per outcome a script may act on; the help lists them.
enum ExitCode {
    kDone = 0,       // done; a replay: every call matched
    kDiffers = 1,    // a replay: a call's results differ from the trace's
    kUsage = 2,      // bad usage, a command this build cannot do, a capture file refused
    kUnreadable = 3, // no trace file, not a trace, damaged header, calls lost in damage or a cut
    kLacking = 4,    // the trace lacks what the command needs: the reply bytes, an exchange, a call
    kNoLibrary = 5,  // a replay: the library cannot be loaded
    kNoOutput = 6,   // an output fails as it is written: the capture, standard output
};

struct Settings {
    Command command = Command::Summary;
    std::string traceFile;
    std::string captureFile; // capture: the pcap file to write
    std::string libraryPath; // replay: empty for the default
    long long gapMs = 1000;  // summary: gaps longer than this are listed
    bool json = false;       // calls: JSON Lines
    bool follow = false;     // calls: follow the trace as it is written
    bool version = false;
};

enum class ParseOutcome { Run, Help, Version, Error };

ParseOutcome parseOptions(int argc, char **argv, Settings *settings, std::string *error);
std::string helpText();

} // namespace talven_trace

#endif

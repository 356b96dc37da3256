// SPDX-License-Identifier: MIT
#include "talven-trace/options.h"

#include "capture/session_recorder.h"
#include "cli/numbers.h"
#include "cli/option_table.h"
#include "cli/takes.h"

#include <utility>
#include <vector>

namespace talven_trace {

namespace {

// The settings and which options were given, for the commands they go with.
struct Parsed : Settings {
    // Whether the option was given cannot be told from its value: --gap 1000 equals the default,
    // yet it must still be refused with calls.
    bool gapGiven = false, libraryGiven = false;
};

// Wraps an option's handler so that its presence is noted as well as its value. Both arguments are
// captured by copy because the handler stays in kOptions long after this call has returned.
template <typename Take> auto given(bool Parsed::*flag, Take take)
{
    return [flag, take](Parsed &parsed, const std::string &text) {
        parsed.*flag = true;
        return take(parsed, text);
    };
}

// The one table serves both the parsing in parseOptions() and the listing in helpText(), so an
// entry added here reaches both. An option tied to one command also needs a test in
// combinationsHold(). Help has no entry, as cli::parseArguments() reports it as an outcome of its
// own.
const std::vector<cli::Option<Parsed>> kOptions = {
    {"--gap", "MS",
     "summary: list the gaps between calls longer than MS milliseconds (default 1000)",
     given(&Parsed::gapGiven, cli::into(&Parsed::gapMs, cli::WholeNumber{1, 86400000}))},
    {"--json", nullptr, "calls: one JSON object per line (JSON Lines) instead of text",
     cli::set(&Parsed::json)},
    {"--follow", nullptr,
     "calls: keep reading as the trace is written, until the library is unloaded or Ctrl-C",
     cli::set(&Parsed::follow)},
    {"--library", "PATH",
     "replay: the ordinary library to replay against, never the trace build (default: the one "
     "talven-host would load: beside talven-trace, else in the library folder of its "
     "installation, else the build's)",
     given(&Parsed::libraryGiven,
           cli::into(&Parsed::libraryPath,
                     cli::NonEmptyText{"a path (leave the option out for the default)"}))},
    {"--version", nullptr, "the version", cli::set(&Parsed::version)},
};

// A new command must also be added by hand to kIntro and to the two messages in takeOperands()
// that list the names.
const std::vector<std::pair<std::string, Command>> kCommands = {
    {"summary", Command::Summary},
    {"calls", Command::Calls},
    {"replay", Command::Replay},
    {"capture", Command::Capture},
};

const char kIntro[] =
    "Usage: talven-trace summary TRACE [--gap MS]\n"
    "  or:  talven-trace calls TRACE [--json] [--follow]\n"
    "  or:  talven-trace replay TRACE [--library PATH]\n"
    "  or:  talven-trace capture TRACE CAPTURE.pcapng\n"
    "Reads a trace file of the TALVEN_TCP trace build (TALVEN_TCP-...-pid....trace).\n"
    "\n"
    "  summary  calls per entry point, exchanges and their rate, exchanges given up,\n"
    "           replies shorter than asked, gaps, threads, and the first call out of\n"
    "           the documented order by when calls began (a ComCommunication while\n"
    "           a DataCom ran on another thread)\n"
    "  calls    every call, one line each, as text or JSON Lines; --follow for a\n"
    "           trace still being written or copied in, marking what the ring\n"
    "           wrote over before it could be read\n"
    "  replay   loads the ordinary library and makes the trace's calls again, with\n"
    "           the same replies into memory laid out as recorded; compares results,\n"
    "           registers and trigger byte, and names the first call that differs\n"
    "  capture  writes the trace's exchanges as a packet capture (pcapng, which\n"
    "           says it holds a trace's exchanges) that rangefinder-sim --replay\n"
    "           serves in one run, whatever connections the host opens (needs reply\n"
    "           bytes in the trace); a regular file is replaced once the capture is\n"
    "           whole, '-' is standard output\n"
    "\n"
    "Options:\n";

// These numbers repeat enum ExitCode in options.h and have to be changed together with it.
const char kExitCodes[] =
    "\n"
    "Exit codes:\n"
    "  0  done; for replay: every call matched\n"
    "  1  replay: a call's results differ from the trace's (the first is named)\n"
    "  2  bad usage, a command this build cannot do, or a capture file that the\n"
    "     check before writing refuses, as talven-host's outputs: the trace\n"
    "     itself by any name, another user's link in a sticky folder everyone\n"
    "     may write, a missing folder, a read-only file\n"
    "  3  the trace cannot be read: no such file, not a regular file (a FIFO, a\n"
    "     socket, a device: never opened), not a trace, a damaged header, or\n"
    "     (replay, capture) calls lost in a damaged stretch or past the end of a\n"
    "     file shorter than its header states; replay: such a file, or damage\n"
    "     that left no call\n"
    "  4  the trace lacks what the command needs: reply bytes (the settings said\n"
    "     replies = lengths), an exchange to capture, or a call to replay\n"
    "  5  replay: the library cannot be loaded, or is the trace build\n"
    "  6  an output fails as it is written: the capture file (an old one stays\n"
    "     as it was), or standard output\n";

// What the options and operands allow one by one but not together.
bool combinationsHold(const Parsed &parsed, std::size_t operands, std::string *error)
{
    const Command command = parsed.command;
    // The count includes the command word itself: capture takes the word, the trace and the output
    // file, the others just the word and the trace.
    const std::size_t wanted = command == Command::Capture ? 3 : 2;
    // With "summary" alone there is 1 operand of 2, so the trace is asked for; "capture t.trace"
    // has 2 of 3, so the capture file is; "calls a b" has 3 of 2 and is told to take one trace at
    // a time.
    if (operands != wanted) {
        *error = operands < wanted ? (operands == 1 ? "which trace file?" : "which capture file?")
                                   : "one trace file at a time";
        return false;
    }
    // Both flags start false, so their values already show that they were given and they need no
    // separate marker.
    if ((parsed.json || parsed.follow) && command != Command::Calls) {
        *error = "--json and --follow go with calls";
        return false;
    }
    if (parsed.gapGiven && command != Command::Summary) {
        *error = "--gap goes with summary";
        return false;
    }
    if (parsed.libraryGiven && command != Command::Replay) {
        *error = "--library goes with replay";
        return false;
    }
    return true;
}

// Settles the command first, since the number of operands and the options allowed depend on it. On
// failure *parsed may already hold the command, which does no harm because parseOptions() then
// leaves its caller's settings alone.
bool takeOperands(const std::vector<std::string> &operands, Parsed *parsed, std::string *error)
{
    if (operands.empty()) {
        *error = "which command? summary, calls, replay or capture";
        return false;
    }
    const std::optional<Command> command = cli::OneOf<Command>{kCommands}.read(operands[0]);
    if (!command) {
        *error = "unknown command '" + operands[0] + "': summary, calls, replay or capture";
        return false;
    }
    parsed->command = *command;
    // This has to come before the operands are indexed: it guarantees at least two of them, so
    // operands[1] exists.
    if (!combinationsHold(*parsed, operands.size(), error))
        return false;
    parsed->traceFile = operands[1];
    // Only capture gets past the count check with a third operand.
    if (operands.size() > 2)
        parsed->captureFile = operands[2];
    return true;
}

} // namespace

std::string helpText()
{
    std::string text = kIntro + cli::helpListing(kOptions) + kExitCodes;
    // The reason is a C string tested by its first character; when it is empty, the help gets no
    // line about capture.
    if (*capture::captureUnsupportedReason())
        text += std::string("capture: ") + capture::captureUnsupportedReason() + ".\n";
    return text;
}

// Parses into a local Parsed and copies it out only for Run, so after any other outcome *settings
// is as the caller left it. The copy keeps the Settings part alone and drops the two markers,
// which matter only to the checks here.
ParseOutcome parseOptions(int argc, char **argv, Settings *settings, std::string *error)
{
    Parsed parsed;
    std::vector<std::string> operands;
    switch (
        cli::parseArguments(cli::argumentsOf(argc, argv), kOptions, &parsed, error, &operands)) {
    case cli::Outcome::Help: return ParseOutcome::Help;
    case cli::Outcome::Failed: return ParseOutcome::Error;
    case cli::Outcome::Taken: break;
    }
    // Answered before the operands are looked at, so that --version works without a command or a
    // trace file.
    if (parsed.version)
        return ParseOutcome::Version;
    if (!takeOperands(operands, &parsed, error))
        return ParseOutcome::Error;
    *settings = parsed;
    return ParseOutcome::Run;
}

} // namespace talven_trace

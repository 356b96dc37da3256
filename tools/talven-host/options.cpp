// SPDX-License-Identifier: MIT
#include "talven-host/options.h"

#include "capture/session_recorder.h"
#include "cli/numbers.h"
#include "cli/option_table.h"
#include "cli/takes.h"
#include "picture/scan_plot.h"
#include "talven-host/output_kinds.h"
#include "wire/reply_format.h"

#include <climits>
#include <optional>
#include <vector>

namespace talven_host {

namespace {

// Metres on the command line, millimetres in the pictures.
cli::Refused takePlotRange(Options &options, const std::string &text)
{
    // The bounds are in metres, as typed. The lower one also keeps the option from storing 0,
    // which in plotRangeMm means that the ring follows the readings.
    const cli::Number metres{0.5, 300};
    const std::optional<double> value = metres.read(text);
    if (!value)
        return cli::Refusal{metres.needs(), text};
    // For example, --plot-range 12.5 stores 12500, and the largest value, 300, stores 300000.
    // Refused text returns above and leaves the field as it was.
    options.plotRangeMm = *value * 1000;
    return std::nullopt;
}

// The flag records that the option was given, because the value alone cannot tell: --seed 1 stores
// the same 1 that simSeed starts with. combinationsHold() reads the flag to refuse a seed beside
// --device. The upper bound INT_MAX fits the uint32_t field.
cli::Refused takeSeed(Options &options, const std::string &text)
{
    options.simSeedGiven = true;
    return cli::into(&Options::simSeed, cli::WholeNumber{0, INT_MAX})(options, text);
}

// simulatorOptions() puts this string's c_str() into the table, so the string lives at namespace
// scope and not inside that function. It is set during static initialization, so the table must
// not be built from a static initializer that runs before it.
const std::string kSimFaultHelp = "built-in simulator: " + simulator::faultModeList() +
                                  " (each of " + simulator::faultCycleSpan() + " in turn)";

// An output's FILE; --record needs a name, the others take '' for none.
cli::Option<Options> outputOption(const OutputKind &kind)
{
    // A copy of the key as a string, because the setter made below is stored in the table and runs
    // long after this call has returned.
    const std::string key = kind.name.key;
    // Takes a text rule and returns the setter that applies it. The parameter is auto because the
    // two rules, NonEmptyText and AnyText, are different types that share read() and needs().
    const auto take = [key](auto text) {
        return [key, text](Options &options, const std::string &value) -> cli::Refused {
            // The rule only decides whether the text is accepted; what gets stored is the argument
            // as typed. A refused one leaves the output's earlier file name in place.
            if (!text.read(value))
                return cli::Refusal{text.needs(), value};
            // Overwrites the entry that defaultFiles() made. An empty value is stored as such, and
            // OutputFile::wanted() takes an empty path as an output that is not asked for.
            options.files[key] = value;
            return std::nullopt;
        };
    };
    // The source decides here, not the key, so a further Session entry in outputKinds() would
    // refuse an empty name as well.
    if (kind.source == OutputSource::Session)
        return {kind.name.option, "FILE", kind.help, take(cli::NonEmptyText{"a file name"})};
    return {kind.name.option, "FILE", kind.help, take(cli::AnyText{})};
}

// The library, the device and how the run goes.
std::vector<cli::Option<Options>> runOptions()
{
    // A row holds the option's spelling, the placeholder for its value, its help and the function
    // that stores it. The defaults named in the help are typed by hand, while the real ones are
    // the initializers in Options: changing one, such as scans = 10, means changing the other.
    return {
        {"--library", "PATH",
         "the library to load (default: " TALVEN_HOST_LIBRARY_NAME
         " beside talven-host, else in the library folder of its installation; for the host of a "
         "build tree, the one built with it); the file loaded is named at the start",
         cli::into(&Options::libraryPath,
                   cli::NonEmptyText{"a path (leave the option out for the default)"})},
        {"--device", "HOST:PORT", "a range finder to connect to ([ADDRESS]:PORT for IPv6)",
         cli::into(&Options::device, cli::HostAndPort{})},
        {"--scans", "N", "scans to take (default 10; 0: until Ctrl-C)",
         cli::into(&Options::scans, cli::WholeNumber{0, INT_MAX})},
        {"--timeout", "MS", "connect and reply timeout (default 1000)",
         cli::into(&Options::timeoutMs, cli::WholeNumber{1, 3600000})},
        {"--retries", "N",
         "give up after N consecutive failed exchanges (default 3); each failure reconnects, after "
         "a pause from the second failure in a row on (0.1 s, doubling up to 5 s); failures that "
         "go on are reminded of every 10 s",
         cli::into(&Options::retries, cli::WholeNumber{1, INT_MAX})},
        // The whole reply has to fit, or it could not be read back.
        {"--registers", "N", "size of the register area (default 4096)",
         cli::into(&Options::registers, cli::WholeNumber{scan::kReplyLength, 1 << 24})},
    };
}

// What the run shows as it goes, and of the last scan.
std::vector<cli::Option<Options>> reportOptions()
{
    // Rows with nullptr as placeholder are plain flags, whose setter ignores the text it is
    // handed. In a build without the live view, --view stays in the table with no help text and
    // with cli::absent as its setter; helpText() then adds a line about it.
    return {
        {"--no-plot", nullptr, "draw no plot",
         [](Options &options, const std::string &) -> cli::Refused {
             // The key has to match the one in outputKinds(), whose default for the plot is
             // scan.png; clearing the entry is what turns the plot off. --plot writes the same
             // entry, so whichever of the two setters runs last decides.
             options.files["plot"].clear();
             return std::nullopt;
         }},
        {"--plot-range", "METRES",
         "the pictures' outer ring, for --plot, --view and the scans it saves (0.5 to 300; "
         "default: from the bulk of each scan's readings, so that a few far ones do not shrink the "
         "room); readings beyond the ring are marked on it",
         takePlotRange},
        {"--json", nullptr, "print the summary as JSON", cli::set(&Options::json)},
        {"--quiet", nullptr, "no line per scan", cli::set(&Options::quiet)},
#ifdef TALVEN_HOST_VIEW
        {"--view", nullptr,
         "a window showing the scans live: Space freezes, S saves the scan shown as PNG beside "
         "the plot, the wheel zooms, a double click resets; a run that ends by itself writes its "
         "files and summary at once and leaves the window open; Q or closing it ends the run, "
         "with the run's exit code (0 unless it failed)",
         cli::set(&Options::view)},
#else
        {"--view", nullptr, nullptr,
         cli::absent("a talven-host built with the live view (Qt 5 Widgets, or Qt 4.8 QtGui on "
                     "Windows)")},
#endif
    };
}

// The live view as a page.
std::vector<cli::Option<Options>> serveOptions()
{
    // --serve-keep only raises its flag here. Whether --serve was given too is left to
    // combinationsHold(), since the two may come in either order on the command line.
    return {
        {"--serve", "[ADDRESS:]PORT",
         "the live view as a page for a browser, at http://ADDRESS:PORT/: the scans, the figures "
         "and how the run ended, read-only; on 127.0.0.1 (this machine alone) unless ADDRESS is "
         "given, 0.0.0.0 for every network of this machine; PORT 0 takes a free one; the start "
         "names the address",
         cli::into(&Options::serve, serve::ServeEndpointText{})},
        {"--serve-keep", nullptr,
         "with --serve: after a run that ends by itself, the page stays, showing how it ended, "
         "until Ctrl-C; the exit code is still the run's",
         cli::set(&Options::serveKeep)},
    };
}

// The built-in simulator's.
std::vector<cli::Option<Options>> simulatorOptions()
{
    // The accepted scene and fault names come from the simulator's own lists, so a name added
    // there is accepted here, though the scene help is typed by hand. Limits that involve a second
    // option, such as the scan period against --timeout, are checked in combinationsHold() once
    // both values are known.
    return {
        {"--sim-scene", "NAME",
         "built-in simulator: room (default) or open-door (the room with its door and a window "
         "open: the steps through them read about 60 m)",
         cli::into(&Options::simScene, cli::OneOf<simulator::SceneKind>{simulator::sceneKinds()})},
        {"--sim-fault", "MODE", kSimFaultHelp.c_str(),
         cli::into(&Options::simFault, cli::OneOf<simulator::Fault>{simulator::faultModes()})},
        {"--sim-fault-every", "K", "built-in simulator: fault every K-th reply (default 1)",
         cli::into(&Options::simFaultEvery, cli::WholeNumber{1, INT_MAX})},
        {"--seed", "N", "built-in simulator: noise seed (default 1)", takeSeed},
        {"--sim-scan-period", "MS",
         "built-in simulator: milliseconds per scan (default 100, as a real range finder; below "
         "--timeout); 0: unpaced, as fast as asked",
         cli::into(&Options::simScanPeriodMs, cli::WholeNumber{0, 60000})},
        {"--sim-replay", "FILE",
         "built-in simulator: answer as the range finder of this capture (tcpdump, Wireshark, "
         "--record, talven-trace capture) did, at its pace; --scans 0: until the capture ends",
         cli::into(&Options::simReplayFile, cli::NonEmptyText{"a file name"})},
        {"--sim-replay-device", "ADDRESS:PORT",
         "built-in simulator: the range finder's endpoint in the --sim-replay capture (default: "
         "the side that answers the scan request; a capture of more than one range finder needs "
         "it)",
         cli::into(&Options::simReplayDevice, cli::HostAndPort{})},
    };
}

// The range finder's geometry, and the version.
std::vector<cli::Option<Options>> geometryOptions()
{
    // --version is an ordinary flag and does not stop the parsing, so a bad option or a bad
    // combination beside it still ends in an error and not in the version.
    return {
        {"--geometry", "LIST",
         "the range finder's geometry, for the angles of the CSV and the plot, and for the "
         "built-in simulator; comma-separated KEY=VALUE: fov=DEG field of view (default 240), "
         "front-step=N "
         "the step straight ahead (default 384), steps-per-rev=N (default 1024); a warning names "
         "the angles of the field that the scan request's steps 0 to 760 do not reach",
         cli::parsedBy(&Options::geometry, geometry::parseGeometry)},
        {"--version", nullptr, "the version, the Qt version and the library it would load",
         cli::set(&Options::version)},
    };
}

// An output's option, then those that shape its file.
void addOutputOptions(const OutputKind &kind, std::vector<cli::Option<Options>> *table)
{
    // The output's own option goes in first, so that --plot stands before --plot-size in the
    // table.
    table->push_back(outputOption(kind));
    // settings is a null pointer for outputs without further options, so it is tested before the
    // call.
    if (kind.settings)
        for (cli::Option<Options> &setting : kind.settings())
            table->push_back(setting);
}

// The order of the table is the run's options, the outputs, then the report, serve, simulator and
// geometry groups. Options that belong together stay together because each group is appended as a
// whole.
std::vector<cli::Option<Options>> optionTable()
{
    std::vector<cli::Option<Options>> table = runOptions();
    // Output options are not typed out here: an entry added to outputKinds() gets its option, and
    // those of its settings, through this loop.
    for (const OutputKind &kind : outputKinds())
        addOutputOptions(kind, &table);
    for (auto part : {reportOptions, serveOptions, simulatorOptions, geometryOptions}) {
        // The result is kept in a variable because both iterators below must come from the same
        // vector; calling part() once for begin() and again for end() would mix two vectors.
        const std::vector<cli::Option<Options>> options = part();
        table.insert(table.end(), options.begin(), options.end());
    }
    return table;
}

// The one table that both parseOptions() and helpText() use, so the help lists the same options
// that are parsed.
const std::vector<cli::Option<Options>> &options()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid between calls.
    static const std::vector<cli::Option<Options>> table = optionTable();
    return table;
}

const char kIntro[] = "Usage: talven-host [OPTIONS]\n"
                      "Loads the TALVEN_TCP library, drives its polling loop over TCP and prints\n"
                      "the decoded scans. Without --device it runs against a built-in simulator.\n"
                      "\n"
                      "Options:\n";

// Plain text that helpText() puts after the option list. It names options such as --csv-all and
// --record by hand, while the table takes them from outputKinds(), so renaming one there calls for
// an edit here. The exit codes and CSV columns are likewise not derived from code.
const char kNotes[] =
    "\n"
    "FILE may be '-' for standard output (then the summary goes to standard\n"
    "error; the bytes are those a file would get, on Windows too), a FIFO or a\n"
    "device, which are written into; a regular file given\n"
    "to --csv or --plot is replaced as a whole once the run is done, --dump\n"
    "and --csv-all write into theirs as the run goes. Every FILE is checked\n"
    "before the first scan: a read-only one, two outputs on one file (or\n"
    "one on the --sim-replay capture or the library), or on Linux another\n"
    "user's symbolic link in a sticky folder everyone may write (which the\n"
    "kernel's protected_symlinks rule would not follow) end the run with exit\n"
    "code 2. A write that fails cuts a streamed file back to its last whole\n"
    "line; the JSON summary lists each file not written, with the reason.\n"
    "\n"
    "CSV columns: scan, timestamp_ms, step, angle_deg, distance_mm, error_code,\n"
    "x_mm, y_mm. A step without a valid reading has no distance and no point,\n"
    "and error_code holds the device's code for it. Sensor frame: x straight\n"
    "ahead, y to the left, angles counter-clockwise seen from above.\n"
    "\n"
    "Exit codes:\n"
    "  0    all scans taken (failed exchanges that were retried are in the summary)\n"
    "  2    bad usage, or an output FILE that cannot be written\n"
    "  3    library or entry point not found, or the library misdrove the exchange\n"
    "  4    connection failed: refused, unreachable, or closed before any reply byte\n"
    "  5    timeout: the reply did not arrive in time\n"
    "  6    invalid reply, including a connection closed part way through it\n"
    "  7    the device answered with an error status\n"
    "  8    an output could not be written: standard output, the dump, a CSV,\n"
    "       the plot or the --record capture (which then holds every packet\n"
    "       before the failed write)\n"
    "  9    the --sim-replay capture cannot be read (rangefinder-sim --replay: 3)\n"
    "  10   no range finder stream in the --sim-replay capture, or none that can\n"
    "       be replayed (rangefinder-sim --replay: 4)\n"
    "  130  interrupted by Ctrl-C (SIGINT), 143 by SIGTERM; the summary and the\n"
    "       files are still written. A second one ends talven-host at once.\n"
    "When the retries run out, the exit code is that of the last failure.\n";

// What the options allow one by one but not together.
bool combinationsHold(const Options &options, std::string *error)
{
    // The simulator's options are compared with their defaults, so one given with its default
    // value passes: --sim-fault-every 1 beside --device is accepted, 2 is refused. The seed is the
    // exception, as its flag makes even --seed 1 count. Checks run in order and the first that
    // fails sets the message.
    if (options.device &&
        (options.simFault != simulator::Fault::None || options.simFaultEvery != 1 ||
         options.simSeedGiven || options.simScanPeriodMs != simulator::kDefaultScanPeriod.count() ||
         options.simScene != simulator::SceneKind::Room)) {
        *error = "--sim-scene, --sim-fault, --sim-fault-every, --seed and --sim-scan-period apply "
                 "to the built-in simulator, not to --device";
        return false;
    }
    // serve is an optional tested for being present, so --serve 0, which asks for a free port,
    // counts as given.
    if (options.serveKeep && !options.serve) {
        *error = "--serve-keep needs --serve [ADDRESS:]PORT";
        return false;
    }
    // An empty simReplayFile means that the option was not given, because its setter refuses an
    // empty name. The reverse is allowed: a capture without an endpoint passes.
    if (options.simReplayDevice && options.simReplayFile.empty()) {
        *error = "--sim-replay-device needs --sim-replay FILE";
        return false;
    }
    if (options.device && !options.simReplayFile.empty()) {
        *error = "--sim-replay applies to the built-in simulator, not to --device";
        return false;
    }
    // Here too the defaults pass, so naming the room scene beside a capture is accepted.
    if (!options.simReplayFile.empty() && (options.simFault != simulator::Fault::None ||
                                           options.simScene != simulator::SceneKind::Room)) {
        *error = "--sim-replay does not go with --sim-fault or --sim-scene: the capture holds "
                 "the scans and the faults";
        return false;
    }
    // A reply waits up to one scan period for its scan.
    if (!options.device && options.simReplayFile.empty() &&
        options.simScanPeriodMs >= options.timeoutMs) {
        *error = "--sim-scan-period " + std::to_string(options.simScanPeriodMs) +
                 " is not below --timeout " + std::to_string(options.timeoutMs) +
                 ": every exchange would time out";
        // Equal values are refused too: a period of 1000 with the default timeout of 1000 fails,
        // 999 passes. An unpaced period of 0 passes with whatever timeout, as that is at least 1.
        // Lowering only --timeout can also end here, since the period's default takes part in the
        // comparison.
        return false;
    }
    return true;
}

} // namespace

// Gives each output an entry, an empty one where it has no default file. The initializer of
// Options::files calls this, so a fresh Options would already write the plot, and only that.
std::map<std::string, std::string> Options::defaultFiles()
{
    std::map<std::string, std::string> files;
    for (const OutputKind &kind : outputKinds())
        files[kind.name.key] = kind.defaultFile;
    return files;
}

// Looks the key up without adding it. A key that is not in the map gives the same empty string as
// an output that is turned off, so a misspelt key goes unnoticed.
const std::string &Options::file(const std::string &key) const
{
    // Static because the function returns a reference, which must outlive the call.
    static const std::string none;
    const auto found = files.find(key);
    return found == files.end() ? none : found->second;
}

std::string helpText()
{
    // An empty reason means that captures work here, and the paragraph about the three options is
    // then left out.
    const std::string unsupported = capture::captureUnsupportedReason();
    std::string text = kIntro + cli::helpListing(options()) + "\n--plot writes the picture types " +
                       picture::writablePictureTypes() + ".\n" + kNotes;
    if (!unsupported.empty())
        text += "\n--record, --sim-replay and --sim-replay-device: " + unsupported + ".\n";
#ifndef TALVEN_HOST_VIEW
    text += "--view: not in this build (the live view is built with Qt 5 Widgets, or Qt 4.8 "
            "QtGui on Windows)\n";
#endif
    return text;
}

// The setters write straight into *options, which should start out with its defaults. After Help
// or Error it may hold some of the command line's values and not others, so it is meant for use
// only after Run or Version.
ParseOutcome parseOptions(int argc, char **argv, Options *options, std::string *error)
{
    // The namespace is spelled out because the parameter named options hides the function of that
    // name.
    switch (
        cli::parseArguments(cli::argumentsOf(argc, argv), talven_host::options(), options, error)) {
    // Help returns before the combinations are checked, so a clash between options does not keep
    // the help from being shown.
    case cli::Outcome::Help: return ParseOutcome::Help;
    case cli::Outcome::Failed: return ParseOutcome::Error;
    case cli::Outcome::Taken: break;
    }
    // Runs only once the whole command line is taken, as each check needs the final values of
    // several options.
    if (!combinationsHold(*options, error))
        return ParseOutcome::Error;
    return options->version ? ParseOutcome::Version : ParseOutcome::Run;
}

} // namespace talven_host

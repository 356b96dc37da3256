/*
 * Turns the command line into an Options record, or into a message that says what is wrong with
 * it. parseOptions() walks the arguments once from left to right: it splits off an inline value,
 * deals with the options that take none, then fetches, checks and stores the value of the others.
 * Rules that span several options are tested after the walk, so the order on the command line does
 * not matter to them. helpText() is written by hand, so a default or option changed in the parser
 * has to be changed there too.
 */
#include "talven-host/options.h"

#include "capture/session_recorder.h"
#include "wire/reply_format.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace host {

namespace {

// Reads a whole decimal number within [min, max]; `value` is written only on success. The first
// test refuses an empty text and a leading '+' or space, which strtol would let pass. A minus sign
// gets through to the range test, so -1 fails where min is 0.
bool parseInt(const std::string &text, long min, long max, long *value)
{
    if (text.empty() || text[0] == '+' || text[0] == ' ')
        return false;
    // strtol reports overflow through errno and never resets it, so an old value left there would
    // make a good number look bad.
    errno = 0;
    char *end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    // For "12x" `end` stops at the x, so the text is refused rather than read as 12. A number too
    // long for a long sets errno.
    if (errno != 0 || *end != '\0' || parsed < min || parsed > max)
        return false;
    *value = parsed;
    return true;
}

// HOST:PORT, or [IPV6]:PORT. The host part is handed to the resolver as is.
bool parseDevice(const std::string &text, std::string *hostName, uint16_t *port)
{
    // The last colon separates the port, since an IPv6 address has colons of its own:
    // "sensor:4000" gives "sensor" and "4000". A colon in first place means there is no host.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    std::string name = text.substr(0, colon);
    // The brackets only mark where an IPv6 address ends, so they are dropped. "[]" becomes an
    // empty name, which the next test refuses along with a bracket that has no partner.
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    if (name.empty() || name.find_first_of(" \t\r\n[]") != std::string::npos)
        return false;
    long value = 0;
    // A text that ends in the colon leaves an empty port, which parseInt() refuses, as it does
    // port 0. The outputs are written only after this, so a refused text leaves them as they were.
    if (!parseInt(text.substr(colon + 1), 1, 65535, &value))
        return false;
    *hostName = name;
    *port = static_cast<uint16_t>(value);
    return true;
}

} // namespace

// The text is one run of adjacent string literals up to the first +, which is why the #ifdef can
// add lines in the middle and why TALVEN_HOST_LIBRARY_NAME has to be a string literal. The notes
// at the end depend on the build: one if capturing is unsupported, one if the live view is left
// out.
std::string helpText()
{
    // Empty where captures work; otherwise the reason, which is added as a line of its own at the
    // end.
    const std::string unsupported = capture::captureUnsupportedReason();
    return "Usage: talven-host [OPTIONS]\n"
           "Loads the TALVEN_TCP library, drives its polling loop over TCP and prints\n"
           "the decoded scans. Without --device it runs against a built-in simulator.\n"
           "\n"
           "Options:\n"
           "  --library PATH        the library to load (default: " TALVEN_HOST_LIBRARY_NAME
           " beside\n"
           "                        talven-host, else in the library folder of its\n"
           "                        installation; for the host of a build tree, the one\n"
           "                        built with it); the file loaded is named at the start\n"
           "  --device HOST:PORT    a range finder to connect to ([ADDRESS]:PORT for IPv6)\n"
           "  --scans N             scans to take (default 10; 0: until Ctrl-C)\n"
           "  --timeout MS          connect and reply timeout (default 1000)\n"
           "  --retries N           give up after N consecutive failed exchanges\n"
           "                        (default 3); each failure reconnects, after a pause\n"
           "                        from the second failure in a row on (0.1 s, doubling\n"
           "                        up to 5 s)\n"
           "  --registers N         size of the register area (default 4096)\n"
           "  --csv FILE            write the last scan as CSV (columns below)\n"
           "  --csv-all FILE        write every scan as CSV, as the run goes\n"
           "  --plot FILE           draw the last scan (default scan.png; '' for none); the\n"
           "                        suffix picks the type: .png, .jpg, .bmp, ...\n"
           "  --dump FILE           write every scan as the run goes, one line each:\n"
           "                        SCAN TIMESTAMP D0 .. D760\n"
           "  --record FILE         write the session's packets to FILE (pcap) as they go\n"
           "                        over the wire: connects, requests, reply pieces, closes;\n"
           "                        tshark and Wireshark read it, --sim-replay replays it\n"
           "  --json                print the summary as JSON\n"
           "  --quiet               no line per scan\n"
#ifdef TALVEN_HOST_VIEW
           "  --view                a window showing the scans live: Space freezes, S saves\n"
           "                        the scan shown as PNG, the wheel zooms, a double click\n"
           "                        resets; Q or closing it ends the run\n"
#endif
           "  --sim-fault MODE      built-in simulator: none, stall, short, garble,\n"
           "                        error-status, drip, split, refuse or cycle (each of\n"
           "                        stall .. refuse in turn)\n"
           "  --sim-fault-every K   built-in simulator: fault every K-th reply (default 1)\n"
           "  --seed N              built-in simulator: noise seed (default 1)\n"
           "  --sim-scan-period MS  built-in simulator: milliseconds per scan (default 100,\n"
           "                        as a real range finder; below --timeout); 0: unpaced,\n"
           "                        as fast as asked\n"
           "  --sim-replay FILE     built-in simulator: answer with the range finder's side\n"
           "                        of this capture (tcpdump, Wireshark or --record), reply\n"
           "                        for reply at the recorded pace\n"
           "  --geometry LIST       the range finder's geometry, for the angles of the CSV\n"
           "                        and the plot, and for the built-in simulator;\n"
           "                        comma-separated KEY=VALUE: fov=DEG field of view\n"
           "                        (default 240), front-step=N the step straight ahead\n"
           "                        (default 384), steps-per-rev=N (default 1024)\n"
           "  --version             the version, the Qt version and the library it would load\n"
           "  --help                this text\n"
           "\n"
           "FILE may be '-' for standard output (then the summary goes to standard\n"
           "error), a FIFO or a device, which are written into; a regular file given\n"
           "to --csv or --plot is replaced as a whole once the run is done. Every\n"
           "FILE is checked before the first scan.\n"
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
           "  130  interrupted by Ctrl-C (SIGINT), 143 by SIGTERM; the summary and the\n"
           "       files are still written. A second one ends talven-host at once.\n"
           "When the retries run out, the exit code is that of the last failure.\n" +
           (unsupported.empty() ? std::string()
                                : "\n--record and --sim-replay: " + unsupported + ".\n")
#ifndef TALVEN_HOST_VIEW
           + "--view: not in this build (the live view is built on Linux, with Qt 5 Widgets)\n"
#endif
        ;
}

// Changes only the options that are given, so the caller passes a record that holds the defaults.
// A repeated option overwrites the earlier one: "--scans 5 --scans 7" takes 7 scans. The first
// thing wrong ends the walk with `error` set, and the options read before it stay stored. Help
// ends the walk too, so nothing after it is checked.
ParseOutcome parseOptions(int argc, char **argv, Options *options, std::string *error)
{
    bool version = false;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        std::string value;
        bool hasInlineValue = false;
        const std::size_t equals = name.find('=');
        // rfind with position 0 tests for a prefix. Only the first '=' splits, so
        // "--geometry=fov=180" gives the value "fov=180", and a file name may contain '=' as well.
        if (name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            hasInlineValue = true;
        }

        if (name == "--help" || name == "-h")
            return ParseOutcome::Help;
        // Read on: --library changes the library it names.
        if (name == "--version" && !hasInlineValue) {
            // Only noted here and acted on at the end, so a mistake in a later option is still
            // reported as an error.
            version = true;
            continue;
        }
        if (name == "--json" || name == "--quiet") {
            // An inline value is refused even if it is empty, so "--json=" is an error.
            if (hasInlineValue) {
                *error = name + " takes no value";
                return ParseOutcome::Error;
            }
            (name == "--json" ? options->json : options->quiet) = true;
            continue;
        }
        // Known in both kinds of build, so that a build without the view can say so instead of
        // calling the option unknown.
        if (name == "--view") {
#ifdef TALVEN_HOST_VIEW
            if (!hasInlineValue) {
                options->view = true;
                continue;
            }
            *error = "--view takes no value";
#else
            *error = "--view: this talven-host is built without the live view";
#endif
            return ParseOutcome::Error;
        }

        // Each name here needs a branch in the chain below, and each branch there needs its name
        // here. A name without a branch would be accepted and its value dropped without a word; a
        // branch without a name is never reached.
        static const char *const kValued[] = {"--library", "--device",    "--scans",
                                              "--timeout", "--retries",   "--registers",
                                              "--csv",     "--csv-all",   "--plot",
                                              "--dump",    "--sim-fault", "--sim-fault-every",
                                              "--seed",    "--geometry",  "--sim-scan-period",
                                              "--record",  "--sim-replay"};
        // Whatever starts with a dash is taken for a misspelt option, the rest for a stray
        // argument, since talven-host takes no positional ones.
        if (std::find(std::begin(kValued), std::end(kValued), name) == std::end(kValued)) {
            *error = name.rfind('-', 0) == 0 ? "unknown option '" + name + "'"
                                             : "unexpected argument '" + name + "'";
            return ParseOutcome::Error;
        }
        if (!hasInlineValue) {
            if (i + 1 >= argc) {
                *error = name + " needs a value";
                return ParseOutcome::Error;
            }
            // Takes the next argument as it stands and steps over it, so "--dump -" gets "-" for
            // standard output and "--plot ''" gets an empty value. With hasInlineValue set, the
            // next argument is left for the following turn.
            value = argv[++i];
        }

        long number = 0;
        // Checks the value of the current option and leaves the result in `number`, or builds the
        // error message with the option's name and range. The ranges used below all fit an int, so
        // the casts after it lose nothing.
        auto needInt = [&](long min, long max) {
            if (parseInt(value, min, max, &number))
                return true;
            *error = name + " needs a whole number from " + std::to_string(min) + " to " +
                     std::to_string(max) + ", not '" + value + "'";
            return false;
        };

        if (name == "--library") {
            // main() reads an empty path as a request for the default library, so an empty value,
            // from an unset shell variable for example, is refused instead of quietly loading that
            // one.
            if (value.empty()) {
                *error = "--library needs a path (leave the option out for the default)";
                return ParseOutcome::Error;
            }
            options->libraryPath = value;
        } else if (name == "--device") {
            if (!parseDevice(value, &options->deviceHost, &options->devicePort)) {
                *error =
                    "--device needs HOST:PORT with a port from 1 to 65535, not '" + value + "'";
                return ParseOutcome::Error;
            }
            options->useDevice = true;
        } else if (name == "--scans") {
            // 0 is allowed and means no limit: the run goes on until it is interrupted.
            if (!needInt(0, INT_MAX))
                return ParseOutcome::Error;
            options->scans = static_cast<int>(number);
        } else if (name == "--timeout") {
            if (!needInt(1, 3600000))
                return ParseOutcome::Error;
            options->timeoutMs = static_cast<int>(number);
        } else if (name == "--retries") {
            // At least 1, because the number counts failures in a row until the run gives up, the
            // first one included.
            if (!needInt(1, INT_MAX))
                return ParseOutcome::Error;
            options->retries = static_cast<int>(number);
        } else if (name == "--registers") {
            // The whole reply has to fit, or it could not be read back.
            if (!needInt(wire::kReplyLength, 1 << 24))
                return ParseOutcome::Error;
            options->registers = static_cast<int>(number);
        } else if (name == "--csv") {
            // An empty name passes here and for --csv-all, --plot and --dump; for --plot it is the
            // documented way to ask for no picture.
            options->csvFile = value;
        } else if (name == "--csv-all") {
            options->everyScanCsvFile = value;
        } else if (name == "--plot") {
            options->plotFile = value;
        } else if (name == "--dump") {
            options->dumpFile = value;
        } else if (name == "--record" || name == "--sim-replay") {
            // An empty name stands for "not given" in these two fields, so storing one would
            // silently switch the option off.
            if (value.empty()) {
                *error = name + " needs a file name";
                return ParseOutcome::Error;
            }
            (name == "--record" ? options->recordFile : options->simReplayFile) = value;
        } else if (name == "--sim-fault") {
            // Sets only the mode; which replies it hits is up to --sim-fault-every.
            if (!sim::parseFault(value, &options->simFault)) {
                *error = "--sim-fault: unknown mode '" + value + "'";
                return ParseOutcome::Error;
            }
        } else if (name == "--sim-fault-every") {
            if (!needInt(1, INT_MAX))
                return ParseOutcome::Error;
            options->simFaultEvery = static_cast<int>(number);
        } else if (name == "--seed") {
            if (!needInt(0, INT_MAX))
                return ParseOutcome::Error;
            options->simSeed = static_cast<uint32_t>(number);
            // The value alone cannot tell "--seed 1" from the default, and the test against
            // --device below needs to know.
            options->simSeedGiven = true;
        } else if (name == "--sim-scan-period") {
            if (!needInt(0, 60000))
                return ParseOutcome::Error;
            // Compared with --timeout only after the walk, because that option may still follow: a
            // period of 1500 with a timeout of 2000 is accepted in either order.
            options->simScanPeriodMs = static_cast<int>(number);
        } else if (name == "--geometry") {
            std::string why;
            // The reason comes back in `why`, so the message can name the option first.
            if (!wire::parseGeometry(value, &options->geometry, &why)) {
                *error = "--geometry: " + why;
                return ParseOutcome::Error;
            }
        }
    }
    // Simulator settings would have no effect on a real device, so they are refused rather than
    // ignored. Apart from the seed they are compared by value, so "--sim-fault-every 1" passes, as
    // it asks for nothing but the default.
    if (options->useDevice &&
        (options->simFault != sim::Fault::None || options->simFaultEvery != 1 ||
         options->simSeedGiven || options->simScanPeriodMs != sim::kDefaultScanPeriod.count())) {
        *error =
            "--sim-fault, --sim-fault-every, --seed and --sim-scan-period apply to the built-in "
            "simulator, not to --device";
        return ParseOutcome::Error;
    }
    if (options->useDevice && !options->simReplayFile.empty()) {
        *error = "--sim-replay applies to the built-in simulator, not to --device";
        return ParseOutcome::Error;
    }
    // Only the fault mode is tested; --sim-fault-every on its own selects no fault.
    if (!options->simReplayFile.empty() && options->simFault != sim::Fault::None) {
        *error = "--sim-replay and --sim-fault do not go together: the capture holds the faults";
        return ParseOutcome::Error;
    }
    // A reply waits up to one scan period for its scan.
    if (!options->useDevice && options->simReplayFile.empty() &&
        options->simScanPeriodMs >= options->timeoutMs) {
        *error = "--sim-scan-period " + std::to_string(options->simScanPeriodMs) +
                 " is not below --timeout " + std::to_string(options->timeoutMs) +
                 ": every exchange would time out";
        // Equal is already too long: with the default timeout of 1000 a period of 1000 is refused
        // and 999 passes. A replay is exempt because it keeps its recorded pace, a device because
        // it has no simulated period.
        return ParseOutcome::Error;
    }
    // Reached only when all options are valid and fit together, also for --version.
    return version ? ParseOutcome::Version : ParseOutcome::Run;
}

} // namespace host

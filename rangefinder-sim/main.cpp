// rangefinder-sim: the range finder simulator on its own. Prints
// "listening on ADDRESS:PORT" on stdout once it accepts connections, serves
// until SIGINT or SIGTERM, then prints a summary on stderr (the counts, then
// the faults injected by mode) and exits 0. With --replay it answers from a
// packet capture instead of its scene; with --list it prints what the
// capture holds and exits.
// Exit codes: 0 stopped by a signal (or listed), 1 could not start, 2 bad
// usage, 3 the capture cannot be read, 4 no range finder stream in it.
#include "capture/replay_loading.h"
#include "capture/session_recorder.h"
#include "simulator/sim_server.h"
#include "rangefinder-sim/stop_request.h"
#include "geometry/geometry.h"
#include "talven_version.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Plain text, tied to nothing in the code: a default changed in sim::ServerOptions or a new option
// in main has to be entered here by hand.
const char kUsage[] =
    "usage: rangefinder-sim [options]\n"
    "  --bind ADDRESS      address to listen on (default 127.0.0.1; IPv6 as ::1 or\n"
    "                      [::1])\n"
    "  --port N            port (default 0: pick one; printed on stdout)\n"
    "  --scan-period MS    milliseconds per scan (default 100, as a real range finder);\n"
    "                      each reply waits for its scan, timestamps follow the\n"
    "                      simulator's clock; 0: unpaced, every reply at once\n"
    "  --seed N            seed of the scene's noise and of the faults (default 1)\n"
    "  --truth FILE        write the distances of each scan sent intact, one line per\n"
    "                      scan: SCAN TIMESTAMP D0 .. D760\n"
    "  --fault MODE        none, stall, short, garble, error-status, drip, split, refuse,\n"
    "                      cycle (each faulted scan request the next of stall .. refuse\n"
    "                      in turn; refuse's turn drops the connection before the reply)\n"
    "  --fault-every K     apply the fault to every K-th scan request (for refuse:\n"
    "                      every K-th connection); default 1\n"
    "  --geometry LIST     the range finder's geometry, comma-separated KEY=VALUE:\n"
    "                      fov=DEG field of view centred straight ahead (default 240),\n"
    "                      front-step=N the step straight ahead (default 384),\n"
    "                      steps-per-rev=N steps in a full turn (default 1024);\n"
    "                      give talven-host the same --geometry\n"
    "  --max-range MM      maximum range (default 5600)\n"
    "  --noise MM          distance noise, uniform in +-MM (default 4)\n"
    "  --verbose           log connections and faults on stderr\n"
    "  --replay FILE       answer from a packet capture (pcap or pcapng, from tcpdump,\n"
    "                      Wireshark or talven-host --record) instead of the scene:\n"
    "                      each connection gets the next recorded one, each request\n"
    "                      the next recorded reply, byte for byte, silences, closes\n"
    "                      and refusals included\n"
    "  --list              with --replay: print the streams the capture holds, their\n"
    "                      scan replies and which of them decode cleanly, and exit\n"
    "  --replay-device ADDRESS:PORT\n"
    "                      the range finder's endpoint in the capture (default: the\n"
    "                      streams that carry the scan request)\n"
    "  --replay-pacing MODE  recorded (default: each reply piece at its recorded time\n"
    "                      after the request) or unpaced (as fast as asked)\n"
    "  --replay-end MODE   at the end of the capture: stop (default: close each\n"
    "                      connection and request) or loop (start it again)\n"
    "  --version           the version, and the Qt the library is built against\n"
    "  --help              this text\n"
    "Exit codes: 0 stopped by SIGINT or SIGTERM (or listed), 1 could not start (for\n"
    "example the address is taken), 2 bad usage, 3 the capture cannot be read (not a\n"
    "capture, or a link type not read), 4 no range finder stream in it.\n";

// Returns the exit code for bad usage, so main can report and leave in one statement.
int usageError(const std::string &message)
{
    std::fprintf(stderr, "rangefinder-sim: %s\nTry 'rangefinder-sim --help'.\n", message.c_str());
    return 2;
}

// Accepts decimal numbers from 0 to `max`; `value` is written on success alone, so a refused
// argument leaves the caller's variable as it was.
bool parseUnsigned(const std::string &text, unsigned long long max, unsigned long long *value)
{
    // strtoull would take a sign and turn "-1" into the largest value, so a leading one is refused
    // first.
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    // strtoull sets errno on overflow but doesn't clear it on success, so an older error would
    // look like a failure here.
    errno = 0;
    char *end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    // `end` stops at the first character that is no digit: "80x" leaves it on the x and is
    // refused.
    if (errno != 0 || *end != '\0' || v > max)
        return false;
    *value = v;
    return true;
}

// Both bounds are included. As in parseUnsigned, `value` changes on success alone, which lets main
// pass the option's own field.
bool parseDouble(const std::string &text, double min, double max, double *value)
{
    if (text.empty())
        return false;
    errno = 0;
    char *end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // Written as a negated range check because strtod also reads "nan": both comparisons are false
    // for it, so it is refused, where `v < min || v > max` would let it through.
    if (errno != 0 || *end != '\0' || !(v >= min && v <= max))
        return false;
    *value = v;
    return true;
}

// Prints the message and picks the exit code: 2 when captures are unsupported, 4 when no device
// was found, 3 otherwise. Both callers have ruled out Ok before; it is listed so that the switch
// names each status without a default.
int replayFailure(capture::CaptureStatus status, const std::string &message)
{
    std::fprintf(stderr, "rangefinder-sim: %s\n", message.c_str());
    switch (status) {
    case capture::CaptureStatus::Unsupported: return 2;
    case capture::CaptureStatus::NoDevice: return 4;
    case capture::CaptureStatus::Unreadable:
    case capture::CaptureStatus::Ok: break;
    }
    return 3;
}

// ADDRESS:PORT or [IPV6]:PORT, numeric.
bool parseEndpoint(const std::string &text, capture::DeviceFilter *device)
{
    // Splits at the last colon, since an IPv6 address has colons of its own: "[::1]:8000" gives
    // "[::1]" and "8000", and the brackets are then taken off to leave "::1".
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    std::string address = text.substr(0, colon);
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
        address = address.substr(1, address.size() - 2);
    unsigned long long port = 0;
    // Port 0 passes parseUnsigned but names no endpoint, so it is refused separately. `device` is
    // filled in after the last check and stays untouched on failure.
    if (address.empty() || !parseUnsigned(text.substr(colon + 1), 65535, &port) || port == 0)
        return false;
    device->address = address;
    device->port = static_cast<uint16_t>(port);
    return true;
}

} // namespace

// Runs in fixed stages: read the options, check how they combine, list or load the capture, hold
// the stop signals, start the server, announce its address, wait, stop, and print the summary.
// Each stage that fails returns its own exit code at once.
int main(int argc, char **argv)
{
    sim::ServerOptions options;
    std::string replayFile;
    capture::DeviceFilter replayDevice;
    bool list = false;
    bool replaySettings = false; // any --replay-* option
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasValue = false;
        // Accepts "--port=80" as well as "--port 80". The cut is at the first '=', so
        // "--geometry=fov=240" keeps "fov=240" as its value.
        const std::size_t eq = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        // Takes the value after '=' if there was one, else the next argument, and moves `i` past
        // it so that the loop doesn't read it as an option. False means that the arguments ran
        // out. "--bind=" yields an empty value and still returns true, so options that can't use
        // one test for it themselves.
        auto needValue = [&](std::string *out) {
            if (hasValue) {
                *out = value;
                return true;
            }
            if (i + 1 >= argc)
                return false;
            *out = argv[++i];
            return true;
        };
        // Shared by the numeric options below; each reads it after parseUnsigned has succeeded.
        unsigned long long n = 0;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            // An empty reason means that captures can be read, and nothing is added to the help.
            if (*capture::captureUnsupportedReason())
                std::printf("--replay and --list: %s.\n", capture::captureUnsupportedReason());
            // Takes effect as soon as it is reached: arguments after it aren't looked at, while a
            // bad one before it has already ended the run.
            return 0;
        } else if (arg == "--version" && !hasValue) {
            // The macros are joined to the text around them at compile time, so they have to be
            // string literals.
            std::fputs("rangefinder-sim " TALVEN_VERSION "\n"
                       "TALVEN_TCP " TALVEN_VERSION ", built against Qt " TALVEN_QT_BUILD_VERSION
                       "\n",
                       stdout);
            return 0;
        } else if (arg == "--verbose") {
            if (hasValue)
                return usageError("--verbose takes no value");
            options.verbose = true;
        } else if (arg == "--bind") {
            if (!needValue(&options.bindAddress) || options.bindAddress.empty())
                return usageError("--bind needs an address");
        } else if (arg == "--port") {
            if (!needValue(&value) || !parseUnsigned(value, 65535, &n))
                return usageError("--port needs a number from 0 to 65535");
            // The limit of 65535 given to parseUnsigned is what makes this cast lossless.
            options.port = static_cast<uint16_t>(n);
        } else if (arg == "--scan-period") {
            if (!needValue(&value) || !parseUnsigned(value, 60000, &n))
                return usageError("--scan-period needs milliseconds from 0 to 60000");
            // 0 is allowed and means unpaced replies.
            options.scanPeriod = std::chrono::milliseconds(n);
        } else if (arg == "--seed") {
            if (!needValue(&value) || !parseUnsigned(value, 0xFFFFFFFFull, &n))
                return usageError("--seed needs a number from 0 to 4294967295");
            options.seed = static_cast<uint32_t>(n);
        } else if (arg == "--truth") {
            if (!needValue(&options.truthFile) || options.truthFile.empty())
                return usageError("--truth needs a file name");
        } else if (arg == "--fault") {
            if (!needValue(&value) || !sim::parseFault(value, &options.fault))
                return usageError("--fault needs one of none, stall, short, garble, "
                                  "error-status, drip, split, refuse, cycle");
        } else if (arg == "--fault-every") {
            // parseUnsigned has no lower limit, hence the extra test that refuses 0. The upper one
            // keeps the number within a 32-bit int for the cast below.
            if (!needValue(&value) || !parseUnsigned(value, 1000000000ull, &n) || n < 1)
                return usageError("--fault-every needs a number of at least 1");
            options.faultEvery = static_cast<int>(n);
        } else if (arg == "--geometry") {
            if (!needValue(&value))
                return usageError("--geometry needs KEY=VALUE items");
            std::string why;
            // parseGeometry explains a refusal in `why`, which becomes part of the usage message.
            if (!wire::parseGeometry(value, &options.geometry, &why))
                return usageError("--geometry: " + why);
        } else if (arg == "--max-range") {
            if (!needValue(&value) || !parseDouble(value, 0, 262143, &options.maxRangeMm))
                return usageError("--max-range needs millimetres from 0 to 262143");
        } else if (arg == "--noise") {
            if (!needValue(&value) || !parseDouble(value, 0, 1000, &options.noiseMm))
                return usageError("--noise needs millimetres from 0 to 1000");
        } else if (arg == "--replay") {
            if (!needValue(&replayFile) || replayFile.empty())
                return usageError("--replay needs a capture file");
        } else if (arg == "--list") {
            if (hasValue)
                return usageError("--list takes no value");
            list = true;
        } else if (arg == "--replay-device") {
            if (!needValue(&value) || !parseEndpoint(value, &replayDevice))
                return usageError("--replay-device needs ADDRESS:PORT with a port from 1 to 65535");
            // Noted here and judged after the loop, because --replay may come later on the command
            // line.
            replaySettings = true;
        } else if (arg == "--replay-pacing") {
            if (!needValue(&value) || (value != "recorded" && value != "unpaced"))
                return usageError("--replay-pacing needs recorded or unpaced");
            options.replayPacing =
                value == "recorded" ? sim::ReplayPacing::Recorded : sim::ReplayPacing::Unpaced;
            replaySettings = true;
        } else if (arg == "--replay-end") {
            if (!needValue(&value) || (value != "stop" && value != "loop"))
                return usageError("--replay-end needs stop or loop");
            // The value has been checked just above, so what isn't "stop" is "loop". A third mode
            // would need both lines changed.
            options.replayEnd = value == "stop" ? sim::ReplayEnd::Stop : sim::ReplayEnd::Loop;
            replaySettings = true;
        } else {
            // Prints argv[i] and not `arg`, which has lost its "=VALUE" part. "--version=1" ends
            // up here too, since that option is matched without a value.
            return usageError("unknown argument '" + std::string(argv[i]) + "'");
        }
    }
    if (replayFile.empty() && (list || replaySettings))
        return usageError("--list and the --replay-* options need --replay FILE");
    // Compares with Fault::None, so an explicit "--fault none" is accepted beside --replay.
    if (!replayFile.empty() && (options.fault != sim::Fault::None || !options.truthFile.empty()))
        return usageError("--replay answers as recorded: no --fault or --truth with it");

    // Listing ends the run here, before a server is made, so options such as --port have no effect
    // on it.
    if (list) {
        std::string text, error;
        const capture::CaptureStatus status =
            capture::listCapture(replayFile, replayDevice, &text, &error);
        if (status != capture::CaptureStatus::Ok)
            return replayFailure(status, error);
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    std::size_t replayExchanges = 0;
    if (!replayFile.empty()) {
        const capture::LoadedReplay loaded = capture::loadReplay(replayFile, replayDevice);
        if (loaded.status != capture::CaptureStatus::Ok)
            return replayFailure(loaded.status, loaded.error);
        // Notes go to stderr, which leaves stdout to the "listening on" line for a program that
        // reads it.
        for (const std::string &note : loaded.notes)
            std::fprintf(stderr, "rangefinder-sim: %s\n", note.c_str());
        // From here on a set `options.replay` marks a replay; the start message below tests it as
        // well.
        options.replay = loaded.script;
        replayExchanges = loaded.exchanges;
    }

    // Has to come before the server is started, as no thread may be running yet. A signal that
    // arrives while the server starts is remembered, and waitForStopRequest then returns at once.
    sim::holdStopRequests();

    sim::Server server(options);
    std::string error;
    // A failed start, for example on a port already taken, ends with 1 and without the "listening
    // on" line, so a reader of stdout can take that line as proof of success.
    if (!server.start(&error)) {
        std::fprintf(stderr, "rangefinder-sim: %s\n", error.c_str());
        return 1;
    }
    std::printf("listening on %s\n", server.address().c_str());
    // Into a pipe or file stdout is buffered in full; without the flush, a script waiting for the
    // address would not see it while the simulator runs.
    std::fflush(stdout);
    if (options.replay)
        std::fprintf(stderr, "rangefinder-sim: replaying %zu exchanges on %zu connections of %s\n",
                     replayExchanges, options.replay->conversations.size(), replayFile.c_str());
    else if (options.verbose)
        std::fprintf(stderr, "rangefinder-sim: fault %s every %d, seed %lu, scan period %lld ms\n",
                     sim::faultName(options.fault), options.faultEvery,
                     static_cast<unsigned long>(options.seed),
                     static_cast<long long>(options.scanPeriod.count()));

    // The main thread sleeps here for as long as the simulator serves.
    const sim::StopRequest stop = sim::waitForStopRequest();
    // Stopped before the counters are read, so the summary is taken after serving has ended.
    server.stop();
    std::fprintf(stderr,
                 "rangefinder-sim: %s: %llu scan requests, %llu replies sent, %llu faults "
                 "injected, %llu connections\n",
                 stop == sim::StopRequest::Interrupt ? "interrupted" : "terminated",
                 static_cast<unsigned long long>(server.scansRequested()),
                 static_cast<unsigned long long>(server.repliesSent()),
                 static_cast<unsigned long long>(server.faultsInjected()),
                 static_cast<unsigned long long>(server.connectionsAccepted()));
    // Builds a list such as "stall 2, short 0, garble 1": the separator is left out while the text
    // is still empty, and modes with a count of 0 are listed too.
    std::string byMode;
    for (sim::Fault fault : sim::kFaultCycle)
        byMode += std::string(byMode.empty() ? "" : ", ") + sim::faultName(fault) + " " +
                  std::to_string(server.faultsInjected(fault));
    std::fprintf(stderr, "rangefinder-sim: faults injected by mode: %s\n", byMode.c_str());
    // Being stopped by a signal is the normal end, so the exit code is 0 whatever faults were
    // injected.
    return 0;
}

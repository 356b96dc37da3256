// SPDX-License-Identifier: MIT
// rangefinder-sim: the range finder simulator on its own. Prints
// "listening on ADDRESS:PORT" on stdout once it accepts connections, serves
// until SIGINT or SIGTERM, then prints a summary on stderr (the counts, then
// the faults injected by mode) and exits 0. With --replay it answers from a
// packet capture instead of its scene (a signal while the capture is read
// ends the program there, also with 0); with --list it prints what the
// capture holds and exits.
// Exit codes: 0 stopped by a signal (or listed), 1 could not start, 2 bad
// usage (or more than one range finder to choose from), 3 the capture
// cannot be read, 4 no range finder stream in it.
#include "capture/replay_loading.h"
#include "capture/session_recorder.h"
#include "cli/endpoint.h"
#include "cli/numbers.h"
#include "cli/option_table.h"
#include "cli/takes.h"
#include "geometry/geometry.h"
#include "platform/stop_request.h"
#include "simulator/sim_server.h"
#include "wire/reply_format.h"
#include "talven_version.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

// The server's options and what the program does around them.
struct Settings : simulator::ServerOptions {
    // Empty means no replay: combinationsHold() and main() test this string, and no separate flag
    // says that --replay was given.
    std::string replayFile;
    capture::DeviceFilter replayDevice;
    replay::ReplayEnd replayEnd = replay::ReplayEnd::Stop;
    bool list = false;
    // Kept as a flag because the values can't tell: --replay-end stop leaves replayEnd at its
    // default, yet without --replay it must still be refused.
    bool replaySettings = false; // any --replay-* option
    bool version = false;
};

// A --replay-* option: it needs --replay.
template <typename Take> auto replaySetting(Take take)
{
    // The lambda owns a copy of `take`, so it can outlive this call in the option table. It raises
    // the flag first and then hands the text on, returning whatever `take` answers, a refusal
    // included.
    return [take](Settings &settings, const std::string &text) {
        settings.replaySettings = true;
        return take(settings, text);
    };
}

// Reads the text as host and port in one go. A refusal carries what the option needs together with
// the text given; an empty result means the value was taken.
cli::Refused takeReplayDevice(Settings &settings, const std::string &text)
{
    const std::optional<cli::Endpoint> device = cli::HostAndPort{}.read(text);
    if (!device)
        return cli::Refusal{cli::HostAndPort{}.needs(), text};
    // Reached only once the whole text has been read, so a refused value leaves the filter as it
    // was.
    settings.replayDevice = {device->host, device->port};
    return std::nullopt;
}

// Must stay above kOptions, whose initializer calls c_str() on it: objects of one source file are
// initialized in the order they are defined. Being a constant with the lifetime of the program, it
// also keeps that pointer valid.
const std::string kFaultHelp =
    simulator::faultModeList() + " (each faulted scan request the next of " +
    simulator::faultCycleSpan() + " in turn; refuse's turn drops the connection before the reply)";

// The one table behind both parseArguments() and helpListing(), so an option added here is parsed
// and listed alike. A null second field marks an option without a value. Each entry stores into
// one Settings member; a new --replay-* option has to go through replaySetting(), or
// combinationsHold() will not notice it without --replay. --list is left unwrapped because its own
// flag is checked there.
const std::vector<cli::Option<Settings>> kOptions = {
    {"--bind", "ADDRESS", "address to listen on (default 127.0.0.1; IPv6 as ::1 or [::1])",
     cli::into(&Settings::bindAddress, cli::ListenAddress{})},
    {"--port", "N", "port (default 0: pick one; printed on stdout)",
     cli::into(&Settings::port, cli::WholeNumber{0, 65535})},
    {"--scan-period", "MS",
     "milliseconds per scan (default 100, as a real range finder); each reply waits for its "
     "scan, timestamps follow the simulator's clock; 0: unpaced, every reply at once",
     cli::into(&Settings::scanPeriod, cli::WholeNumber{0, 60000})},
    {"--scene", "NAME",
     "room (default: a room with a pillar and a moving box) or open-door (that room with its "
     "door and a window open: the steps through them read about 60 m, past --max-range)",
     cli::into(&Settings::scene, cli::OneOf<simulator::SceneKind>{simulator::sceneKinds()})},
    {"--seed", "N", "seed of the scene's noise and of the faults (default 1)",
     cli::into(&Settings::seed, cli::WholeNumber{0, 4294967295LL})},
    {"--truth", "FILE",
     "write the distances of each scan sent intact, one line per scan:\n"
     "SCAN TIMESTAMP D0 .. D760",
     cli::into(&Settings::truthFile, cli::NonEmptyText{"a file name"})},
    {"--fault", "MODE", kFaultHelp.c_str(),
     cli::into(&Settings::fault, cli::OneOf<simulator::Fault>{simulator::faultModes()})},
    {"--fault-every", "K",
     "apply the fault to every K-th scan request (for refuse: every K-th connection); default 1",
     cli::into(&Settings::faultEvery, cli::WholeNumber{1, 1000000000})},
    {"--geometry", "LIST",
     "the range finder's geometry, comma-separated KEY=VALUE: fov=DEG field of view centred "
     "straight ahead (default 240), front-step=N the step straight ahead (default 384), "
     "steps-per-rev=N steps in a full turn (default 1024); give talven-host the same --geometry; "
     "a warning names the angles of the field that steps 0 to 760 do not reach",
     cli::parsedBy(&Settings::geometry, geometry::parseGeometry)},
    {"--max-range", "MM", "maximum range (default 5600)",
     cli::into(&Settings::maxRangeMm, cli::Number{0, 262143})},
    {"--noise", "MM", "distance noise, uniform in +-MM (default 4)",
     cli::into(&Settings::noiseMm, cli::Number{0, 1000})},
    {"--verbose", nullptr, "log connections and faults on stderr", cli::set(&Settings::verbose)},
    {"--replay", "FILE",
     "answer from a packet capture (pcap or pcapng, either also gzipped; from tcpdump, "
     "Wireshark, talven-host --record or talven-trace capture) instead of the scene: each "
     "connection gets the next recorded one (of a talven-trace capture: goes on with the next "
     "exchange), each request the next recorded reply, byte for byte, silences, closes and "
     "refusals included",
     cli::into(&Settings::replayFile, cli::NonEmptyText{"a capture file"})},
    {"--list", nullptr,
     "with --replay: print the streams the capture holds, their scan replies, which of them "
     "decode cleanly and each kind of problem with its count, and the tshark command that "
     "shows the bad exchanges with the talven dissector, and exit",
     cli::set(&Settings::list)},
    {"--replay-device", "ADDRESS:PORT",
     "the range finder's endpoint in the capture (default: the side that answers the scan "
     "request; a capture of more than one range finder needs it)",
     replaySetting(takeReplayDevice)},
    {"--replay-pacing", "MODE",
     "recorded (default: each reply piece as long after the request as the range finder "
     "took: its recorded time less the round trip the recording holds, the connect's or "
     "without one the fastest answer's) or unpaced (as fast as asked)",
     replaySetting(cli::into(
         &Settings::replayPacing,
         cli::OneOf<replay::ReplayPacing>{{{"recorded", replay::ReplayPacing::Recorded},
                                           {"unpaced", replay::ReplayPacing::Unpaced}}}))},
    {"--replay-end", "MODE",
     "at the end of the capture: stop (default: close each connection and request) or loop "
     "(start it again)",
     replaySetting(cli::into(&Settings::replayEnd,
                             cli::OneOf<replay::ReplayEnd>{{{"stop", replay::ReplayEnd::Stop},
                                                            {"loop", replay::ReplayEnd::Loop}}}))},
    {"--version", nullptr, "the version, and the Qt the library is built against",
     cli::set(&Settings::version)},
};

// Has to agree with the codes that usageError(), replayFailure(), listReplay(), loadReplay() and
// serve() return; nothing ties the text to them.
const char kExitCodes[] =
    "Exit codes: 0 stopped by SIGINT or SIGTERM (a second one ends it at once) or\n"
    "listed, 1 could not start (for example the address is taken), 2 bad usage (also\n"
    "a capture of more than one range finder without --replay-device), 3 the capture\n"
    "cannot be read (not a capture, a damaged first record, or a link type not read),\n"
    "4 no range finder stream in it, or none that can be replayed (talven-host\n"
    "--sim-replay exits 9 and 10 for these two).\n";

// Joins the usage line, the listing made from kOptions and the exit codes. main() prints it on
// stdout, since help that was asked for is a result and not an error.
std::string helpText()
{
    std::string text =
        "usage: rangefinder-sim [options]\n" + cli::helpListing(kOptions) + kExitCodes;
    // The dereference looks at the first character of the reason: an empty string means captures
    // can be read, and the extra line is left out.
    if (*capture::captureUnsupportedReason())
        text += std::string("--replay and --list: ") + capture::captureUnsupportedReason() + ".\n";
    return text;
}

// Returns the exit code along with printing, so that main() can report a parse failure or a bad
// combination in a single return statement.
int usageError(const std::string &message)
{
    std::fputs(cli::usageErrorText("rangefinder-sim", message).c_str(), stderr);
    return 2;
}

// What the options allow one by one but not together.
bool combinationsHold(const Settings &settings, std::string *error)
{
    // Catches, for example, --replay-pacing unpaced on its own, which would otherwise be accepted
    // and have no effect on the scene.
    if (settings.replayFile.empty() && (settings.list || settings.replaySettings)) {
        *error = "--list and the --replay-* options need --replay FILE";
        return false;
    }
    // Compares values with their defaults and does not ask which options were given. Only these
    // three are refused: --seed or --noise beside --replay passes.
    if (!settings.replayFile.empty() &&
        (settings.fault != simulator::Fault::None || !settings.truthFile.empty() ||
         settings.scene != simulator::SceneKind::Room)) {
        *error = "--replay answers as recorded: no --fault, --truth or --scene with it";
        return false;
    }
    return true;
}

// Prints the message and turns the status into the exit code: 2 when the user has to change the
// call or captures are unsupported, 4 when the capture has no range finder stream, 3 for the rest.
// The switch names every status without a default, which lets a compiler warn when a new one is
// added.
int replayFailure(capture::CaptureStatus status, const std::string &message)
{
    std::fprintf(stderr, "rangefinder-sim: %s\n", message.c_str());
    switch (status) {
    case capture::CaptureStatus::Unsupported:
    case capture::CaptureStatus::Ambiguous: return 2;
    case capture::CaptureStatus::NoDevice: return 4;
    // loadReplay() deals with Stopped and Ok before it calls here, and listReplay() with Ok, so in
    // practice this group stands for Unreadable.
    case capture::CaptureStatus::Stopped:
    case capture::CaptureStatus::Unreadable:
    case capture::CaptureStatus::Ok: break;
    }
    return 3;
}

// Writes the lines to stdout as listCapture() hands them over, so those that came before a failure
// have already been printed. fputs adds no newline of its own. main() calls this before
// catchStopSignals(), so a signal is not turned into a stop request during a listing.
int listReplay(const Settings &settings)
{
    std::string error;
    const capture::CaptureStatus status = capture::listCapture(
        settings.replayFile, settings.replayDevice,
        [](const std::string &line) { std::fputs(line.c_str(), stdout); }, &error);
    if (status != capture::CaptureStatus::Ok)
        return replayFailure(status, error);
    std::fputs("each exchange step by step: open the capture in Wireshark with the talven "
               "dissector (docs/tools.md); its bad exchanges: tshark -r CAPTURE -Y "
               "'talven.damage || talven.device_error || talven.no_reply'\n",
               stdout);
    return 0;
}

// Whatever is not Interrupt reads as "terminated". Both the message of a stopped load and the
// summary take their wording from here.
const char *stopText(platform::StopSignal stop)
{
    return stop == platform::StopSignal::Interrupt ? "interrupted" : "terminated";
}

// The exit code when the program ends here: the capture cannot be
// replayed, or a stop request came while it was read (ended as a stop
// while serving is, without the counts of a server that never ran).
std::optional<int> loadReplay(Settings *settings, capture::LoadedReplay *loaded)
{
    *loaded = capture::loadReplay(settings->replayFile, settings->replayDevice, settings->replayEnd,
                                  &platform::stopRequested());
    // Tested before the general failure below, which would turn a requested stop into exit code 3.
    // The stop has already been requested at this point; waitForStopRequest() is asked only for
    // which signal it was.
    if (loaded->status == capture::CaptureStatus::Stopped) {
        std::fprintf(stderr, "rangefinder-sim: %s while reading %s\n",
                     stopText(platform::waitForStopRequest()), settings->replayFile.c_str());
        return 0;
    }
    if (loaded->status != capture::CaptureStatus::Ok)
        return replayFailure(loaded->status, loaded->error);
    // Notes go to stderr and do not hinder the replay.
    for (const std::string &note : loaded->notes)
        std::fprintf(stderr, "rangefinder-sim: %s\n", note.c_str());
    // From here on the server options carry a replay source; sayWhatIsServed() tells replay from
    // scene by this member and not by the file name.
    settings->replay = loaded->source;
    // Captures a copy of the exchange count and not the `loaded` pointer, so the callback does not
    // depend on how long that object lives.
    settings->replayUsedUp = [exchanges = loaded->exchanges](uint64_t served) {
        std::fprintf(stderr,
                     "rangefinder-sim: the capture is used up after %s: every connection and "
                     "request is closed from now on (--replay-end loop starts it again)\n",
                     capture::servedText(served, exchanges).c_str());
    };
    return std::nullopt;
}

// A replay is announced on every run, the scene's settings only with --verbose. `loaded` is read
// only when there is a replay, since otherwise it is still in its default state. The casts fit the
// arguments to the printf formats whatever width the members have.
void sayWhatIsServed(const Settings &settings, const capture::LoadedReplay &loaded)
{
    if (settings.replay)
        std::fprintf(stderr, "rangefinder-sim: replaying %zu exchanges on %zu connections of %s\n",
                     loaded.exchanges, loaded.conversations, settings.replayFile.c_str());
    else if (settings.verbose)
        std::fprintf(stderr, "rangefinder-sim: fault %s every %d, seed %lu, scan period %lld ms\n",
                     simulator::faultName(settings.fault), settings.faultEvery,
                     static_cast<unsigned long>(settings.seed),
                     static_cast<long long>(settings.scanPeriod.count()));
}

// Prints the totals first and then one entry for each mode in faultCycle(), zeros included.
// serve() calls it after server.stop(), so that the figures describe a finished run.
void saySummary(const simulator::Server &server, platform::StopSignal stop)
{
    std::fprintf(stderr,
                 "rangefinder-sim: %s: %llu scan requests, %llu replies sent, %llu faults "
                 "injected, %llu connections\n",
                 stopText(stop), static_cast<unsigned long long>(server.scansRequested()),
                 static_cast<unsigned long long>(server.repliesSent()),
                 static_cast<unsigned long long>(server.faultsInjected()),
                 static_cast<unsigned long long>(server.connectionsAccepted()));
    std::string byMode;
    // The separator is empty for the first entry only, so three modes give "A 0, B 2, C 1" without
    // a comma at either end.
    for (simulator::Fault fault : simulator::faultCycle())
        byMode += std::string(byMode.empty() ? "" : ", ") + simulator::faultName(fault) + " " +
                  std::to_string(server.faultsInjected(fault));
    std::fprintf(stderr, "rangefinder-sim: faults injected by mode: %s\n", byMode.c_str());
}

// Runs the server from start to summary and returns the program's exit code. The calling thread
// does nothing but wait between the announcement and the stop, so the server has to do its work
// without it.
int serve(const Settings &settings, const capture::LoadedReplay &loaded)
{
    simulator::Server server(settings);
    std::string error;
    // Has to succeed before the address is printed: with --port 0 the port is picked at the start,
    // and a reader of stdout may connect as soon as it sees the line.
    if (!server.start(&error)) {
        std::fprintf(stderr, "rangefinder-sim: %s\n", error.c_str());
        return 1;
    }
    std::printf("listening on %s\n", server.address().c_str());
    // A stdout that goes to a pipe or file is usually buffered in full. Without the flush, a
    // script waiting for the address would see nothing while the program blocks in
    // waitForStopRequest().
    std::fflush(stdout);
    sayWhatIsServed(settings, loaded);

    const platform::StopSignal stop = platform::waitForStopRequest();
    server.stop();
    saySummary(server, stop);
    return 0;
}

} // namespace

// The order of the steps matters: options are parsed and checked together before any file is
// opened, and signals are caught before a capture is loaded, which may take long enough to be
// interrupted.
int main(int argc, char **argv)
{
    Settings settings;
    std::string error;
    switch (cli::parseArguments(cli::argumentsOf(argc, argv), kOptions, &settings, &error)) {
    case cli::Outcome::Help: std::fputs(helpText().c_str(), stdout); return 0;
    case cli::Outcome::Failed: return usageError(error);
    case cli::Outcome::Taken: break;
    }
    // Answered before the combinations are checked, so --version works even beside options that
    // would be refused together.
    if (settings.version) {
        // The version macros have to expand to string literals, since they are joined with their
        // neighbours at compile time.
        std::fputs("rangefinder-sim " TALVEN_VERSION "\n"
                   "TALVEN_TCP " TALVEN_VERSION ", built against Qt " TALVEN_QT_BUILD_VERSION "\n",
                   stdout);
        return 0;
    }
    if (!combinationsHold(settings, &error))
        return usageError(error);
    // combinationsHold() has passed, so a capture file is named here.
    if (settings.list)
        return listReplay(settings);
    // A replay answers as recorded; the scene measures what the geometry says.
    if (const std::string uncovered =
            geometry::uncoveredFieldWarning(wire::kSteps, settings.geometry);
        settings.replayFile.empty() && !uncovered.empty())
        std::fprintf(stderr, "rangefinder-sim: warning: %s\n", uncovered.c_str());
    // Must come before loadReplay(), which passes stopRequested() on to the reader: a signal
    // during a long read then ends in its message and exit code 0.
    platform::catchStopSignals();
    // Declared here and not inside the branch, because serve() reads its counts for as long as the
    // server runs. Without --replay it stays in its default state.
    capture::LoadedReplay loaded;
    if (!settings.replayFile.empty())
        if (const std::optional<int> ended = loadReplay(&settings, &loaded))
            return *ended;
    return serve(settings, loaded);
}

// SPDX-License-Identifier: MIT
// The range finder simulator as a component: rangefinder-sim runs it on its
// own, talven-host runs it in-process when no --device is given.
//
// The server listens on TCP, serves any number of connections at the same
// time (one thread each) and, on each connection, any number of requests
// in sequence. Each request is a line ending in LF: the scan request
// (scan::kScanRequest) gets a fresh 2403-byte reply of the next scan of the
// scene; any other line gets its echo, the status "04" (kUnknownRequestStatus)
// with its check character and an empty line. A line longer than 1024
// bytes closes the connection.
//
// Pacing: the range finder scans once per scanPeriod, and the reply to a
// scan request goes out when its scan is ready (see ScanClock): the first
// scan that ends after the request, one scan per request. A period of 0
// answers at once, as fast as asked (for benchmarks and fast tests). The
// reply's timestamp is the server clock's milliseconds since start() at
// which its scan was ready.
//
// Faults: scan requests are numbered 1, 2, 3, ... over all connections; the
// fault applies to those whose number is a multiple of faultEvery. For
// Refuse, connections are numbered instead.
//   Stall       that request is never answered; the connection stays open
//               and later requests are served (subject to their own number)
//   Short       part of the reply (1..2402 bytes), then the connection closes
//   Garble      the reply with one data character changed: a check fails
//   ErrorStatus echo, status "50" (kErrorStatus) and its check, empty line
//   Drip        the good reply in 1-byte writes with small pauses (~0.15 s in all)
//   Split       the good reply in segments of random size (1..600 bytes)
//               with pauses of 0-2 ms
//   Refuse      the connection is closed as soon as it is accepted
//   Cycle       each faulted scan request gets the next of kFaultModes in
//               turn; Refuse's turn closes that request's connection
//               without a byte of the reply
//
// Replay (ServerOptions::replay): no scene and no faults; each accepted
// connection takes the next recorded conversation (a recorded refusal
// closes it at once with a reset), each request line its next recorded
// reply, paced as recorded or unpaced, then the recorded close or reset.
// A connection that outlives its recording goes on with the next one's
// exchanges; at the end of the recording the source starts it again or
// the connection closes (ReplayEnd).
//
// Truth file: one line per scan sent intact (no fault, Drip, Split), written
// and flushed before its first byte goes out:
//   SCAN TIMESTAMP D0 D1 ... D760
// SCAN is the scan number (from 1, counting every scan request, faulted or
// not), TIMESTAMP and the Dn are exactly the values encoded in the reply.
// Scans are numbered and their lines written in the same order, when the
// request arrives.
#ifndef TALVEN_SIM_SERVER_H
#define TALVEN_SIM_SERVER_H

#include "replay/replay_source.h"
#include "simulator/scene.h"
#include "geometry/geometry.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace simulator {

enum class Fault { None, Stall, Short, Garble, ErrorStatus, Drip, Split, Refuse, Cycle };

// The one list of the modes, in the order of Fault: the names the tools'
// --fault takes and their help lists, and, between None and Cycle, the
// modes that inject a fault, in the order Cycle takes them.
struct FaultMode {
    Fault fault;
    const char *name;
};
constexpr FaultMode kFaultModes[] = {
    {Fault::None, "none"},
    {Fault::Stall, "stall"},
    {Fault::Short, "short"},
    {Fault::Garble, "garble"},
    {Fault::ErrorStatus, "error-status"},
    {Fault::Drip, "drip"},
    {Fault::Split, "split"},
    {Fault::Refuse, "refuse"},
    {Fault::Cycle, "cycle"},
};
constexpr std::size_t kFaultModeCount = sizeof kFaultModes / sizeof kFaultModes[0];

const char *faultName(Fault fault);
// Every mode with its name: what the tools' --fault takes.
std::vector<std::pair<std::string, Fault>> faultModes();
// The modes that inject a fault, in the order Cycle takes them.
std::vector<Fault> faultCycle();
// "none, stall, ... or cycle"
std::string faultModeList();
// "stall .. refuse"
std::string faultCycleSpan();

constexpr char kErrorStatus[] = "50";          // the ErrorStatus fault's code
constexpr char kUnknownRequestStatus[] = "04"; // answer to an unknown request

// About what a real range finder takes per scan.
constexpr std::chrono::milliseconds kDefaultScanPeriod{100};

struct ServerOptions {
    std::string bindAddress = "127.0.0.1"; // numeric IPv4/IPv6 ("::1" or "[::1]") or a host name
    uint16_t port = 0;                     // 0: pick one
    SceneKind scene = SceneKind::Room;
    uint32_t seed = 1;
    Fault fault = Fault::None;
    int faultEvery = 1;    // fault on every K-th scan reply (1: all)
    std::string truthFile; // empty: none
    double maxRangeMm = 5600.0;
    double noiseMm = 4.0;        // distance noise, uniform in +-noiseMm
    geometry::Geometry geometry; // step angles and field of view of the scene
    std::chrono::milliseconds scanPeriod = kDefaultScanPeriod; // 0: unpaced
    bool verbose = false; // log connections and faults on stderr
    // Set: every connection and request is answered from this recording
    // instead of the scene (no faults, no truth file).
    std::shared_ptr<replay::ReplaySource> replay;
    replay::ReplayPacing replayPacing = replay::ReplayPacing::Recorded;
    // Called once, from a connection's thread, when the recording is used
    // up (a connection or request then finds nothing left to replay),
    // with the number of recorded exchanges served until then; before
    // that connection is closed.
    std::function<void(uint64_t exchangesServed)> replayUsedUp;
};

class Server {
public:
    explicit Server(const ServerOptions &options);
    ~Server(); // stops

    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    bool start(std::string *error); // binds and starts serving in the background
    uint16_t port() const;          // the bound port, after start()
    std::string address() const;    // "127.0.0.1:PORT" ("[::1]:PORT"), after start()
    void stop();                    // closes the listener and every connection,
                                    // joins every thread; idempotent

    uint64_t repliesSent() const;               // answers written in full (scan replies
                                                // good or garbled, error and unknown-request
                                                // answers)
    uint64_t faultsInjected() const;            // scan requests (or, for Refuse, connections)
                                                // that got the fault
    uint64_t faultsInjected(Fault fault) const; // those that got `fault`
    uint64_t scansRequested() const;            // scan requests received
    uint64_t connectionsAccepted() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace simulator

#endif

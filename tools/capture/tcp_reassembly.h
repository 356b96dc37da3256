// SPDX-License-Identifier: MIT
// The TCP connections in a sequence of IP packets, each side reassembled
// in order by libtins, without duplicates, handed on as they go: each
// connection when it begins, each piece of data with the time of the
// packet that made it available, each close, each hole that the capture
// will not fill, and the connection when it is over. Only the
// connections open at a time and their out-of-order data are held.
//
// A connection begins with its SYN (one from a port whose earlier
// connection never closed begins a new one: the handshake tells them
// apart) or, for one already open when the capture began, with its first
// data. A hole is a hole in the capture, not in the stream, once the other
// side acknowledges bytes past it (it received what the capture lacks):
// it is handed on before what that side sends next, the acknowledgement's
// own data. Out-of-order data that piles up, and the connection's end,
// give a hole up too: the data after it goes on from there. An ended
// connection is remembered for a while (the last kRecentlyEnded of them),
// so that its late segments are absorbed instead of beginning another; one
// that may never end in the capture (closed by one side only, as in a
// host's own recording, or a SYN never answered) ends once
// kStaleConnections others like it came after it. Memory so stays bounded
// by the connections open at once, not by the capture.
#ifndef TALVEN_CAPTURE_TCP_REASSEMBLY_H
#define TALVEN_CAPTURE_TCP_REASSEMBLY_H

#include "capture/session_recorder.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace capture {

struct TcpStream {
    std::size_t number = 0;  // from 1, in the order the connections began
    Endpoint client, server; // client: the SYN's sender, or the first data's
    bool synSeen = false;
    bool synAckSeen = false;
    bool refused = false;               // a SYN answered by RST without a SYN-ACK
    bool endedWithCapture = false;      // still open when the capture ended
    double firstTime = 0, lastTime = 0; // seconds since the capture's first packet
    // From the SYN to the SYN-ACK: the round trip from where the capture
    // was taken to the server, which each answer of the server's, timed
    // there, holds too; negative where the handshake is not in the capture.
    double roundTrip = -1;
    std::array<std::size_t, 2> packets{}; // from the client, from the server
    std::array<std::size_t, 2> bytes{};   // data handed on, per side
};

struct StreamEvent {
    enum Kind { Data, Close, Gap };
    Kind kind = Data;
    bool fromClient = true;
    double time = 0;
    std::string bytes;       // Data
    bool reset = false;      // Close: RST rather than FIN
    std::size_t offset = 0;  // Gap: that side's bytes before it
    std::size_t missing = 0; // Gap: bytes the capture lacks
};

class StreamSink {
public:
    virtual ~StreamSink() = default;
    virtual void opened(const TcpStream &stream) = 0;
    virtual void event(const TcpStream &stream, const StreamEvent &event) = 0;
    // No event of `stream` follows.
    virtual void ended(const TcpStream &stream) = 0;
};

bool sameEndpoint(const Endpoint &a, const Endpoint &b);

enum class IpVersion { None, V4, V6 };

constexpr std::size_t kRecentlyEnded = 4096;
// Connections closed by one side only, or whose SYN got no answer yet,
// kept open at most: past them the oldest ends.
constexpr std::size_t kStaleConnections = 256;

class TcpReassembly {
public:
    explicit TcpReassembly(StreamSink *sink);
    ~TcpReassembly();
    TcpReassembly(const TcpReassembly &) = delete;
    TcpReassembly &operator=(const TcpReassembly &) = delete;

    // One IP packet, `time` seconds after the capture's first; false when
    // it is not IP/TCP or is malformed.
    bool add(IpVersion version, const uint8_t *bytes, std::size_t length, double time);
    // The capture is over: every connection still open ends.
    void finish();
    std::size_t streams() const; // connections begun so far

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace capture

#endif

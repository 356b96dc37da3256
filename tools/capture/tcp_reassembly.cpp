// SPDX-License-Identifier: MIT
// libtins parses each packet and its DataTracker reassembles each side;
// which packets make a connection, and when a hole is given up on, is
// decided here, from the flags, sequence and acknowledgement numbers.
#include "capture/tcp_reassembly.h"

#include <tins/exceptions.h>
#include <tins/ip.h>
#include <tins/ipv6.h>
#include <tins/rawpdu.h>
#include <tins/tcp.h>
#include <tins/tcp_ip/data_tracker.h>

#include <algorithm>
#include <vector>

namespace capture {

namespace {

// Out-of-order data one side may pile up before its hole is given up on.
constexpr uint32_t kMaxOutOfOrderBytes = 1u << 20;

using Tins::TCPIP::DataTracker;

// True when sequence number `a` comes after `b`.
bool after(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }

std::string endpointKey(const Endpoint &endpoint)
{
    return endpoint.address + "|" + std::to_string(endpoint.port);
}

// The same for both directions of a connection.
std::string connectionKey(const Endpoint &a, const Endpoint &b)
{
    const std::string ka = endpointKey(a), kb = endpointKey(b);
    return ka < kb ? ka + "/" + kb : kb + "/" + ka;
}

struct Side {
    DataTracker tracker;
    bool seqKnown = false;
    bool closed = false;
};

struct Connection {
    TcpStream stream;
    uint32_t synSeq = 0; // the client's SYN, which a retransmission repeats
    std::unique_ptr<std::array<Side, 2>> sides{new std::array<Side, 2>}; // null once over
};

struct Segment {
    Endpoint source, target;
    uint8_t flags = 0;
    uint32_t seq = 0, ack = 0;
    std::vector<uint8_t> payload;
};

bool parse(IpVersion version, const uint8_t *bytes, std::size_t length, Segment *segment)
{
    std::unique_ptr<Tins::PDU> pdu;
    if (version == IpVersion::V4) {
        auto *ip = new Tins::IP(bytes, static_cast<uint32_t>(length));
        pdu.reset(ip);
        segment->source.address = ip->src_addr().to_string();
        segment->target.address = ip->dst_addr().to_string();
    } else {
        auto *ip = new Tins::IPv6(bytes, static_cast<uint32_t>(length));
        pdu.reset(ip);
        segment->source.address = ip->src_addr().to_string();
        segment->target.address = ip->dst_addr().to_string();
    }
    Tins::TCP *tcp = pdu->find_pdu<Tins::TCP>();
    if (!tcp)
        return false;
    segment->source.port = tcp->sport();
    segment->target.port = tcp->dport();
    segment->flags = tcp->flags();
    segment->seq = tcp->seq();
    segment->ack = tcp->ack_seq();
    if (Tins::RawPDU *raw = tcp->find_pdu<Tins::RawPDU>())
        segment->payload.swap(raw->payload());
    return true;
}

} // namespace

bool sameEndpoint(const Endpoint &a, const Endpoint &b)
{
    return a.port == b.port && a.address == b.address;
}

struct TcpReassembly::Impl {
    explicit Impl(StreamSink *sink) : sink(*sink) {}

    StreamSink &sink;
    std::map<std::string, Connection>
        connections; // by endpoints; ended ones stay, to absorb stragglers
    std::size_t begun = 0;
    double now = 0;

    void add(Segment &segment);
    Connection *connectionFor(const Segment &segment, const std::string &key);
    Connection &begin(const std::string &key, const Segment &segment, bool syn);
    void end(Connection &connection);
    void deliver(Connection &connection, int side);
    bool skipHole(Connection &connection, int side);
    void closeSide(Connection &connection, int side, bool reset);
    void emit(const Connection &connection, StreamEvent event)
    {
        event.time = now;
        sink.event(connection.stream, event);
    }
};

Connection &TcpReassembly::Impl::begin(const std::string &key, const Segment &segment, bool syn)
{
    const auto found = connections.find(key);
    if (found != connections.end() && found->second.sides)
        end(found->second); // its port was reused without a close
    Connection &connection = connections[key];
    connection = Connection();
    TcpStream &stream = connection.stream;
    stream.number = ++begun;
    stream.client = segment.source;
    stream.server = segment.target;
    stream.synSeen = syn;
    stream.firstTime = stream.lastTime = now;
    if (syn) {
        connection.synSeq = segment.seq;
        (*connection.sides)[0].tracker.sequence_number(segment.seq + 1);
        (*connection.sides)[0].seqKnown = true;
    }
    sink.opened(stream);
    return connection;
}

Connection *TcpReassembly::Impl::connectionFor(const Segment &segment, const std::string &key)
{
    const bool syn = (segment.flags & Tins::TCP::SYN) && !(segment.flags & Tins::TCP::ACK);
    const auto found = connections.find(key);
    if (syn) {
        const bool repeated = found != connections.end() && found->second.sides &&
                              found->second.stream.synSeen &&
                              sameEndpoint(found->second.stream.client, segment.source) &&
                              found->second.synSeq == segment.seq;
        if (repeated)
            return &found->second;
        return &begin(key, segment, true);
    }
    if (found != connections.end())
        return found->second.sides ? &found->second : nullptr;
    // A connection already open when the capture began shows by its data.
    return segment.payload.empty() ? nullptr : &begin(key, segment, false);
}

void TcpReassembly::Impl::deliver(Connection &connection, int side)
{
    DataTracker &tracker = (*connection.sides)[side].tracker;
    if (tracker.payload().empty())
        return;
    StreamEvent event;
    event.fromClient = side == 0;
    event.bytes.assign(tracker.payload().begin(), tracker.payload().end());
    tracker.payload().clear();
    connection.stream.bytes[side] += event.bytes.size();
    emit(connection, std::move(event));
}

// Goes on after the hole before the first out-of-order data; false when
// there is none.
bool TcpReassembly::Impl::skipHole(Connection &connection, int side)
{
    DataTracker &tracker = (*connection.sides)[side].tracker;
    if (tracker.buffered_payload().empty())
        return false;
    const uint32_t next = tracker.sequence_number();
    uint32_t first = tracker.buffered_payload().begin()->first;
    for (const auto &entry : tracker.buffered_payload())
        if (entry.first - next < first - next)
            first = entry.first;
    StreamEvent gap;
    gap.kind = StreamEvent::Gap;
    gap.fromClient = side == 0;
    gap.offset = connection.stream.bytes[side];
    gap.missing = first - next;
    emit(connection, gap);
    tracker.sequence_number(first);
    tracker.process_payload(first, {}); // hands on what now follows in order
    deliver(connection, side);
    return true;
}

void TcpReassembly::Impl::closeSide(Connection &connection, int side, bool reset)
{
    Side &s = (*connection.sides)[side];
    if (s.closed)
        return; // a retransmitted FIN
    s.closed = true;
    StreamEvent close;
    close.kind = StreamEvent::Close;
    close.fromClient = side == 0;
    close.reset = reset;
    emit(connection, close);
}

void TcpReassembly::Impl::end(Connection &connection)
{
    for (int side = 0; side < 2; ++side)
        while (skipHole(connection, side)) {}
    connection.sides.reset();
    sink.ended(connection.stream);
}

void TcpReassembly::Impl::add(Segment &segment)
{
    const std::string key = connectionKey(segment.source, segment.target);
    Connection *found = connectionFor(segment, key);
    if (!found)
        return; // not part of a connection, or after its end
    Connection &connection = *found;
    TcpStream &stream = connection.stream;
    const int side = sameEndpoint(segment.source, stream.client) ? 0 : 1;
    const int other = 1 - side;
    stream.lastTime = now;
    ++stream.packets[side];
    std::array<Side, 2> &sides = *connection.sides;
    const bool ack = segment.flags & Tins::TCP::ACK;
    if ((segment.flags & Tins::TCP::SYN) && ack && side == 1) {
        stream.synAckSeen = true;
        sides[1].tracker.sequence_number(segment.seq + 1);
        sides[1].seqKnown = true;
    }
    // The other side has what the capture lacks: its hole is for good.
    if (ack && !sides[other].tracker.buffered_payload().empty() &&
        after(segment.ack, sides[other].tracker.buffered_payload().begin()->first))
        skipHole(connection, other);
    if (!segment.payload.empty() && !(segment.flags & Tins::TCP::SYN)) {
        if (!sides[side].seqKnown) {
            sides[side].tracker.sequence_number(segment.seq);
            sides[side].seqKnown = true;
        }
        sides[side].tracker.process_payload(segment.seq, std::move(segment.payload));
        deliver(connection, side);
        if (sides[side].tracker.total_buffered_bytes() > kMaxOutOfOrderBytes)
            skipHole(connection, side);
    }
    if (segment.flags & Tins::TCP::RST) {
        stream.refused = side == 1 && stream.synSeen && !stream.synAckSeen;
        closeSide(connection, side, true);
        end(connection);
    } else if (segment.flags & Tins::TCP::FIN) {
        closeSide(connection, side, false);
        if (sides[other].closed)
            end(connection);
    }
}

TcpReassembly::TcpReassembly(StreamSink *sink) : d(new Impl(sink)) {}
TcpReassembly::~TcpReassembly() = default;

bool TcpReassembly::add(IpVersion version, const uint8_t *bytes, std::size_t length, double time)
{
    d->now = time;
    Segment segment;
    try {
        if (version == IpVersion::None || !parse(version, bytes, length, &segment))
            return false;
    } catch (const std::exception &) {
        return false;
    }
    d->add(segment);
    return true;
}

void TcpReassembly::finish()
{
    std::vector<Connection *> open;
    for (auto &entry : d->connections)
        if (entry.second.sides)
            open.push_back(&entry.second);
    std::sort(open.begin(), open.end(), [](const Connection *a, const Connection *b) {
        return a->stream.number < b->stream.number;
    });
    for (Connection *connection : open)
        d->end(*connection);
}

std::size_t TcpReassembly::streams() const { return d->begun; }

} // namespace capture

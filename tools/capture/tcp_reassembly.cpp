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
#include <deque>
#include <functional>
#include <set>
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
    uint32_t finSeq = 0; // where its FIN stands, once closed by one
    bool finSeen = false;
};

struct Connection {
    std::string key;
    TcpStream stream;
    uint32_t synSeq = 0; // the client's SYN, which a retransmission repeats
    double synTime = 0;
    std::array<Side, 2> sides;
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
    std::map<std::string, Connection> connections; // the open ones, by endpoints
    // The keys of those ended lately (hashed: small), the oldest first.
    std::set<std::size_t> ended;
    std::deque<std::size_t> endedInOrder;
    // Connections that may never end in the capture, the oldest first:
    // closed by one side only (a host's own recording has no packet of the
    // device's after the host's close) or a SYN not yet answered.
    std::deque<std::pair<std::string, std::size_t>> stale; // key, stream number
    std::size_t begun = 0;
    double now = 0;

    void add(Segment &segment);
    Connection *connectionFor(const Segment &segment, const std::string &key);
    Connection &begin(const std::string &key, const Segment &segment, bool syn);
    void end(Connection &connection);
    void deliver(Connection &connection, int side);
    bool skipHole(Connection &connection, int side);
    void gap(Connection &connection, int side, uint32_t upTo);
    void acknowledged(Connection &connection, int side, uint32_t ack);
    void handshake(Connection &connection, const Segment &segment, int side);
    void closeSide(Connection &connection, int side, bool reset, uint32_t endSeq);
    void mayStaleOut(const Connection &connection);
    void emit(const Connection &connection, StreamEvent event)
    {
        event.time = now;
        sink.event(connection.stream, event);
    }
};

Connection &TcpReassembly::Impl::begin(const std::string &key, const Segment &segment, bool syn)
{
    const auto found = connections.find(key);
    if (found != connections.end())
        end(found->second); // its port was reused without a close
    const std::size_t hashed = std::hash<std::string>()(key);
    if (ended.erase(hashed))
        endedInOrder.erase(std::find(endedInOrder.begin(), endedInOrder.end(), hashed));
    Connection &connection = connections[key];
    connection.key = key;
    TcpStream &stream = connection.stream;
    stream.number = ++begun;
    stream.client = segment.source;
    stream.server = segment.target;
    stream.synSeen = syn;
    stream.firstTime = stream.lastTime = now;
    if (syn) {
        mayStaleOut(connection);
        connection.synSeq = segment.seq;
        connection.synTime = now;
        connection.sides[0].tracker.sequence_number(segment.seq + 1);
        connection.sides[0].seqKnown = true;
    }
    sink.opened(stream);
    return connection;
}

Connection *TcpReassembly::Impl::connectionFor(const Segment &segment, const std::string &key)
{
    const bool syn = (segment.flags & Tins::TCP::SYN) && !(segment.flags & Tins::TCP::ACK);
    const auto found = connections.find(key);
    if (syn) {
        const bool repeated = found != connections.end() && found->second.stream.synSeen &&
                              sameEndpoint(found->second.stream.client, segment.source) &&
                              found->second.synSeq == segment.seq;
        if (repeated)
            return &found->second;
        return &begin(key, segment, true);
    }
    if (found != connections.end())
        return &found->second;
    // A connection already open when the capture began shows by its data;
    // one ended lately only by stragglers.
    return segment.payload.empty() || ended.count(std::hash<std::string>()(key))
               ? nullptr
               : &begin(key, segment, false);
}

void TcpReassembly::Impl::deliver(Connection &connection, int side)
{
    DataTracker &tracker = connection.sides[side].tracker;
    if (tracker.payload().empty())
        return;
    // Taken out whole: a connection kept open holds no buffer of its last data.
    std::vector<uint8_t> bytes;
    bytes.swap(tracker.payload());
    StreamEvent event;
    event.fromClient = side == 0;
    event.bytes.assign(bytes.begin(), bytes.end());
    connection.stream.bytes[side] += event.bytes.size();
    emit(connection, std::move(event));
}

// Goes on after the hole before the first out-of-order data; false when
// there is none.
bool TcpReassembly::Impl::skipHole(Connection &connection, int side)
{
    DataTracker &tracker = connection.sides[side].tracker;
    if (tracker.buffered_payload().empty())
        return false;
    const uint32_t next = tracker.sequence_number();
    uint32_t first = tracker.buffered_payload().begin()->first;
    for (const auto &entry : tracker.buffered_payload())
        if (entry.first - next < first - next)
            first = entry.first;
    gap(connection, side, first);
    return true;
}

// The bytes up to `upTo` are given up on: a hole, then what follows in order.
void TcpReassembly::Impl::gap(Connection &connection, int side, uint32_t upTo)
{
    DataTracker &tracker = connection.sides[side].tracker;
    StreamEvent hole;
    hole.kind = StreamEvent::Gap;
    hole.fromClient = side == 0;
    hole.offset = connection.stream.bytes[side];
    hole.missing = upTo - tracker.sequence_number();
    emit(connection, hole);
    tracker.sequence_number(upTo);
    tracker.process_payload(upTo, {}); // hands on what now follows in order
    deliver(connection, side);
}

// `side`'s peer has its bytes up to `ack`: those the capture lacks are a
// hole in the capture. (A FIN takes a sequence number, which is no byte.)
void TcpReassembly::Impl::acknowledged(Connection &connection, int side, uint32_t ack)
{
    Side &s = connection.sides[side];
    if (!s.seqKnown)
        return;
    if (s.finSeen && after(ack, s.finSeq))
        ack = s.finSeq;
    while (after(ack, s.tracker.sequence_number())) {
        const uint32_t next = s.tracker.sequence_number();
        uint32_t upTo = ack;
        for (const auto &entry : s.tracker.buffered_payload())
            if (entry.first - next < upTo - next)
                upTo = entry.first;
        if (upTo == next)
            break; // nothing of it is missing
        gap(connection, side, upTo);
    }
}

void TcpReassembly::Impl::handshake(Connection &connection, const Segment &segment, int side)
{
    TcpStream &stream = connection.stream;
    std::array<Side, 2> &sides = connection.sides;
    if ((segment.flags & Tins::TCP::SYN) && (segment.flags & Tins::TCP::ACK) && side == 1) {
        if (stream.synSeen && !stream.synAckSeen)
            stream.roundTrip = now - connection.synTime;
        stream.synAckSeen = true;
        sides[1].tracker.sequence_number(segment.seq + 1);
        sides[1].seqKnown = true;
    }
}

// Past kStaleConnections of them, the oldest such connection that is
// still half closed or unanswered ends (its remains come as stragglers).
void TcpReassembly::Impl::mayStaleOut(const Connection &connection)
{
    stale.emplace_back(connection.key, connection.stream.number);
    if (stale.size() <= kStaleConnections)
        return;
    const auto oldest = stale.front();
    stale.pop_front();
    const auto found = connections.find(oldest.first);
    if (found == connections.end() || found->second.stream.number != oldest.second)
        return;
    Connection &old = found->second;
    if (&old == &connection)
        return; // being read: not to end under the reader's feet
    const bool halfClosed = old.sides[0].closed || old.sides[1].closed;
    const bool unanswered = old.stream.synSeen && !old.stream.synAckSeen;
    if (halfClosed || unanswered)
        end(old);
}

// `endSeq`: where the segment's data ends, where a FIN takes its number.
void TcpReassembly::Impl::closeSide(Connection &connection, int side, bool reset, uint32_t endSeq)
{
    Side &s = connection.sides[side];
    if (!reset && !s.finSeen) {
        s.finSeen = true;
        s.finSeq = endSeq;
    }
    if (s.closed)
        return; // a retransmitted FIN
    s.closed = true;
    if (!reset)
        mayStaleOut(connection);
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
    sink.ended(connection.stream);
    if (endedInOrder.size() >= kRecentlyEnded) {
        ended.erase(endedInOrder.front());
        endedInOrder.pop_front();
    }
    const std::size_t hashed = std::hash<std::string>()(connection.key);
    if (ended.insert(hashed).second)
        endedInOrder.push_back(hashed);
    connections.erase(connection.key); // `connection` with it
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
    std::array<Side, 2> &sides = connection.sides;
    const uint32_t endSeq = segment.seq + static_cast<uint32_t>(segment.payload.size());
    handshake(connection, segment, side);
    // A reset's acknowledgement number need not mean anything.
    if ((segment.flags & Tins::TCP::ACK) && !(segment.flags & Tins::TCP::RST))
        acknowledged(connection, other, segment.ack);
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
        closeSide(connection, side, true, endSeq);
        end(connection);
    } else if (segment.flags & Tins::TCP::FIN) {
        closeSide(connection, side, false, endSeq);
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
        open.push_back(&entry.second);
    std::sort(open.begin(), open.end(), [](const Connection *a, const Connection *b) {
        return a->stream.number < b->stream.number;
    });
    for (Connection *connection : open) {
        connection->stream.endedWithCapture = true;
        d->end(*connection);
    }
}

std::size_t TcpReassembly::streams() const { return d->begun; }

} // namespace capture

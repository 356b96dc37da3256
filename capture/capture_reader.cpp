// Packets come from libpcap; the IP packet inside each frame goes to
// libtins' stream follower, which reassembles both sides of each TCP
// connection. The follower does not report the handshake or the closes,
// so the flags of each segment are read here too.
#include "capture/capture_reader.h"

#include "capture/link_layer_p.h"

#include <pcap/pcap.h>
#include <tins/exceptions.h>
#include <tins/ip.h>
#include <tins/ipv6.h>
#include <tins/packet.h>
#include <tins/tcp.h>
#include <tins/tcp_ip/stream_follower.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

namespace capture {

namespace {

using Tins::TCPIP::Stream;
using Tins::TCPIP::StreamFollower;

// Turns a capture into per-connection records of data and closes. Each packet is cut down to its
// IP part and passed to a reassembler, which feeds the stream follower and then reads the
// segment's TCP flags itself. The follower's callbacks run inside that feeding step and take their
// time from a shared clock set just before it. Records are addressed by index, and times are
// seconds since the first packet. After the last packet, a final pass looks for data still stuck
// behind a gap.
std::string endpointKey(const Endpoint &endpoint)
{
    return endpoint.address + "|" + std::to_string(endpoint.port);
}

// The same for both directions of a connection.
std::string connectionKey(const Endpoint &a, const Endpoint &b)
{
    const std::string ka = endpointKey(a), kb = endpointKey(b);
    // Text order is enough, as it only has to be consistent: ports 4001 and 20000 on one address
    // put 20000 first, whichever side sent.
    return ka < kb ? ka + "/" + kb : kb + "/" + ka;
}

Endpoint clientOf(const Stream &stream)
{
    return {stream.is_v6() ? stream.client_addr_v6().to_string()
                           : stream.client_addr_v4().to_string(),
            stream.client_port()};
}

Endpoint serverOf(const Stream &stream)
{
    return {stream.is_v6() ? stream.server_addr_v6().to_string()
                           : stream.server_addr_v4().to_string(),
            stream.server_port()};
}

// Borrows the contents, which must outlive it. Callbacks capture this object, and streams are
// known by their index because a growing vector moves its records.
class Reassembly {
public:
    explicit Reassembly(CaptureContents *contents) : contents(*contents)
    {
        // A connection already running when the capture began is followed too; its record then has
        // synSeen false.
        follower.follow_partial_streams(true);
        follower.new_stream_callback([this](Stream &stream) { opened(stream); });
        // Called when the follower gives up on a stream; ordinary closes arrive through the closed
        // callback set in opened(). Both lead to ended().
        follower.stream_termination_callback(
            [this](Stream &stream, StreamFollower::TerminationReason) { ended(stream); });
    }

    void add(IpVersion version, const uint8_t *bytes, std::size_t length, double time)
    {
        // Set before the follower runs, since opened() and data() stamp their records with it.
        now = time;
        std::unique_ptr<Tins::PDU> pdu;
        try {
            if (version == IpVersion::V4)
                pdu.reset(new Tins::IP(bytes, static_cast<uint32_t>(length)));
            else
                pdu.reset(new Tins::IPv6(bytes, static_cast<uint32_t>(length)));
        } catch (const std::exception &) {
            ++contents.unreadablePackets;
            return;
        }
        const Tins::TCP *tcp = pdu->find_pdu<Tins::TCP>();
        // Other IP traffic is skipped without counting as unreadable.
        if (!tcp)
            return;
        Endpoint source, target;
        if (version == IpVersion::V4) {
            const Tins::IP &ip = static_cast<const Tins::IP &>(*pdu);
            source.address = ip.src_addr().to_string();
            target.address = ip.dst_addr().to_string();
        } else {
            const Tins::IPv6 &ip = static_cast<const Tins::IPv6 &>(*pdu);
            source.address = ip.src_addr().to_string();
            target.address = ip.dst_addr().to_string();
        }
        source.port = tcp->sport();
        target.port = tcp->dport();
        const uint8_t flags = tcp->flags();

        // No timestamps for the follower: it would end streams that stay
        // quiet for minutes, as a range finder between sessions may.
        Tins::Packet packet(pdu.release(), Tins::Timestamp(), Tins::Packet::own_pdu());
        try {
            follower.process_packet(packet);
        } catch (const std::exception &) {
            ++contents.unreadablePackets;
        }
        // Must follow process_packet: a SYN's record is created in there by opened(), and data
        // carried by a FIN segment has to be listed before the close.
        noteFlags(source, target, flags);
    }

    // Streams the follower still holds: data after a gap is still waiting.
    void finish()
    {
        for (auto &entry : live)
            checkGap(*entry.second, entry.first);
        live.clear();
    }

private:
    void opened(Stream &stream)
    {
        const std::size_t index = contents.streams.size();
        TcpStream record;
        record.client = clientOf(stream);
        record.server = serverOf(stream);
        record.firstTime = record.lastTime = now;
        contents.streams.push_back(record);
        // Replaces an earlier connection between the same endpoints, so later flags go to the
        // newest record.
        current[connectionKey(record.client, record.server)] = index;
        live[index] = &stream;
        stream.client_data_callback(
            [this, index](Stream &s) { data(index, StreamEvent::ClientData, s.client_payload()); });
        stream.server_data_callback(
            [this, index](Stream &s) { data(index, StreamEvent::ServerData, s.server_payload()); });
        stream.stream_closed_callback([this](Stream &s) { ended(s); });
    }

    void data(std::size_t index, StreamEvent::Kind kind, const Stream::payload_type &payload)
    {
        StreamEvent event;
        event.kind = kind;
        event.time = now;
        event.bytes.assign(payload.begin(), payload.end());
        contents.streams[index].events.push_back(std::move(event));
        // The comparison picks the slot, 0 for client and 1 for server. Map entries start at zero,
        // so a first server payload of 2403 bytes makes slot 1 2403.
        delivered[index][kind == StreamEvent::ServerData] += payload.size();
        lastData[index][kind == StreamEvent::ServerData] = now;
    }

    // Finds the stream by address, as the callback brings no index. The entry must go because the
    // follower owns the stream and the pointer would dangle; a stream already removed is ignored.
    void ended(Stream &stream)
    {
        for (auto it = live.begin(); it != live.end(); ++it) {
            if (it->second == &stream) {
                checkGap(stream, it->first);
                live.erase(it);
                return;
            }
        }
    }

    // Payload still buffered in a flow arrived out of order and waits for missing bytes, so its
    // presence means a gap. Only the first gap of a record is kept.
    void checkGap(const Stream &stream, std::size_t index)
    {
        TcpStream &record = contents.streams[index];
        const bool client = !stream.client_flow().buffered_payload().empty();
        const bool server = !stream.server_flow().buffered_payload().empty();
        if (record.gap.found || (!client && !server))
            return;
        record.gap.found = true;
        // The device's side matters most for a replay: named first.
        record.gap.serverSide = server;
        // The bytes delivered so far give the position of the first missing one: after 1000
        // delivered, a waiting segment that starts at 1200 gives offset 1000. With nothing
        // delivered, offset and time are both 0.
        record.gap.offset = delivered[index][server];
        record.gap.time = lastData[index][server];
    }

    // Adds what the follower does not report: handshake steps, refusal, closes and the time of the
    // last segment. Segments of connections without a record are ignored.
    void noteFlags(const Endpoint &source, const Endpoint &target, uint8_t flags)
    {
        const auto found = current.find(connectionKey(source, target));
        if (found == current.end())
            return;
        TcpStream &record = contents.streams[found->second];
        record.lastTime = now;
        const bool fromClient = endpointKey(source) == endpointKey(record.client);
        const bool syn = flags & Tins::TCP::SYN, ack = flags & Tins::TCP::ACK;
        const bool rst = flags & Tins::TCP::RST, fin = flags & Tins::TCP::FIN;
        if (syn && !ack && fromClient)
            record.synSeen = true;
        if (syn && ack && !fromClient)
            record.synAckSeen = true;
        // A reset from the server counts as a refusal only between the client's SYN and a SYN+ACK;
        // a connection joined midway has no SYN and never qualifies.
        if (rst && !fromClient && record.synSeen && !record.synAckSeen)
            record.refused = true;
        if (!rst && !fin)
            return;
        const StreamEvent::Kind kind =
            fromClient ? StreamEvent::ClientClose : StreamEvent::ServerClose;
        for (const StreamEvent &event : record.events)
            if (event.kind == kind)
                return; // a retransmitted FIN, or a RST after it
        StreamEvent event;
        event.kind = kind;
        event.time = now;
        // The first closing segment of a side decides: a FIN followed by a RST stays a close
        // without reset.
        event.reset = rst;
        record.events.push_back(event);
    }

    CaptureContents &contents;
    StreamFollower follower;
    double now = 0;
    // Entries stay after a stream ends, so a late ACK or repeated FIN still reaches its record.
    std::map<std::string, std::size_t> current;                  // connection -> its latest stream
    std::map<std::size_t, const Stream *> live;                  // streams the follower holds
    std::map<std::size_t, std::array<std::size_t, 2>> delivered; // bytes per side (client, server)
    std::map<std::size_t, std::array<double, 2>> lastData;       // when each side's last came
};

// For example, 2 s and 500000 us give 2.5.
double secondsOf(const timeval &time)
{
    return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6;
}

} // namespace

// Takes over the file and closes it on every path. A false return leaves contents untouched, as
// they are reset only once the link type is accepted.
bool readCapture(std::FILE *file, CaptureContents *contents, std::string *error)
{
    char message[PCAP_ERRBUF_SIZE] = "";
    // Microseconds are requested whatever the file stores, which is what secondsOf() divides by.
    pcap_t *pcap =
        pcap_fopen_offline_with_tstamp_precision(file, PCAP_TSTAMP_PRECISION_MICRO, message);
    if (!pcap) {
        std::fclose(file);
        *error = std::string("not a capture libpcap can read: ") + message;
        return false;
    }
    // pcap_close also closes the file, so it must not be closed again below.
    const std::unique_ptr<pcap_t, void (*)(pcap_t *)> closer(pcap, pcap_close);
    const int linkType = pcap_datalink(pcap);
    if (!isSupportedLinkType(linkType)) {
        const char *name = pcap_datalink_val_to_name(linkType);
        *error = "link type " + std::string(name ? name : std::to_string(linkType)) +
                 " is not read (Ethernet, Linux cooked capture v1 and v2, raw IP are)";
        return false;
    }

    *contents = CaptureContents();
    Reassembly reassembly(contents);
    bool haveStart = false;
    double start = 0;
    for (;;) {
        pcap_pkthdr *header = nullptr;
        const u_char *frame = nullptr;
        const int rc = pcap_next_ex(pcap, &header, &frame);
        // For a saved file this code means the end was reached.
        if (rc == PCAP_ERROR_BREAK)
            break;
        // A damaged or cut-off file is no failure: the packets read so far are kept and the reason
        // goes into truncation.
        if (rc != 1) {
            contents->truncation = pcap_geterr(pcap);
            break;
        }
        ++contents->packets;
        const double time = secondsOf(header->ts);
        // The first packet sets time zero even if it turns out to hold no IP.
        if (!haveStart) {
            start = time;
            haveStart = true;
        }
        // caplen is the number of bytes actually stored, which a snapshot limit can make smaller
        // than the packet's length on the wire.
        const IpPacket ip = ipPacketOf(linkType, frame, header->caplen);
        if (ip.version == IpVersion::None) {
            ++contents->unreadablePackets;
            continue;
        }
        reassembly.add(ip.version, ip.bytes, ip.length, time - start);
    }
    // Also runs after a truncated read, while the follower still holds its streams.
    reassembly.finish();
    return true;
}

bool readCapture(const std::string &path, CaptureContents *contents, std::string *error)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // The other overload owns the file from here, so neither outcome closes it; its message only
    // gains the path.
    if (!readCapture(file, contents, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

} // namespace capture

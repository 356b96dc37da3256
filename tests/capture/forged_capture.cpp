// SPDX-License-Identifier: MIT
#include "forged_capture.h"

#include <pcap/pcap.h>
#include <tins/ip.h>
#include <tins/ipv6.h>
#include <tins/rawpdu.h>
#include <tins/tcp.h>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

// Builds synthetic TCP traffic packet by packet, writes it out as capture files and reads captures
// back into plain data. A connection's methods append serialized IP packets to one vector,
// advancing two running sequence numbers, so their call order decides what the packets say. The
// pcap and pcapng writers put link-layer framing before each packet, either through libpcap or
// through a byte buffer with selectable byte order. Collecting runs a capture through a session
// finder whose callbacks fill a list by index, which is sorted only at the end.
ForgedConnection::ForgedConnection(const std::string &host, uint16_t hostPort,
                                   const std::string &device, uint16_t devicePort, uint32_t hostSeq)
    : host(host), device(device), hostPort(hostPort), devicePort(devicePort), hostSeq(hostSeq)
{
}

// Uses the sequence numbers as they stand and never advances them; each caller does that
// afterwards, by one for a SYN or FIN and by the payload size for data.
void ForgedConnection::add(bool fromHost, double time, uint8_t flags, const std::string &payload)
{
    // libtins takes the destination before the source, for ports here and for addresses below.
    Tins::TCP tcp(fromHost ? devicePort : hostPort, fromHost ? hostPort : devicePort);
    tcp.flags(flags);
    tcp.seq(fromHost ? hostSeq : deviceSeq);
    // The opening SYN has nothing to acknowledge, so its acknowledgement field stays unset.
    if (flags & Tins::TCP::ACK)
        tcp.ack_seq(fromHost ? deviceSeq : hostSeq);
    if (!payload.empty())
        tcp /= Tins::RawPDU(payload);
    const std::string &source = fromHost ? host : device;
    const std::string &target = fromHost ? device : host;
    ForgedPacket packet;
    packet.time = time;
    // Only an IPv6 address contains a colon. The source alone picks the family, so both ends must
    // be of the same one.
    if (source.find(':') != std::string::npos) {
        Tins::IPv6 ip = Tins::IPv6(target, source) / tcp;
        packet.ip = ip.serialize();
    } else {
        Tins::IP ip = Tins::IP(target, source) / tcp;
        packet.ip = ip.serialize();
    }
    packets.push_back(packet);
}

void ForgedConnection::connect(double time, double roundTrip)
{
    add(true, time, Tins::TCP::SYN);
    // A SYN takes up one sequence number. With the defaults the SYN has 1000, the SYN-ACK has
    // 900000 and acknowledges 1001, and the last ACK has 1001 and acknowledges 900001.
    ++hostSeq;
    add(false, time + roundTrip, Tins::TCP::SYN | Tins::TCP::ACK);
    ++deviceSeq;
    add(true, time + roundTrip, Tins::TCP::ACK);
}

void ForgedConnection::refuse(double time)
{
    add(true, time, Tins::TCP::SYN);
    ++hostSeq;
    // The device never opened a sequence of its own, so its reset carries zero while acknowledging
    // the SYN. The zero stays for whatever is added later.
    deviceSeq = 0;
    add(false, time, Tins::TCP::RST | Tins::TCP::ACK);
}

void ForgedConnection::attempt(double time)
{
    add(true, time, Tins::TCP::SYN);
    // A second attempt on the same object therefore has a new sequence number and is no
    // retransmission of the first.
    ++hostSeq;
}

void ForgedConnection::hostSends(double time, const std::string &bytes, std::size_t segment)
{
    // 3000 bytes at 1460 give pieces of 1460, 1460 and 80; empty input adds no packet. The segment
    // size must be above zero for the loop to advance.
    for (std::size_t at = 0; at < bytes.size(); at += segment) {
        const std::string piece = bytes.substr(at, segment);
        add(true, time, Tins::TCP::PSH | Tins::TCP::ACK, piece);
        hostSeq += static_cast<uint32_t>(piece.size());
    }
}

void ForgedConnection::deviceSends(double time, const std::string &bytes, std::size_t segment)
{
    for (std::size_t at = 0; at < bytes.size(); at += segment) {
        const std::string piece = bytes.substr(at, segment);
        add(false, time, Tins::TCP::PSH | Tins::TCP::ACK, piece);
        deviceSeq += static_cast<uint32_t>(piece.size());
    }
}

void ForgedConnection::hostCloses(double time)
{
    add(true, time, Tins::TCP::FIN | Tins::TCP::ACK);
    // Counted before the device answers, so that its FIN also acknowledges the host's.
    ++hostSeq;
    add(false, time, Tins::TCP::FIN | Tins::TCP::ACK);
    ++deviceSeq;
    add(true, time, Tins::TCP::ACK);
}

void ForgedConnection::deviceCloses(double time)
{
    add(false, time, Tins::TCP::FIN | Tins::TCP::ACK);
    ++deviceSeq;
}

std::vector<ForgedPacket> withoutPacketsFrom(const std::vector<ForgedPacket> &packets,
                                             const std::vector<uint8_t> &address)
{
    std::vector<ForgedPacket> kept;
    // The source address starts at byte 12 of an IPv4 header, so each packet must reach at least
    // to the end of the compared address.
    for (const ForgedPacket &packet : packets)
        if (!std::equal(address.begin(), address.end(), packet.ip.begin() + 12))
            kept.push_back(packet);
    return kept;
}

namespace {

std::vector<uint8_t> framing(int linkType, bool ipv6)
{
    const uint8_t typeHigh = ipv6 ? 0x86 : 0x08, typeLow = ipv6 ? 0xDD : 0x00;
    switch (linkType) {
    case DLT_EN10MB: // destination, source, EtherType
        return {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 6, typeHigh, typeLow};
    case DLT_LINUX_SLL: // packet type, ARPHRD, address length, address (8), protocol
        return {0, 0, 0, 1, 0, 6, 0, 1, 2, 3, 4, 5, 0, 0, typeHigh, typeLow};
    case DLT_LINUX_SLL2: // protocol, reserved, interface, ARPHRD, packet type, length, address (8)
        return {typeHigh, typeLow, 0, 0, 0, 0, 0, 1, 0, 1, 0, 6, 0, 1, 2, 3, 4, 5, 0, 0};
    // Other link types get no framing, so the frame starts with the IP header itself.
    default: return {};
    }
}

} // namespace

bool writeCapture(const std::string &path, int linkType, const std::vector<ForgedPacket> &packets,
                  int snapLength)
{
    // This handle captures nothing; it only supplies the link type and snap length for the file
    // header.
    pcap_t *dead = pcap_open_dead(linkType, snapLength);
    if (!dead)
        return false;
    pcap_dumper_t *dumper = pcap_dump_open(dead, path.c_str());
    if (!dumper) {
        pcap_close(dead);
        return false;
    }
    for (const ForgedPacket &packet : packets) {
        std::vector<uint8_t> frame =
            framing(linkType, !packet.ip.empty() && packet.ip[0] >> 4 == 6);
        frame.insert(frame.end(), packet.ip.begin(), packet.ip.end());
        pcap_pkthdr header;
        // Rounding down keeps the microseconds from going negative: a time of -0.25 becomes second
        // -1 plus 750000.
        header.ts.tv_sec = static_cast<long>(std::floor(packet.time)) + 1700000000;
        header.ts.tv_usec = static_cast<long>((packet.time - std::floor(packet.time)) * 1e6);
        header.len = static_cast<bpf_u_int32>(frame.size());
        // The full length stays on record while only the cut part is stored: a 1514-byte frame at
        // snap length 96 has len 1514 and caplen 96.
        header.caplen = std::min(header.len, static_cast<bpf_u_int32>(snapLength));
        pcap_dump(reinterpret_cast<u_char *>(dumper), &header, frame.data());
    }
    pcap_dump_close(dumper);
    pcap_close(dead);
    return true;
}

namespace {

// A file's bytes, each value in the byte order asked for.
struct Bytes {
    bool bigEndian = false;
    std::string data;

    void put(uint64_t value, int size)
    {
        // Big-endian order starts with the highest byte: 0x1A2B in two bytes gives 1A 2B,
        // otherwise 2B 1A. Bits beyond the given size are dropped.
        for (int i = 0; i < size; ++i) {
            const int shift = 8 * (bigEndian ? size - 1 - i : i);
            data += static_cast<char>(value >> shift & 0xFF);
        }
    }
    void raw(const std::vector<uint8_t> &bytes) { data.append(bytes.begin(), bytes.end()); }
    // Rounds up to a multiple of four, so 5 bytes become 8 and 8 stay 8.
    void pad() { data.resize((data.size() + 3) / 4 * 4, '\0'); }
};

std::vector<uint8_t> frameOf(int linkType, const ForgedPacket &packet)
{
    std::vector<uint8_t> frame = framing(linkType, !packet.ip.empty() && packet.ip[0] >> 4 == 6);
    frame.insert(frame.end(), packet.ip.begin(), packet.ip.end());
    return frame;
}

// The file's number of a link type (libpcap's differ for raw IP).
int fileLinkType(int linkType) { return linkType == DLT_RAW ? 101 : linkType; }

bool writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream file(path, std::ios::binary);
    file << bytes;
    return static_cast<bool>(file);
}

// A block: its type, its length, `body` (padded) and the length again.
void block(Bytes *file, uint32_t type, const Bytes &body)
{
    const std::size_t padded = (body.data.size() + 3) / 4 * 4;
    file->put(type, 4);
    // The 12 covers the type and both length fields. A 5-byte body is padded to 8 and gives a
    // total of 20.
    file->put(padded + 12, 4);
    file->data += body.data;
    file->data.resize(file->data.size() + padded - body.data.size(), '\0');
    file->put(padded + 12, 4);
}

void sectionWithInterfaces(Bytes *file, const FileLayout &layout)
{
    Bytes section{layout.bigEndian, {}};
    // Readers learn the section's byte order from this value, so it must go through put like the
    // other fields.
    section.put(0x1A2B3C4D, 4);
    section.put(1, 2);
    section.put(0, 2);
    // All bits set means that the section's length is not given.
    section.put(UINT64_MAX, 8);
    block(file, 0x0A0D0D0A, section);
    for (int linkType : layout.interfaces) {
        Bytes interface {
            layout.bigEndian, {}
        };
        interface.put(static_cast<uint64_t>(fileLinkType(linkType)), 2);
        interface.put(0, 2);
        interface.put(262144, 4);
        // Without this option pcapng timestamps count microseconds, which is what ticksOf then
        // returns.
        if (layout.nanoseconds) {
            interface.put(9, 2); // if_tsresol
            interface.put(1, 2);
            interface.put(9, 1);
            interface.pad();
        }
        interface.put(0, 4); // the end of the options
        block(file, 1, interface);
    }
}

uint64_t ticksOf(double time, bool nanoseconds)
{
    // Time 1.5 gives 1700000001500000 microseconds. A double of this size moves in steps of about
    // 0.24 microseconds, so nanosecond ticks hold no finer detail.
    return static_cast<uint64_t>(std::llround((time + 1700000000.0) * (nanoseconds ? 1e9 : 1e6)));
}

} // namespace

bool writePcap(const std::string &path, int linkType, const std::vector<ForgedPacket> &packets,
               const FileLayout &layout)
{
    Bytes file{layout.bigEndian, {}};
    // The magic number shows both the byte order and whether the fractions are nanoseconds.
    file.put(layout.nanoseconds ? 0xA1B23C4D : 0xA1B2C3D4, 4);
    file.put(2, 2);
    file.put(4, 2);
    file.put(0, 8);
    file.put(262144, 4);
    file.put(static_cast<uint64_t>(fileLinkType(linkType)), 4);
    const double perSecond = layout.nanoseconds ? 1e9 : 1e6;
    for (const ForgedPacket &packet : packets) {
        const std::vector<uint8_t> frame = frameOf(linkType, packet);
        const uint64_t ticks = ticksOf(packet.time, layout.nanoseconds);
        // Whole seconds, then the rest: 1700000001500000 splits into 1700000001 and 500000.
        file.put(ticks / static_cast<uint64_t>(perSecond), 4);
        file.put(ticks % static_cast<uint64_t>(perSecond), 4);
        file.put(frame.size(), 4);
        file.put(frame.size(), 4);
        file.raw(frame);
    }
    return writeFile(path, file.data);
}

bool writePcapng(const std::string &path, const std::vector<ForgedPacket> &packets,
                 const FileLayout &layout)
{
    Bytes file{layout.bigEndian, {}};
    sectionWithInterfaces(&file, layout);
    for (const ForgedPacket &packet : packets) {
        // The section written above stays, so two packets make three sections, the first without
        // packets.
        if (layout.sectionEach)
            sectionWithInterfaces(&file, layout);
        // An interface number outside the layout's list makes at() throw.
        const std::vector<uint8_t> frame = frameOf(layout.interfaces.at(packet.interface), packet);
        const uint64_t ticks = ticksOf(packet.time, layout.nanoseconds);
        Bytes body{layout.bigEndian, {}};
        body.put(static_cast<uint64_t>(packet.interface), 4);
        // The high half comes first in either byte order, which a single 8-byte put would not give
        // in a little-endian file.
        body.put(ticks >> 32, 4);
        body.put(ticks & 0xFFFFFFFFu, 4);
        body.put(frame.size(), 4);
        body.put(frame.size(), 4);
        body.raw(frame);
        // Options must start on a four-byte boundary: a 54-byte frame makes the body 74 bytes,
        // padded to 76 before the end marker.
        body.pad();
        body.put(0, 4); // the end of the options
        block(&file, 6, body);
    }
    return writeFile(path, file.data);
}

bool gzipFile(const std::string &from, const std::string &to)
{
    std::ifstream in(from, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    gzFile out = gzopen(to.c_str(), "wb");
    if (!out)
        return false;
    const bool written = gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size())) ==
                         static_cast<int>(bytes.size());
    // Closing comes first in the condition so that it also happens after a failed write, and
    // because it can itself report an error.
    return gzclose(out) == Z_OK && written;
}

namespace {

// Fills a vector it does not own, which must outlive it. A session's begun must come before its
// exchange and ended calls, which index without growing the vector.
struct Collector : capture::SessionSink {
    std::vector<CollectedSession> *sessions;
    explicit Collector(std::vector<CollectedSession> *sessions) : sessions(sessions) {}
    void begun(std::size_t index, const capture::DeviceSession &session) override
    {
        // Taking the larger size means that a lower index arriving later never cuts off sessions
        // already stored.
        sessions->resize(std::max(sessions->size(), index + 1));
        (*sessions)[index].summary = session;
    }
    void exchange(std::size_t index, capture::RecordedExchange &&exchange) override
    {
        (*sessions)[index].exchanges.push_back(std::move(exchange));
    }
    void ended(std::size_t index, const capture::DeviceSession &session) override
    {
        (*sessions)[index].summary = session;
    }
};

} // namespace

CollectedCapture collectCapture(const std::string &path, const capture::DeviceChoice &choice)
{
    CollectedCapture collected;
    std::unique_ptr<capture::CaptureFile> file = capture::CaptureFile::open(path, &collected.error);
    if (!file)
        return collected;
    Collector collector(&collected.sessions);
    capture::SessionFinder finder(choice, &collector);
    // A failed read does not return early, so the sessions found up to then are still handed back,
    // with read false.
    collected.read =
        file->read(&finder, nullptr, &collected.error) == capture::CaptureFile::Outcome::Read;
    finder.finish();
    collected.stats = file->stats();
    collected.devices = finder.devicesFound();
    // Sorting has to wait until the finder is done, since the collector finds sessions by their
    // position. Equal stream numbers keep the order of their indexes.
    std::stable_sort(collected.sessions.begin(), collected.sessions.end(),
                     [](const CollectedSession &a, const CollectedSession &b) {
                         return a.summary.streamNumber < b.summary.streamNumber;
                     });
    return collected;
}

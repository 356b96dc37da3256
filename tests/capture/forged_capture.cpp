// SPDX-License-Identifier: MIT
#include "forged_capture.h"

#include <pcap/pcap.h>
#include <tins/ip.h>
#include <tins/ipv6.h>
#include <tins/rawpdu.h>
#include <tins/tcp.h>

#include <algorithm>
#include <cmath>

ForgedConnection::ForgedConnection(const std::string &host, uint16_t hostPort,
                                   const std::string &device, uint16_t devicePort, uint32_t hostSeq)
    : host(host), device(device), hostPort(hostPort), devicePort(devicePort), hostSeq(hostSeq)
{
}

void ForgedConnection::add(bool fromHost, double time, uint8_t flags, const std::string &payload)
{
    Tins::TCP tcp(fromHost ? devicePort : hostPort, fromHost ? hostPort : devicePort);
    tcp.flags(flags);
    tcp.seq(fromHost ? hostSeq : deviceSeq);
    if (flags & Tins::TCP::ACK)
        tcp.ack_seq(fromHost ? deviceSeq : hostSeq);
    if (!payload.empty())
        tcp /= Tins::RawPDU(payload);
    const std::string &source = fromHost ? host : device;
    const std::string &target = fromHost ? device : host;
    ForgedPacket packet;
    packet.time = time;
    if (source.find(':') != std::string::npos) {
        Tins::IPv6 ip = Tins::IPv6(target, source) / tcp;
        packet.ip = ip.serialize();
    } else {
        Tins::IP ip = Tins::IP(target, source) / tcp;
        packet.ip = ip.serialize();
    }
    packets.push_back(packet);
}

void ForgedConnection::connect(double time)
{
    add(true, time, Tins::TCP::SYN);
    ++hostSeq;
    add(false, time, Tins::TCP::SYN | Tins::TCP::ACK);
    ++deviceSeq;
    add(true, time, Tins::TCP::ACK);
}

void ForgedConnection::refuse(double time)
{
    add(true, time, Tins::TCP::SYN);
    ++hostSeq;
    deviceSeq = 0;
    add(false, time, Tins::TCP::RST | Tins::TCP::ACK);
}

void ForgedConnection::attempt(double time)
{
    add(true, time, Tins::TCP::SYN);
    ++hostSeq;
}

void ForgedConnection::hostSends(double time, const std::string &bytes, std::size_t segment)
{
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
    default: return {};
    }
}

} // namespace

bool writeCapture(const std::string &path, int linkType, const std::vector<ForgedPacket> &packets,
                  int snapLength)
{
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
        header.ts.tv_sec = static_cast<long>(std::floor(packet.time)) + 1700000000;
        header.ts.tv_usec = static_cast<long>((packet.time - std::floor(packet.time)) * 1e6);
        header.len = static_cast<bpf_u_int32>(frame.size());
        header.caplen = std::min(header.len, static_cast<bpf_u_int32>(snapLength));
        pcap_dump(reinterpret_cast<u_char *>(dumper), &header, frame.data());
    }
    pcap_dump_close(dumper);
    pcap_close(dead);
    return true;
}

namespace {

struct Collector : capture::SessionSink {
    std::vector<CollectedSession> *sessions;
    explicit Collector(std::vector<CollectedSession> *sessions) : sessions(sessions) {}
    void begun(std::size_t index, const capture::DeviceSession &session) override
    {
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
    collected.read =
        file->read(&finder, nullptr, &collected.error) == capture::CaptureFile::Outcome::Read;
    finder.finish();
    collected.stats = file->stats();
    collected.devices = finder.devicesFound();
    std::stable_sort(collected.sessions.begin(), collected.sessions.end(),
                     [](const CollectedSession &a, const CollectedSession &b) {
                         return a.summary.streamNumber < b.summary.streamNumber;
                     });
    return collected;
}

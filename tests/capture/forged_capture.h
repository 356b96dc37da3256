// SPDX-License-Identifier: MIT
// Captures made to measure for the reader's tests: one TCP connection's
// packets, built segment by segment, that a test may reorder, repeat or
// drop before they are written with the framing of a link type.
#ifndef TALVEN_TESTS_CAPTURE_FORGED_CAPTURE_H
#define TALVEN_TESTS_CAPTURE_FORGED_CAPTURE_H

#include "capture/capture_reader.h"
#include "capture/device_sessions.h"

#include <cstdint>
#include <string>
#include <vector>

struct ForgedPacket {
    double time = 0;         // seconds
    std::vector<uint8_t> ip; // the IP packet
    int interface = 0;       // pcapng: the interface it is on (writePcapng)
};

// The packets whose source is `address` (IPv4) left out.
std::vector<ForgedPacket> withoutPacketsFrom(const std::vector<ForgedPacket> &packets,
                                             const std::vector<uint8_t> &address);

// Host and device of one connection (numeric IPv4 or IPv6), with
// consistent sequence numbers on both sides.
class ForgedConnection {
public:
    ForgedConnection(const std::string &host, uint16_t hostPort, const std::string &device,
                     uint16_t devicePort, uint32_t hostSeq = 1000);

    // SYN, SYN-ACK and ACK, the SYN-ACK `roundTrip` after the SYN.
    void connect(double time, double roundTrip = 0);
    void refuse(double time);  // SYN, RST
    void attempt(double time); // a SYN that gets no answer
    // Data in segments of at most `segment` bytes, all at `time`.
    void hostSends(double time, const std::string &bytes, std::size_t segment = 1460);
    void deviceSends(double time, const std::string &bytes, std::size_t segment = 1460);
    void hostCloses(double time);   // FIN, FIN, ACK
    void deviceCloses(double time); // FIN from the device alone

    std::vector<ForgedPacket> packets;

private:
    void add(bool fromHost, double time, uint8_t flags, const std::string &payload = {});

    std::string host, device;
    uint16_t hostPort, devicePort;
    uint32_t hostSeq, deviceSeq = 900000;
};

// pcap with `linkType` framing (DLT_EN10MB, DLT_LINUX_SLL, DLT_LINUX_SLL2,
// DLT_RAW, or any other, framed as raw IP), each packet cut to
// `snapLength` bytes as a capture with that snap length does.
bool writeCapture(const std::string &path, int linkType, const std::vector<ForgedPacket> &packets,
                  int snapLength = 262144);

// The same written here rather than by libpcap, as other writers do it.
struct FileLayout {
    bool bigEndian = false;
    bool nanoseconds = false; // pcap: the nanosecond magic; pcapng: if_tsresol 9
    // pcapng: the link type of each interface (DLT_ values), a packet on
    // the one its `interface` names; a section header of its own before
    // each packet, with them all again, when sectionEach.
    std::vector<int> interfaces{1};
    bool sectionEach = false;
};
bool writePcap(const std::string &path, int linkType, const std::vector<ForgedPacket> &packets,
               const FileLayout &layout);
bool writePcapng(const std::string &path, const std::vector<ForgedPacket> &packets,
                 const FileLayout &layout = {});
// `from` compressed with gzip into `to`.
bool gzipFile(const std::string &from, const std::string &to);

// A capture read whole, for the tests: every session of the range finder
// with the exchanges handed on for a replay, in the order they began.
struct CollectedSession {
    capture::DeviceSession summary;
    std::vector<capture::RecordedExchange> exchanges;
};

struct CollectedCapture {
    bool read = false; // else `error` says why
    std::string error;
    capture::CaptureStats stats;
    std::vector<CollectedSession> sessions;
    std::vector<capture::Endpoint> devices;
};

CollectedCapture collectCapture(const std::string &path, const capture::DeviceChoice &choice = {});

#endif

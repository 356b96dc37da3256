// The TCP streams of a packet capture (pcap, or pcapng where libpcap reads
// it; Ethernet, Linux cooked v1 and v2, raw IP; IPv4 and IPv6), each side
// reassembled in order, without duplicates, with the time of the packet
// that made each piece of data available.
#ifndef TALVEN_CAPTURE_CAPTURE_READER_H
#define TALVEN_CAPTURE_CAPTURE_READER_H

#include "capture/session_recorder.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace capture {

struct StreamEvent {
    enum Kind { ClientData, ServerData, ClientClose, ServerClose };
    Kind kind = ClientData;
    double time = 0;    // seconds since the capture's first packet
    std::string bytes;  // data events
    bool reset = false; // close events: RST rather than FIN
};

// Data on one side that never arrived, with data after it in the capture.
struct StreamGap {
    bool found = false;
    bool serverSide = false;
    std::size_t offset = 0; // that side's bytes before the gap
    double time = 0;        // when that side's last data before it came
};

// One TCP connection; client is the side that sent the SYN (or, for a
// connection already open when the capture began, the first packet).
struct TcpStream {
    Endpoint client, server;
    bool synSeen = false;
    bool synAckSeen = false;
    bool refused = false; // a SYN answered by RST without a SYN-ACK
    double firstTime = 0, lastTime = 0;
    std::vector<StreamEvent> events; // in capture order
    StreamGap gap;
};

struct CaptureContents {
    std::vector<TcpStream> streams; // in the order their first packet came
    std::size_t packets = 0;
    std::size_t unreadablePackets = 0; // not IP/TCP of a known link type, or malformed
    // Set when the file ends part way through a packet: what libpcap said,
    // and how many whole packets came before.
    std::string truncation;
};

// False, with the reason, when libpcap cannot read `path` as a capture or
// its link type is not one of those above.
bool readCapture(const std::string &path, CaptureContents *contents, std::string *error);

// The same from an open file, which it takes over and closes.
bool readCapture(std::FILE *file, CaptureContents *contents, std::string *error);

} // namespace capture

#endif

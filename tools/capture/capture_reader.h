// SPDX-License-Identifier: MIT
// A packet capture read packet by packet (pcap or pcapng, plain or gzip:
// packet_file_p.h; Ethernet, Linux cooked v1 and v2, raw IP; IPv4 and
// IPv6), its TCP connections handed to a StreamSink as they go
// (tcp_reassembly.h).
#ifndef TALVEN_CAPTURE_CAPTURE_READER_H
#define TALVEN_CAPTURE_CAPTURE_READER_H

#include "capture/tcp_reassembly.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace capture {

struct CaptureStats {
    std::size_t packets = 0;
    std::size_t unreadablePackets = 0; // not IP/TCP, or malformed
    std::size_t cutPackets = 0;        // shorter in the file than on the wire
    int snapLength = 0;                // that of the first packet cut
    // Packets on an interface whose link type is not read (pcapng), and
    // the first such type.
    std::size_t otherLinkPackets = 0;
    int otherLinkType = 0;
    // Packets stamped before the packet before them (a clock set back, or
    // files merged out of order): how many, and the first.
    std::size_t backwards = 0;
    std::size_t firstBackwards = 0;            // its number, from 1
    double backwardsFrom = 0, backwardsTo = 0; // seconds since the first packet
    // Set when the reading stopped before the end of the file (cut off
    // part way through a packet, a damaged record): what and where.
    std::string readError;
    std::size_t streams = 0;
};

// What talven-trace capture writes as the application of its captures
// (pcapng's shb_userappl), which marks them as such.
extern const char kTraceCaptureApplication[];

class CaptureFile {
public:
    // Null, with the reason, when `path` cannot be read as a capture or
    // (pcap) its link type is not one of those above.
    static std::unique_ptr<CaptureFile> open(const std::string &path, std::string *error);
    // The same from an open file, which it takes over and closes.
    static std::unique_ptr<CaptureFile> open(std::FILE *file, std::string *error);
    ~CaptureFile();
    CaptureFile(const CaptureFile &) = delete;
    CaptureFile &operator=(const CaptureFile &) = delete;

    enum class Outcome {
        Read,       // up to the end, or up to where the reading stopped (readError)
        Unreadable, // not even the first packet could be read
        Stopped,    // `stop` became true
    };
    // Reads every packet once, handing the connections to `sink`; `error`
    // says why for Unreadable. `stop`, if given, is looked at as it goes.
    Outcome read(StreamSink *sink, const std::atomic<bool> *stop, std::string *error);
    const CaptureStats &stats() const;
    // Made by talven-trace capture: exchanges of a trace, not traffic seen
    // on the wire.
    bool madeFromTrace() const;

private:
    struct Impl;
    explicit CaptureFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

// "PPP (9)", or the number alone where libpcap has no name for it.
std::string linkTypeName(int linkType);

} // namespace capture

#endif

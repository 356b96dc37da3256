// SPDX-License-Identifier: MIT
// A packet capture read packet by packet (pcap, or pcapng where libpcap
// reads it; Ethernet, Linux cooked v1 and v2, raw IP; IPv4 and IPv6),
// its TCP connections handed to a StreamSink as they go (tcp_reassembly.h).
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
    std::size_t unreadablePackets = 0; // not IP/TCP of a known link type, or malformed
    std::size_t cutPackets = 0;        // shorter in the file than on the wire
    int snapLength = 0;                // the capture's, from its header
    // Set when libpcap stopped before the end of the file (cut off part
    // way through a packet, or a damaged record): what it said.
    std::string readError;
    std::size_t streams = 0;
};

class CaptureFile {
public:
    // Null, with the reason, when libpcap cannot read `path` as a capture
    // or its link type is not one of those above.
    static std::unique_ptr<CaptureFile> open(const std::string &path, std::string *error);
    // The same from an open file, which it takes over and closes.
    static std::unique_ptr<CaptureFile> open(std::FILE *file, std::string *error);
    ~CaptureFile();
    CaptureFile(const CaptureFile &) = delete;
    CaptureFile &operator=(const CaptureFile &) = delete;

    enum class Outcome {
        Read,       // up to the end, or up to where libpcap stopped (readError)
        Unreadable, // libpcap could not read even the first packet
        Stopped,    // `stop` became true
    };
    // Reads every packet once, handing the connections to `sink`; `error`
    // says why for Unreadable. `stop`, if given, is looked at as it goes.
    Outcome read(StreamSink *sink, const std::atomic<bool> *stop, std::string *error);
    const CaptureStats &stats() const;

private:
    struct Impl;
    explicit CaptureFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

} // namespace capture

#endif

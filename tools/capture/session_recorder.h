// SPDX-License-Identifier: MIT
// A packet capture of the host's connections to the range finder, as the
// host saw them: each connect (SYN, SYN-ACK, ACK), refusal (SYN, RST) or
// connect that got no answer (SYN), each piece of data in the direction it
// went, when the host sent or read it, and each close the host saw (FIN or
// RST, its own or the device's), as raw IPv4/IPv6 TCP segments with the
// real endpoints and consistent sequence numbers, starting at numbers that
// do not repeat, so that tshark and Wireshark follow each connection. Every packet is flushed to the file as it is written:
// whatever ends the run, the file is readable up to its last packet.
// A host's session is written as pcap; the exchanges of a trace as pcapng,
// whose section header names talven-trace capture as its application
// (shb_userappl) and says in a comment what the file holds: the replay
// tells such a capture by it, which tcpdump and Wireshark leave aside.
#ifndef TALVEN_CAPTURE_SESSION_RECORDER_H
#define TALVEN_CAPTURE_SESSION_RECORDER_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace capture {

struct Endpoint {
    std::string address; // numeric IPv4 or IPv6
    uint16_t port = 0;
};

enum class RecordingOf {
    HostSession,    // what a host sent and received
    TraceExchanges, // a trace's exchanges, written afterwards
};

class SessionRecorder {
public:
    // Null, with the reason in `error`, when the file cannot be written or
    // this build has no capture support. "-" is standard output.
    static std::unique_ptr<SessionRecorder> create(const std::string &path, std::string *error,
                                                   RecordingOf of = RecordingOf::HostSession);
    // Into a stream the caller opened (a platform::Replacement's), which the
    // recorder takes over and closes; `name` is the file's in messages.
    static std::unique_ptr<SessionRecorder> create(std::FILE *file, const std::string &name,
                                                   std::string *error,
                                                   RecordingOf of = RecordingOf::HostSession);
    ~SessionRecorder();

    SessionRecorder(const SessionRecorder &) = delete;
    SessionRecorder &operator=(const SessionRecorder &) = delete;

    using Time = std::chrono::system_clock::time_point;
    // `started`: when the connect began, the time of its SYN.
    void connected(const Endpoint &host, const Endpoint &device, Time started);
    void refused(const Endpoint &host, const Endpoint &device, Time started);
    void unanswered(const Endpoint &host, const Endpoint &device, Time started);
    void sent(const char *bytes, std::size_t length);     // host to device
    void received(const char *bytes, std::size_t length); // device to host
    void deviceClosed(bool reset);
    void hostClosed(bool reset); // reset: the host's close sent RST (unread data)

    // From now on each packet carries `at` as its time instead of the
    // clock's: for a capture made afterwards from another record of the
    // session, which knows when each piece went.
    void stampAt(std::chrono::system_clock::time_point at);

    // The first write that failed, e.g. "cannot write FILE: No space left
    // on device"; empty while every packet went out. After a failure
    // nothing more is written.
    const std::string &error() const;

private:
    struct Impl;
    explicit SessionRecorder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

// "" where captures are supported; else why not, for --help texts.
const char *captureUnsupportedReason();

} // namespace capture

#endif

// SPDX-License-Identifier: MIT
#include "capture/session_recorder.h"

#include "capture/capture_reader.h"
#include "capture/pcapng_p.h"

#include <pcap/pcap.h>
#include <tins/ip.h>
#include <tins/ipv6.h>
#include <tins/rawpdu.h>
#include <tins/tcp.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <signal.h>
#include <sys/socket.h>
#include <stdio_ext.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace capture {

namespace {

// Room for the IP and TCP headers below IPv4's 65535-byte packet limit.
constexpr std::size_t kMaxSegment = 65000;
// Holds the largest packet and its record header: each flush is one write.
constexpr std::size_t kFileBuffer = 128 * 1024;
constexpr uint16_t kWindow = 65535;
constexpr int kSnapLength = 262144;
constexpr uint16_t kRawLinkType = 101; // LINKTYPE_RAW, as pcapng numbers it

const char kTraceComment[] =
    "The exchanges of a trace of the TALVEN_TCP library, written by talven-trace capture: "
    "not traffic seen on the wire. Its connections are made up; rangefinder-sim --replay "
    "serves its exchanges in order, whatever connections the host opens.";

// Each connection's starting sequence numbers: an odd step, so that no
// two of the first 2^32 connections start alike.
constexpr uint32_t kSequenceStep = 0x9E3779B9u;

// The address the host sends from to reach `device`, as the routing
// table picks it (a UDP socket's connect sends nothing); empty if none.
std::string sourceAddressFor(const std::string &device)
{
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(device.c_str(), "9", &hints, &found) != 0)
        return {};
    std::string address;
    const int fd = ::socket(found->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    char text[INET6_ADDRSTRLEN] = "";
    if (fd >= 0 && ::connect(fd, found->ai_addr, found->ai_addrlen) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) == 0) {
        const void *bytes =
            local.ss_family == AF_INET6
                ? static_cast<const void *>(&reinterpret_cast<sockaddr_in6 *>(&local)->sin6_addr)
                : static_cast<const void *>(&reinterpret_cast<sockaddr_in *>(&local)->sin_addr);
        if (::inet_ntop(local.ss_family, bytes, text, sizeof text))
            address = text;
    }
    if (fd >= 0)
        ::close(fd);
    ::freeaddrinfo(found);
    return address;
}

// A connection as the capture shows it: its endpoints and where each
// side's sequence numbers stand.
struct Connection {
    Endpoint host, device;
    uint32_t hostSeq = 0, deviceSeq = 0;
    bool open = false;
    bool deviceFinished = false; // the host read the device's FIN
};

timeval timevalOf(std::chrono::system_clock::time_point at)
{
    const auto since = std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch());
    timeval time{};
    time.tv_sec = static_cast<time_t>(since.count() / 1000000);
    time.tv_usec = static_cast<suseconds_t>(since.count() % 1000000);
    return time;
}

} // namespace

struct SessionRecorder::Impl {
    using Time = SessionRecorder::Time;
    std::string path;
    pcap_t *dead = nullptr;
    pcap_dumper_t *dumper = nullptr; // pcap; without it, pcapng to `file`
    std::FILE *file = nullptr;
    std::string error;
    Connection connection;
    uint32_t connections = 0;
    long wholeSize = 0;   // the file up to its last whole packet
    bool stamped = false; // packets carry `stamp`, not the clock's time
    timeval stamp{};

    ~Impl()
    {
        if (dumper)
            pcap_dump_close(dumper); // and its file
        else if (file)
            std::fclose(file);
        if (dead)
            pcap_close(dead);
    }

    // What is left of the packet is dropped and what went out of it cut
    // off again, so that the file ends with a whole packet.
    void fail(int errorNumber)
    {
        if (error.empty())
            error = "cannot write " + path + ": " + std::strerror(errorNumber ? errorNumber : EIO);
        __fpurge(file);
        if (::ftruncate(::fileno(file), wholeSize) != 0)
            error += " (the part of a packet written last stays; readers stop before it)";
    }

    // After each packet the file holds it whole, written in one go.
    void flush()
    {
        if (std::fflush(file) != 0 || std::ferror(file)) {
            fail(errno);
            return;
        }
        wholeSize = std::ftell(file);
    }

    void write(const std::vector<uint8_t> &bytes)
    {
        if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
            fail(errno);
    }

    void record(const timeval &at, const std::vector<uint8_t> &wire)
    {
        if (!dumper) {
            const uint64_t micros =
                static_cast<uint64_t>(at.tv_sec) * 1000000u + static_cast<uint64_t>(at.tv_usec);
            write(pcapng::packetBlock(micros, wire.data(), static_cast<uint32_t>(wire.size())));
            return;
        }
        pcap_pkthdr header;
        header.ts = at;
        header.caplen = header.len = static_cast<bpf_u_int32>(wire.size());
        pcap_dump(reinterpret_cast<u_char *>(dumper), &header, wire.data());
    }

    void packet(bool fromHost, uint8_t flags, const char *bytes = nullptr, std::size_t length = 0,
                const timeval *at = nullptr)
    {
        if (!error.empty())
            return;
        const Endpoint &source = fromHost ? connection.host : connection.device;
        const Endpoint &target = fromHost ? connection.device : connection.host;
        Tins::TCP tcp(target.port, source.port);
        tcp.flags(flags);
        tcp.seq(fromHost ? connection.hostSeq : connection.deviceSeq);
        if (flags & Tins::TCP::ACK)
            tcp.ack_seq(fromHost ? connection.deviceSeq : connection.hostSeq);
        tcp.window(kWindow);
        std::vector<uint8_t> wire;
        try {
            if (length > 0)
                tcp /= Tins::RawPDU(reinterpret_cast<const uint8_t *>(bytes),
                                    static_cast<uint32_t>(length));
            if (source.address.find(':') != std::string::npos) {
                Tins::IPv6 ip(Tins::IPv6Address(target.address), Tins::IPv6Address(source.address));
                ip /= tcp;
                wire = ip.serialize();
            } else {
                Tins::IP ip(Tins::IPv4Address(target.address), Tins::IPv4Address(source.address));
                ip /= tcp;
                wire = ip.serialize();
            }
        } catch (const std::exception &e) {
            error = "cannot record a packet from " + source.address + " to " + target.address +
                    ": " + e.what();
            return;
        }
        timeval time{};
        if (at)
            time = *at;
        else if (stamped)
            time = stamp;
        else
            gettimeofday(&time, nullptr);
        record(time, wire);
        if (error.empty())
            flush();
    }

    void data(bool fromHost, const char *bytes, std::size_t length)
    {
        if (!connection.open)
            return;
        uint32_t &seq = fromHost ? connection.hostSeq : connection.deviceSeq;
        while (length > 0) {
            const std::size_t piece = std::min(length, kMaxSegment);
            packet(fromHost, Tins::TCP::PSH | Tins::TCP::ACK, bytes, piece);
            seq += static_cast<uint32_t>(piece);
            bytes += piece;
            length -= piece;
        }
    }

    void begin(const Endpoint &host, const Endpoint &device, Time started)
    {
        if (connection.open)
            hostClosed(false);
        ++connections;
        connection = Connection{host, device, kSequenceStep * connections,
                                kSequenceStep * connections + 0x80000000u};
        const timeval at = timevalOf(started);
        packet(true, Tins::TCP::SYN, nullptr, 0, &at);
        ++connection.hostSeq;
    }

    // Only the host's own close: what the device sent after it, the host
    // never read.
    void hostClosed(bool reset)
    {
        if (!connection.open)
            return;
        packet(true, reset ? Tins::TCP::RST | Tins::TCP::ACK : Tins::TCP::FIN | Tins::TCP::ACK);
        ++connection.hostSeq;
        connection.open = false;
    }
};

SessionRecorder::SessionRecorder(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
SessionRecorder::~SessionRecorder() = default;

std::unique_ptr<SessionRecorder> SessionRecorder::create(const std::string &path,
                                                         std::string *error, RecordingOf of)
{
    // Opened here rather than by libpcap, for the buffering below.
    std::FILE *file =
        path == "-" ? ::fdopen(::dup(STDOUT_FILENO), "wb") : std::fopen(path.c_str(), "wb");
    if (!file) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    return create(file, path, error, of);
}

std::unique_ptr<SessionRecorder> SessionRecorder::create(std::FILE *file, const std::string &name,
                                                         std::string *error, RecordingOf of)
{
    // Past a file size limit a write then fails, and is reported, instead
    // of the signal ending the process with the capture cut mid-packet.
    ::signal(SIGXFSZ, SIG_IGN);
    std::unique_ptr<Impl> impl(new Impl);
    impl->path = name;
    impl->dead =
        pcap_open_dead_with_tstamp_precision(DLT_RAW, kSnapLength, PCAP_TSTAMP_PRECISION_MICRO);
    if (!impl->dead) {
        std::fclose(file);
        *error = "cannot write " + name + ": no capture handle";
        return nullptr;
    }
    // One packet per flush, so that each goes out in a single write: a run
    // killed outright leaves no packet header without its packet.
    std::setvbuf(file, nullptr, _IOFBF, kFileBuffer);
    impl->file = file;
    if (of == RecordingOf::TraceExchanges) {
        impl->write(
            pcapng::fileStart(kTraceCaptureApplication, kTraceComment, kRawLinkType, kSnapLength));
    } else {
        impl->dumper = pcap_dump_fopen(impl->dead, file);
        if (!impl->dumper) { // it closed the file
            impl->file = nullptr;
            *error = "cannot write " + name + ": " + pcap_geterr(impl->dead);
            return nullptr;
        }
    }
    if (impl->error.empty())
        impl->flush();
    if (!impl->error.empty()) {
        *error = impl->error;
        return nullptr;
    }
    return std::unique_ptr<SessionRecorder>(new SessionRecorder(std::move(impl)));
}

void SessionRecorder::connected(const Endpoint &host, const Endpoint &device, Time started)
{
    d->begin(host, device, started);
    d->packet(false, Tins::TCP::SYN | Tins::TCP::ACK);
    ++d->connection.deviceSeq;
    d->packet(true, Tins::TCP::ACK);
    d->connection.open = true;
}

namespace {

// The host's side of a connect that failed, as far as the host knows it.
Endpoint failedFrom(Endpoint from, const Endpoint &device)
{
    if (from.address.empty() || from.address == "0.0.0.0" || from.address == "::")
        from.address = sourceAddressFor(device.address);
    if (from.address.empty())
        from.address = device.address.find(':') != std::string::npos ? "::" : "0.0.0.0";
    return from;
}

} // namespace

void SessionRecorder::refused(const Endpoint &host, const Endpoint &device, Time started)
{
    d->begin(failedFrom(host, device), device, started);
    d->connection.deviceSeq = 0;
    d->packet(false, Tins::TCP::RST | Tins::TCP::ACK);
}

void SessionRecorder::unanswered(const Endpoint &host, const Endpoint &device, Time started)
{
    d->begin(failedFrom(host, device), device, started);
}

void SessionRecorder::sent(const char *bytes, std::size_t length) { d->data(true, bytes, length); }

void SessionRecorder::received(const char *bytes, std::size_t length)
{
    d->data(false, bytes, length);
}

void SessionRecorder::deviceClosed(bool reset)
{
    Connection &c = d->connection;
    if (!c.open || c.deviceFinished)
        return;
    if (reset) {
        d->packet(false, Tins::TCP::RST | Tins::TCP::ACK);
        c.open = false;
        return;
    }
    d->packet(false, Tins::TCP::FIN | Tins::TCP::ACK);
    ++c.deviceSeq;
    c.deviceFinished = true;
}

void SessionRecorder::hostClosed(bool reset) { d->hostClosed(reset); }

void SessionRecorder::stampAt(std::chrono::system_clock::time_point at)
{
    d->stamped = true;
    d->stamp = timevalOf(at);
}

const std::string &SessionRecorder::error() const { return d->error; }

const char *captureUnsupportedReason() { return ""; }

} // namespace capture

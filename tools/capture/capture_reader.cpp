// SPDX-License-Identifier: MIT
// Packets come from libpcap, one at a time; the IP packet inside each
// frame goes to the reassembly.
#include "capture/capture_reader.h"

#include "capture/link_layer_p.h"

#include <pcap/pcap.h>

#include <cerrno>
#include <cstring>

namespace capture {

namespace {

double secondsOf(const timeval &time)
{
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// How often a read looks at its stop flag.
constexpr std::size_t kStopCheckPackets = 1024;

} // namespace

struct CaptureFile::Impl {
    std::unique_ptr<pcap_t, void (*)(pcap_t *)> pcap{nullptr, pcap_close};
    int linkType = 0;
    CaptureStats stats;
};

CaptureFile::CaptureFile(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
CaptureFile::~CaptureFile() = default;

std::unique_ptr<CaptureFile> CaptureFile::open(std::FILE *file, std::string *error)
{
    char message[PCAP_ERRBUF_SIZE] = "";
    pcap_t *pcap =
        pcap_fopen_offline_with_tstamp_precision(file, PCAP_TSTAMP_PRECISION_MICRO, message);
    if (!pcap) {
        std::fclose(file);
        *error = std::string("not a capture libpcap can read: ") + message;
        return nullptr;
    }
    std::unique_ptr<Impl> impl(new Impl);
    impl->pcap.reset(pcap);
    impl->linkType = pcap_datalink(pcap);
    impl->stats.snapLength = pcap_snapshot(pcap);
    if (!isSupportedLinkType(impl->linkType)) {
        const char *name = pcap_datalink_val_to_name(impl->linkType);
        *error = "link type " + std::string(name ? name : std::to_string(impl->linkType)) +
                 " is not read (Ethernet, Linux cooked capture v1 and v2, raw IP are)";
        return nullptr;
    }
    return std::unique_ptr<CaptureFile>(new CaptureFile(std::move(impl)));
}

std::unique_ptr<CaptureFile> CaptureFile::open(const std::string &path, std::string *error)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<CaptureFile> capture = open(file, error);
    if (!capture)
        *error = path + ": " + *error;
    return capture;
}

CaptureFile::Outcome CaptureFile::read(StreamSink *sink, const std::atomic<bool> *stop,
                                       std::string *error)
{
    CaptureStats &stats = d->stats;
    stats = CaptureStats();
    stats.snapLength = pcap_snapshot(d->pcap.get());
    TcpReassembly reassembly(sink);
    bool haveStart = false;
    double start = 0;
    for (;;) {
        if (stop && stats.packets % kStopCheckPackets == 0 && stop->load())
            return Outcome::Stopped;
        pcap_pkthdr *header = nullptr;
        const u_char *frame = nullptr;
        const int rc = pcap_next_ex(d->pcap.get(), &header, &frame);
        if (rc == PCAP_ERROR_BREAK)
            break;
        if (rc != 1) {
            // A wait for data that the stop broke off (a FIFO, a network file).
            if (stop && stop->load())
                return Outcome::Stopped;
            stats.readError = pcap_geterr(d->pcap.get());
            if (stats.packets == 0) {
                *error = "libpcap cannot read its first packet: " + stats.readError;
                return Outcome::Unreadable;
            }
            break;
        }
        ++stats.packets;
        stats.cutPackets += header->caplen < header->len;
        const double time = secondsOf(header->ts);
        if (!haveStart) {
            start = time;
            haveStart = true;
        }
        const IpPacket ip = ipPacketOf(d->linkType, frame, header->caplen);
        if (!reassembly.add(ip.version, ip.bytes, ip.length, time - start))
            ++stats.unreadablePackets;
    }
    reassembly.finish();
    stats.streams = reassembly.streams();
    return Outcome::Read;
}

const CaptureStats &CaptureFile::stats() const { return d->stats; }

} // namespace capture

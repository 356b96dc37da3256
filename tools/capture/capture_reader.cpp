// SPDX-License-Identifier: MIT
// Packets come from the file one at a time; the IP packet inside each
// frame goes to the reassembly.
#include "capture/capture_reader.h"

#include "capture/link_layer_p.h"
#include "capture/packet_file_p.h"

#include <pcap/pcap.h>

#include <cerrno>
#include <cstring>

namespace capture {

// Opens a capture, refuses a link type it cannot read, and then pulls packets through one loop
// that counts them, unwraps the IP packet and feeds the TCP reassembly, which serves the caller's
// sink. The counts gather in the stats held beside the open file. A read clears them but does not
// rewind the file, so an open capture is good for one pass.
const char kTraceCaptureApplication[] = "talven-trace capture";

namespace {

// How often a read looks at its stop flag.
constexpr std::size_t kStopCheckPackets = 1024;

// Expects the packet to be counted already, since the count serves as its number. Each time is
// compared with the one just before it, not with the latest so far: 0, 5, 3, 4 gives one step
// backwards, at packet 3, from 5 to 3.
void noteTime(CaptureStats *stats, double time, double *last)
{
    if (stats->packets > 1 && time < *last && stats->backwards++ == 0) {
        stats->firstBackwards = stats->packets;
        stats->backwardsFrom = *last;
        stats->backwardsTo = time;
    }
    *last = time;
}

} // namespace

std::string linkTypeName(int linkType)
{
    // libpcap names the numbers of its own table, which for these equal the file's.
    const char *name = pcap_datalink_val_to_name(linkType);
    return name ? std::string(name) + " (" + std::to_string(linkType) + ")"
                : std::to_string(linkType);
}

struct CaptureFile::Impl {
    std::unique_ptr<PacketFile> file;
    // Handed out by reference, so a later read changes what an earlier caller of stats() sees.
    CaptureStats stats;
};

CaptureFile::CaptureFile(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
CaptureFile::~CaptureFile() = default;

std::unique_ptr<CaptureFile> CaptureFile::open(std::FILE *file, std::string *error)
{
    std::unique_ptr<Impl> impl(new Impl);
    impl->file = PacketFile::open(file, error);
    if (!impl->file)
        return nullptr;
    const int linkType = impl->file->fileLinkType();
    // A negative type stands for no single type for the file and passes here; read() then judges
    // each packet by its own.
    if (linkType >= 0 && !isSupportedLinkType(linkType)) {
        *error = "link type " + linkTypeName(linkType) +
                 " is not read (Ethernet, Linux cooked capture v1 and v2, raw IP are)";
        return nullptr;
    }
    // The constructor is private, which std::make_unique could not reach.
    return std::unique_ptr<CaptureFile>(new CaptureFile(std::move(impl)));
}

std::unique_ptr<CaptureFile> CaptureFile::open(const std::string &path, std::string *error)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    // From here the file belongs to the other overload, so a failure needs no fclose here.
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
    TcpReassembly reassembly(sink);
    double start = 0, last = 0;
    for (;;) {
        // True before the first packet and then after every 1024. Stopping skips finish(), and the
        // stream count stays 0.
        if (stop && stats.packets % kStopCheckPackets == 0 && stop->load())
            return Outcome::Stopped;
        FilePacket packet;
        const PacketFile::Step step = d->file->next(&packet, &stats.readError);
        if (step == PacketFile::Step::End)
            break;
        if (step == PacketFile::Step::Damaged) {
            // Also a wait for data that the stop broke off (a FIFO, a network file).
            if (stop && stop->load())
                return Outcome::Stopped;
            // Damage after at least one packet only ends the loop: what came before is kept, and
            // the outcome is Read with readError set.
            if (stats.packets == 0) {
                *error = "its first packet cannot be read: " + stats.readError;
                return Outcome::Unreadable;
            }
            break;
        }
        if (++stats.packets == 1)
            start = packet.time;
        noteTime(&stats, packet.time - start, &last);
        // The count goes up only for cut packets, so the length is that of the first one. A cut
        // packet still goes on to the reassembly.
        if (packet.length < packet.wireLength && stats.cutPackets++ == 0)
            stats.snapLength = static_cast<int>(packet.length);
        // Such a packet has already been counted and timed, so the totals cover it although its
        // content is passed over.
        if (!isSupportedLinkType(packet.linkType)) {
            if (stats.otherLinkPackets++ == 0)
                stats.otherLinkType = packet.linkType;
            continue;
        }
        const IpPacket ip = ipPacketOf(packet.linkType, packet.bytes, packet.length);
        if (!reassembly.add(ip.version, ip.bytes, ip.length, packet.time - start))
            ++stats.unreadablePackets;
    }
    // Reached at the end of the file and after damage alike, so connections still open are
    // finished in both cases.
    reassembly.finish();
    stats.streams = reassembly.streams();
    return Outcome::Read;
}

const CaptureStats &CaptureFile::stats() const { return d->stats; }

bool CaptureFile::madeFromTrace() const
{
    // A match at position 0 only: text after the name is accepted, text before it is not.
    return d->file->application().rfind(kTraceCaptureApplication, 0) == 0;
}

} // namespace capture

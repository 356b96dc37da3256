// SPDX-License-Identifier: MIT
// pcap: a 24-byte file header (its magic number telling the byte order and
// whether times are in micro- or nanoseconds, the snap length, the link
// type), then each packet as a 16-byte record header and its bytes.
#include "capture/packet_file_p.h"

#include <fmt/format.h>

namespace capture {

namespace {

// Reads a pcap file packet by packet. The opener settles byte order and time unit from the magic
// number and passes them, with the whole file header, to the reader, which keeps them unchanged
// for every record. Each step then reads one record header, checks the length it claims, and reads
// that many bytes into a buffer that the next step reuses. The input is read strictly forward, so
// a step has to consume its record completely for the next one to begin at a header.
constexpr uint32_t kMicroMagic = 0xA1B2C3D4;
constexpr uint32_t kNanoMagic = 0xA1B23C4D;
constexpr std::size_t kFileHeader = 24;
constexpr std::size_t kRecordHeader = 16;
// The link type's bits; the ones above carry the frame check sequence's length.
constexpr uint32_t kLinkTypeMask = 0x03FFFFFF;

class PcapFile final : public PacketFile {
public:
    PcapFile(std::unique_ptr<ByteInput> input, bool swapped, bool nano, const uint8_t *header)
        : input(std::move(input)), swapped(swapped), ticks(nano ? 1e9 : 1e6),
          snapLength(load32(header + 16, swapped)),
          linkType(static_cast<int>(load32(header + 20, swapped) & kLinkTypeMask))
    {
    }

    Step next(FilePacket *packet, std::string *error) override;
    int fileLinkType() const override { return linkType; }
    const std::string &application() const override { return none; }

private:
    std::unique_ptr<ByteInput> input;
    const bool swapped;
    // Units per second of a record's second time field. A double, so that the division in next()
    // keeps the fraction.
    const double ticks;
    const uint32_t snapLength;
    const int linkType;
    // Holds the current packet's bytes, which FilePacket points into; the next call may overwrite
    // or move them.
    std::vector<uint8_t> buffer;
    std::size_t packets = 0;
    const std::string none;
};

PacketFile::Step PcapFile::next(FilePacket *packet, std::string *error)
{
    uint8_t header[kRecordHeader];
    const std::size_t got = input->read(header, sizeof header);
    // Counted before the record is checked, so that messages number packets from 1 and include the
    // one that failed.
    const std::size_t number = ++packets;
    const std::string reason = input->error().empty() ? "the file ends" : input->error();
    // An end exactly between two records is the normal one. With 1 to 15 bytes of a header, or an
    // input error, the file counts as damaged.
    if (got == 0 && input->error().empty())
        return Step::End;
    if (got < sizeof header) {
        *error = fmt::format("packet {}: {} in its record header", number, reason);
        return Step::Damaged;
    }
    // The record header holds seconds at 0, the fraction at 4, the bytes in the file at 8 and the
    // bytes on the wire at 12. The lengths differ when the packet was cut to the snap length.
    const uint32_t length = load32(header + 8, swapped);
    if (length > kMaxRecordBytes) {
        *error = fmt::format("packet {}: its record claims {} bytes, beyond any packet (a "
                             "damaged record)",
                             number, length);
        return Step::Damaged;
    }
    if (!readRecord(*input, length, &buffer)) {
        *error = fmt::format("packet {}: {} inside its {} bytes", number,
                             input->error().empty() ? "the file ends" : input->error(), length);
        return Step::Damaged;
    }
    // With microseconds, 100 and 250000 give 100 + 250000 / 1e6 = 100.25.
    packet->time = load32(header, swapped) + load32(header + 4, swapped) / ticks;
    packet->linkType = linkType;
    packet->bytes = buffer.data();
    packet->length = length;
    packet->wireLength = load32(header + 12, swapped);
    packet->snapLength = snapLength;
    return Step::Packet;
}

} // namespace

std::unique_ptr<PacketFile> openPcap(std::unique_ptr<ByteInput> input, const uint8_t magic[4],
                                     std::string *error)
{
    const uint32_t value = load32(magic, false);
    // A file from a machine of the other order loads as 0xD4C3B2A1 for microseconds, which is the
    // swapped magic; `inOrder` then becomes 0xA1B2C3D4 again.
    const bool swapped =
        value == __builtin_bswap32(kMicroMagic) || value == __builtin_bswap32(kNanoMagic);
    const uint32_t inOrder = swapped ? __builtin_bswap32(value) : value;
    // No message here: open() words the one for a file of neither format.
    if (inOrder != kMicroMagic && inOrder != kNanoMagic)
        return nullptr;
    uint8_t header[kFileHeader];
    // The magic is put back in front so that the constructor's offsets 16 and 20 count from the
    // start of the file.
    std::copy(magic, magic + 4, header);
    const std::size_t got = input->read(header + 4, kFileHeader - 4);
    if (got < kFileHeader - 4) {
        *error = "not a capture: its pcap header is cut off after " + std::to_string(4 + got) +
                 " of 24 bytes";
        return nullptr;
    }
    return std::unique_ptr<PacketFile>(
        new PcapFile(std::move(input), swapped, inOrder == kNanoMagic, header));
}

} // namespace capture

// SPDX-License-Identifier: MIT
#include "capture/packet_file_p.h"

#include <algorithm>
#include <cstring>

namespace capture {

namespace {

// Tells the capture formats apart by a file's first four bytes and leaves the rest to the opener
// of the format found. Those bytes are consumed by then, so they are passed on beside the input.
// The loading of numbers and the reading of records here serve both formats. This type reads the
// same in either byte order, so it can be compared before the order is known.
constexpr uint8_t kPcapngSectionType[] = {0x0A, 0x0D, 0x0D, 0x0A};
constexpr std::size_t kGrowBy = 64 * 1024;

} // namespace

// `swapped` is relative to this machine: true when the file was written in the other order.
uint16_t load16(const uint8_t *bytes, bool swapped)
{
    uint16_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return swapped ? static_cast<uint16_t>(value >> 8 | value << 8) : value;
}

uint32_t load32(const uint8_t *bytes, bool swapped)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return swapped ? __builtin_bswap32(value) : value;
}

bool readRecord(ByteInput &input, uint32_t length, std::vector<uint8_t> *buffer, std::size_t at)
{
    std::size_t got = 0;
    while (got < length) {
        const std::size_t piece = std::min<std::size_t>(length - got, kGrowBy);
        // The buffer is never shrunk: after a shorter record it still holds older bytes at its
        // end, so callers go by the record's length, not by size().
        if (buffer->size() < at + got + piece)
            buffer->resize(at + got + piece);
        const std::size_t n = input.read(buffer->data() + at + got, piece);
        got += n;
        if (n < piece)
            return false;
    }
    return true;
}

std::unique_ptr<PacketFile> PacketFile::open(std::FILE *file, std::string *error)
{
    std::unique_ptr<ByteInput> input(new ByteInput(file));
    uint8_t magic[4] = {};
    const std::size_t got = input->read(magic, sizeof magic);
    const std::string format = input->compressed() ? " (inflated from gzip)" : "";
    if (got < sizeof magic) {
        *error = "not a capture: " + (input->error().empty() ? std::to_string(got) + " bytes" +
                                                                   format + ", not even a header"
                                                             : input->error());
        return nullptr;
    }
    if (std::memcmp(magic, kPcapngSectionType, sizeof magic) == 0)
        return openPcapng(std::move(input), magic, error);
    // Null with the error still empty means that the magic is not pcap's; a header cut off brings
    // its own message, which is kept.
    std::unique_ptr<PacketFile> pcap = openPcap(std::move(input), magic, error);
    if (!pcap && error->empty())
        *error = "not a capture: it begins as neither a pcap nor a pcapng file" + format;
    return pcap;
}

} // namespace capture

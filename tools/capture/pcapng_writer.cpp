// SPDX-License-Identifier: MIT
#include "capture/pcapng_p.h"

#include <cstring>

namespace capture {
namespace pcapng {

namespace {

// Builds pcapng blocks in memory as byte vectors. Each body is put together field by field, with
// text and packet bytes padded to four, and then gets its type and both lengths around it. Numbers
// are copied as this machine stores them, and the byte-order magic in the section header tells a
// reader which order that is. The start of the file has to come before the packet blocks, since
// they refer to the interface it describes.
void put(std::vector<uint8_t> *block, const void *bytes, std::size_t length)
{
    const auto *from = static_cast<const uint8_t *>(bytes);
    block->insert(block->end(), from, from + length);
}

void put32(std::vector<uint8_t> *block, uint32_t value) { put(block, &value, sizeof value); }
void put16(std::vector<uint8_t> *block, uint16_t value) { put(block, &value, sizeof value); }

// Fills up to a multiple of four with zeros: 5 bytes get 3 more, 8 get none, thanks to the outer
// remainder.
void padded(std::vector<uint8_t> *block, const void *bytes, std::size_t length)
{
    put(block, bytes, length);
    block->resize(block->size() + (4 - length % 4) % 4, 0);
}

void option(std::vector<uint8_t> *block, uint16_t code, const std::string &value)
{
    put16(block, code);
    // The length of the value without its padding, which a reader works out for itself.
    put16(block, static_cast<uint16_t>(value.size()));
    padded(block, value.data(), value.size());
}

// Type and length around `body`, which ends where its last field ends.
std::vector<uint8_t> framed(uint32_t type, const std::vector<uint8_t> &body)
{
    // The 12 are the type and the two lengths; an interface body of 8 bytes makes a block of 20.
    // The body has to be a multiple of four already, as no padding is added here.
    const auto length = static_cast<uint32_t>(body.size() + 12);
    std::vector<uint8_t> block;
    block.reserve(length);
    put32(&block, type);
    put32(&block, length);
    put(&block, body.data(), body.size());
    put32(&block, length);
    return block;
}

} // namespace

std::vector<uint8_t> fileStart(const std::string &application, const std::string &comment,
                               uint16_t linkType, uint32_t snapLength)
{
    std::vector<uint8_t> section;
    put32(&section, kByteOrderMagic);
    put16(&section, 1); // version 1.0
    put16(&section, 0);
    // All bits set stands for a section length that is not given, so packets can be appended
    // without coming back to change it.
    const uint64_t unknownLength = UINT64_MAX;
    put(&section, &unknownLength, sizeof unknownLength);
    option(&section, kComment, comment);
    option(&section, kUserApplication, application);
    // Code and length, both 0, in one write.
    put32(&section, 0); // the end of the options
    std::vector<uint8_t> interface;
    put16(&interface, linkType);
    put16(&interface, 0);
    put32(&interface, snapLength);
    std::vector<uint8_t> start = framed(kSectionHeader, section);
    const std::vector<uint8_t> described = framed(kInterfaceDescription, interface);
    start.insert(start.end(), described.begin(), described.end());
    return start;
}

std::vector<uint8_t> packetBlock(uint64_t microseconds, const uint8_t *bytes, uint32_t length)
{
    std::vector<uint8_t> body;
    body.reserve(20 + length + 3);
    put32(&body, 0); // the interface
    // The time goes in as two halves, the upper one first whatever the machine's byte order.
    put32(&body, static_cast<uint32_t>(microseconds >> 32));
    put32(&body, static_cast<uint32_t>(microseconds));
    // The captured length and the length on the wire, equal because the packet is written whole.
    put32(&body, length);
    put32(&body, length);
    padded(&body, bytes, length);
    return framed(kEnhancedPacket, body);
}

} // namespace pcapng
} // namespace capture

// SPDX-License-Identifier: MIT
#include "forged_trace.h"

#include <cstring>

using namespace tracefile;

// Builds a trace in memory as a header followed by a zeroed ring, and keeps both consistent as
// records are added. Each append writes at head_, moves the head on and counts the call; the
// helpers for results and DataCom replies only prepare fields for it. A test may then change bytes
// through at or file, and call recheck if the record's check should match again. The identity
// check covers the bytes before its own field, so it is stored last.
ForgedTrace::ForgedTrace(uint64_t ringBytes)
    : ring_(ringBytes), file_(static_cast<std::size_t>(kHeaderBytes + ringBytes), 0)
{
    std::memcpy(file_.data() + kMagicAt, kMagic, sizeof kMagic);
    store32(file_.data() + kVersionAt, kVersion);
    store32(file_.data() + kHeaderBytesAt, kHeaderBytes);
    store64(file_.data() + kRingBytesAt, ringBytes);
    store32(file_.data() + kIdentityCheckAt, checkValue(file_.data(), kIdentityCheckAt));
}

uint8_t &ForgedTrace::at(uint64_t position, uint32_t offset)
{
    // Positions are not reduced to the ring, so the remainder wraps them: in a ring of 1000 bytes,
    // position 990 with offset 15 is ring byte 5.
    return file_[static_cast<std::size_t>(kHeaderBytes + (position + offset) % ring_)];
}

void ForgedTrace::setHead(uint64_t head)
{
    head_ = head;
    store64(file_.data() + kHeadAt, head);
}

uint64_t ForgedTrace::append(uint16_t kind, const std::vector<uint8_t> &fields,
                             const std::vector<uint8_t> &tail, uint16_t flags)
{
    std::vector<uint8_t> record(kPrefixBytes + fields.size());
    std::copy(fields.begin(), fields.end(), record.begin() + kPrefixBytes);
    // Taken before the tail is added, so it counts the prefix and the fields alone.
    const uint32_t fixed = static_cast<uint32_t>(record.size());
    record.insert(record.end(), tail.begin(), tail.end());
    const uint64_t position = head_;
    store32(record.data() + kSizeAt, static_cast<uint32_t>(record.size()));
    store16(record.data() + kKindAt, kind);
    store16(record.data() + kFlagsAt, flags);
    store64(record.data() + kPositionAt, position);
    store64(record.data() + kTimeAt, 1000 + position);
    store32(record.data() + kThreadAt, 7);
    store32(record.data() + kFixedBytesAt, fixed);
    // Computed after the other prefix fields are stored, and over the fixed part: a changed tail
    // does not call for a new check.
    store32(record.data() + kCheckAt, recordCheck(record.data(), fixed));
    // Copied byte by byte through at, since the record may run over the ring's end.
    for (std::size_t i = 0; i < record.size(); ++i)
        at(position, static_cast<uint32_t>(i)) = record[i];
    // The head moves by the aligned size; padding bytes keep what the ring held there.
    setHead(position + alignedSize(static_cast<uint32_t>(record.size())));
    // The header has an 8-byte counter for each kind up to kConstructor; later kinds are not
    // counted.
    if (kind <= kConstructor) {
        uint8_t *counter = file_.data() + kCallsAt + 8 * kind;
        store64(counter, load64(counter) + 1);
    }
    return position;
}

uint64_t ForgedTrace::appendResult(uint16_t kind, int32_t result)
{
    std::vector<uint8_t> fields(kFixedResultBytes - kPrefixBytes);
    store32(fields.data(), static_cast<uint32_t>(result));
    return append(kind, fields);
}

uint64_t ForgedTrace::appendDataCom(const std::string &reply)
{
    std::vector<uint8_t> fields(kDataComBytes - kPrefixBytes);
    uint8_t *f = fields.data() - kPrefixBytes;
    // One length serves as reply size, registers written and bytes kept: the reply is recorded
    // whole.
    const uint32_t length = static_cast<uint32_t>(reply.size());
    store32(f + kStatusWordAt, 1);
    store32(f + kReplySizeAt, length);
    store32(f + kReplyCheckAt, checkValue(reply.data(), reply.size()));
    store32(f + kRegistersWrittenAt, length);
    store32(f + kRegisterCheckAt, checkValue(reply.data(), reply.size()));
    store32(f + kKeptBytesAt, length);
    return append(kDataCom, fields, std::vector<uint8_t>(reply.begin(), reply.end()),
                  kFlagOutstanding | kFlagReplyRead | kFlagTriggerCleared | kFlagBytesKept);
}

void ForgedTrace::recheck(uint64_t position)
{
    // The size is read from the record, which a test may have altered; the mask limits it to 65535
    // bytes.
    std::vector<uint8_t> fixed(load32(&at(position, kFixedBytesAt)) & 0xFFFF);
    for (std::size_t i = 0; i < fixed.size(); ++i)
        fixed[i] = at(position, static_cast<uint32_t>(i));
    const uint32_t check = recordCheck(fixed.data(), static_cast<uint32_t>(fixed.size()));
    // Stored low byte first: 0x11223344 becomes 44 33 22 11.
    for (int i = 0; i < 4; ++i)
        at(position, kCheckAt + i) = static_cast<uint8_t>(check >> (8 * i));
}

// SPDX-License-Identifier: MIT
// The trace file that the trace build of the library writes and the tools
// read: a fixed header, then a ring of records. C++11 without Qt, so that
// the library's trace writer and the tools' reader share one definition.
//
// Everything is little-endian and at fixed offsets. The header holds the
// ring's size, the write position, call counters and, in slots of its own,
// the load record and the latest call of each configuration entry point.
// The ring is a circular run of records at 8-byte boundaries, each stamped
// with its own position in the whole stream of records; a record counts
// once its stamp, written last, matches where it lies and its check value
// is right, so a record torn by a crash or still being written, and what
// older laps left, are told apart from records.
#ifndef TALVEN_TRACE_TRACE_FORMAT_H
#define TALVEN_TRACE_TRACE_FORMAT_H

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace tracefile {

// --- Header: the file's first kHeaderBytes. ---
const char kMagic[8] = {'T', 'A', 'L', 'V', 'T', 'R', 'C', '\n'};
const uint32_t kVersion = 1;
const uint32_t kHeaderBytes = 4096;
const uint64_t kMinRingBytes = 64 * 1024;
const uint64_t kMaxRingBytes = 1024ull * 1024 * 1024;

// Offsets in the header. Identity first (magic to kIdentityCheck, set once
// and covered by the identity check), then the counters that change.
const uint32_t kMagicAt = 0;
const uint32_t kVersionAt = 8;
const uint32_t kHeaderBytesAt = 12;
const uint32_t kRingBytesAt = 16;
const uint32_t kOptionsAt = 24;       // u32, kOption* bits
const uint32_t kIdentityCheckAt = 28; // u32: check value of bytes 0 to 27
const uint32_t kHeadAt = 32;          // u64: bytes of records reserved so far
const uint32_t kLostAt = 40;          // u64: calls whose record could not be written
const uint32_t kIdlePollsAt = 48;     // u64: ComCommunication calls that offered nothing
const uint32_t kCallsAt = 56;         // u64 per kind 0 to 15: calls of each entry point
const uint32_t kCallCounters = 16;
// Slots: a copy of a record (same framing), the latest of its kind.
const uint32_t kLoadSlotAt = 256;
const uint32_t kLoadSlotBytes = 2048;
const uint32_t kConfigSlotBytes = 64;
const uint32_t kSetComInfoSlotAt = kLoadSlotAt + kLoadSlotBytes;
const uint32_t kFlashLocalRegisterSlotAt = kSetComInfoSlotAt + kConfigSlotBytes;
const uint32_t kRegistCallBackFuncIntfSlotAt = kFlashLocalRegisterSlotAt + kConfigSlotBytes;

const uint32_t kOptionReplyLengthsOnly = 1; // replies kept as length and check value only

// --- Records. ---
enum Kind : uint16_t {
    // The entry points, numbered in the byte order of their names.
    kAddListOnceReadVar = 1,
    kAddListReadVar = 2,
    kAddListWriteVar = 3,
    kComCommunication = 4, // a frame offered, or the call ended by an exception
    kDataCom = 5,
    kFlashLocalRegister = 6,
    kGetRegisterData = 7,
    kPLCAddressChangeIntef = 8,
    kQueryFinishFlag = 9,
    kReCreatReadVarList = 10,
    kRegistCallBackFuncIntf = 11,
    kSetComInfo = 12,
    kSetRegisterData = 13,
    kConstructor = 14, // the exported constructor, called on the host's memory
    kLoad = 15,
    kUnload = 16,
    kIdlePolls = 17, // a run of ComCommunication calls that offered nothing
};
const uint16_t kLastKind = kIdlePolls;

// Every record starts with this prefix.
const uint32_t kSizeAt = 0;        // u32: bytes of the record, before padding to 8
const uint32_t kKindAt = 4;        // u16
const uint32_t kFlagsAt = 6;       // u16, kFlag* bits
const uint32_t kPositionAt = 8;    // u64: the record's position, its stamp; written last
const uint32_t kTimeAt = 16;       // u64: monotonic microseconds at the call's start
const uint32_t kThreadAt = 24;     // u32: the calling thread's id
const uint32_t kDurationAt = 28;   // u32: nanoseconds DataCom took (saturated); 0 for others
const uint32_t kCheckAt = 32;      // u32: check value of bytes 0 to fixed - 1, this field as 0
const uint32_t kFixedBytesAt = 36; // u32: bytes covered by the check
const uint32_t kPrefixBytes = 40;
const uint32_t kAlignment = 8;

const uint16_t kFlagThrew = 1;          // the call ended by an exception
const uint16_t kFlagOutstanding = 2;    // DataCom: a scan request was outstanding
const uint16_t kFlagReplyRead = 4;      // DataCom: the reply was read (length, checks)
const uint16_t kFlagTriggerCleared = 8; // DataCom: the trigger byte was set to 0
const uint16_t kFlagBytesKept = 16;     // DataCom: the reply's bytes follow
const uint16_t kFlagPathCut = 32;       // Load: the library's path was too long to keep whole

// Fields after the prefix, by kind. Addresses are u64 whatever the
// library's pointer width; -1 in a signed field means "not read".
// Fixed-result entry points (and Unload with none):
const uint32_t kResultAt = 40; // i32
const uint32_t kFixedResultBytes = 44;
// SetComInfo, Constructor:
const uint32_t kAddressAt = 40; // u64
const uint32_t kAddressBytes = 48;
// FlashLocalRegister:
const uint32_t kTriggerAddressAt = 40;  // u64
const uint32_t kRegisterAddressAt = 48; // u64
const uint32_t kRegisterCountAt = 56;   // i32
const uint32_t kFlashBytes = 60;
// RegistCallBackFuncIntf:
const uint32_t kCallback1At = 40; // u64
const uint32_t kCallback2At = 48; // u64
const uint32_t kCallbacksBytes = 56;
// ComCommunication, a frame offered:
const uint32_t kTriggerSeenAt = 40; // i32: the trigger byte as read, -1 without one
const uint32_t kSendLengthAt = 44;  // i32
const uint32_t kReplyLengthAt = 48; // i32: reply bytes the frame asks for
const uint32_t kSendSizeAt = 52;    // u32: bytes in the frame's send bytes
const uint32_t kFrameAt = 56;       // u64: the frame's address, 0 for null
const uint32_t kRequestAt = 64;     // 16 bytes: the first bytes to send
const uint32_t kRequestBytes = 16;
const uint32_t kFrameBytes = 80;
// IdlePolls: the trigger byte as read (kTriggerSeenAt), then the run's
// count and its last call's time, updated in place while the run lasts and
// so outside the check.
const uint32_t kIdleFixedBytes = 48;
const uint32_t kIdleCountAt = 48;    // u64
const uint32_t kIdleLastTimeAt = 56; // u64
const uint32_t kIdleBytes = 64;
// DataCom:
const uint32_t kReplyAddressAt = 40;     // u64: the reply argument
const uint32_t kCheckArgumentAt = 48;    // i32: the second argument
const uint32_t kStatusWordAt = 52;       // i32: the status item's word after the call
const uint32_t kStatusItemAt = 56;       // u64: the address returned
const uint32_t kReplySizeAt = 64;        // i32: the reply's length as read, -1 if not read
const uint32_t kReplyCheckAt = 68;       // u32: check value of the reply's bytes
const uint32_t kRegistersWrittenAt = 72; // i32: registers written from register 0
const uint32_t kRegisterCheckAt = 76;    // u32: check value of those registers
const uint32_t kKeptBytesAt = 80;        // u32: reply bytes that follow the fixed part
const uint32_t kDataComBytes = 84;
// Load: the fixed part runs to the end of the path.
const uint32_t kWallTimeAt = 40;    // u64: microseconds since 1970 (UTC) at load
const uint32_t kPidAt = 48;         // u32
const uint32_t kPointerBitsAt = 52; // u16: 32 or 64
const uint32_t kPlatformAt = 54;    // u16: kPlatform*
const uint32_t kPathBytesAt = 56;   // u32
const uint32_t kPathAt = 60;        // UTF-8, not terminated
const uint32_t kLoadBytes = 60;
const uint32_t kMaxPathBytes = kLoadSlotBytes - kPathAt;

const uint16_t kPlatformLinux = 1;
const uint16_t kPlatformWindows = 2;

// A reply longer than this keeps its length and check values only.
const uint32_t kMaxKeptReplyBytes = 1024 * 1024;
// No record is larger (the load record's path and a kept reply are the
// largest); a reader needs no more memory than this for one.
const uint32_t kMaxRecordBytes = kDataComBytes + kMaxKeptReplyBytes;

// The check value of the format: XXH32 with seed 0.
inline uint32_t checkValue(const void *bytes, size_t count) { return XXH32(bytes, count, 0); }

// The registers' check: the check value of their low bytes, which are the
// reply's bytes when each holds a sign-extended reply byte.
inline uint32_t registersCheckFromReply(const void *replyBytes, size_t registers)
{
    return checkValue(replyBytes, registers);
}

inline uint32_t alignedSize(uint32_t size) { return (size + kAlignment - 1) & ~(kAlignment - 1); }

// Little-endian fields at any offset of a byte buffer.
inline uint64_t loadLittle(const unsigned char *at, int bytes)
{
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | at[i];
    return value;
}

inline void storeLittle(unsigned char *at, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        at[i] = static_cast<unsigned char>(value & 0xFF);
        value >>= 8;
    }
}

inline uint16_t load16(const unsigned char *at) { return static_cast<uint16_t>(loadLittle(at, 2)); }
inline uint32_t load32(const unsigned char *at) { return static_cast<uint32_t>(loadLittle(at, 4)); }
inline uint64_t load64(const unsigned char *at) { return loadLittle(at, 8); }
inline void store16(unsigned char *at, uint16_t value) { storeLittle(at, value, 2); }
inline void store32(unsigned char *at, uint32_t value) { storeLittle(at, value, 4); }
inline void store64(unsigned char *at, uint64_t value) { storeLittle(at, value, 8); }

// The check value that a record's prefix holds, over its first `fixed`
// bytes with the check field taken as 0 (the field is zeroed meanwhile).
inline uint32_t recordCheck(unsigned char *record, uint32_t fixed)
{
    unsigned char held[4];
    memcpy(held, record + kCheckAt, sizeof held);
    memset(record + kCheckAt, 0, sizeof held);
    const uint32_t check = checkValue(record, fixed);
    memcpy(record + kCheckAt, held, sizeof held);
    return check;
}

} // namespace tracefile

#endif

// SPDX-License-Identifier: MIT
// Reading a trace file of the trace build (format in trace_format.h):
// the header, its slots and the ring's records in the order they were
// written, from a finished file or from one that is still being written.
// Damaged, truncated and hostile files give a message or count as damage,
// never more memory than one record (kMaxRecordBytes) and a 64 KiB window.
#ifndef TALVEN_TRACEFILE_TRACE_READER_H
#define TALVEN_TRACEFILE_TRACE_READER_H

#include "trace/trace_format.h"

#include <array>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace tracefile {

// "ComCommunication", "IdlePolls", "Load", ...; "unknown" otherwise.
const char *kindName(uint16_t kind);
// True for the thirteen entry points and the constructor.
bool isEntryPoint(uint16_t kind);

// The header's fields; the write position and the counters include the
// records found past the file's own (see TraceReader::next).
struct TraceHeader {
    uint64_t ringBytes = 0;
    bool replyLengthsOnly = false;
    uint64_t head = 0;      // bytes of records reserved so far, over the whole run
    uint64_t lost = 0;      // calls whose record could not be written
    uint64_t idlePolls = 0; // ComCommunication calls that offered nothing
    std::array<uint64_t, kCallCounters> calls{}; // calls of each entry point, by Kind
    uint64_t fileBytes = 0; // as found; less than statedFileBytes() if cut short

    uint64_t statedFileBytes() const { return kHeaderBytes + ringBytes; }
    bool cutShort() const { return fileBytes < statedFileBytes(); }
    // Calls that have a record of their own: all but the idle polls.
    uint64_t recordedCalls() const;
};

// One record. Fields its kind does not have stay as they start.
struct Record {
    uint64_t position = 0; // in the whole run of records: the order they were written
    uint16_t kind = 0;
    uint16_t flags = 0;  // kFlag*
    uint64_t timeUs = 0; // monotonic microseconds at the call's start
    uint32_t thread = 0;
    uint32_t durationNs = 0; // DataCom only

    int32_t result = 0;   // the eight entry points with a fixed result
    uint64_t address = 0; // SetComInfo's record, the constructor's object
    uint64_t triggerAddress = 0, registerAddress = 0; // FlashLocalRegister
    int32_t registerCount = 0;
    uint64_t callback1 = 0, callback2 = 0; // RegistCallBackFuncIntf

    // ComCommunication and IdlePolls: the trigger byte as read, -1 without one.
    int32_t triggerSeen = -1;
    int32_t sendLength = 0, replyLength = 0; // the frame offered
    uint32_t sendSize = 0;
    uint64_t frame = 0;
    std::array<uint8_t, kRequestBytes> request{}; // its first sendSize (at most 16) bytes
    uint64_t idleCount = 0, idleLastTimeUs = 0;   // IdlePolls

    // DataCom
    uint64_t replyAddress = 0;
    int32_t checkArgument = 0;
    int32_t statusWord = 0;
    uint64_t statusItem = 0;
    int32_t replySize = -1; // -1: the reply was not read (no request outstanding, no registers)
    uint32_t replyCheck = 0;
    int32_t registersWritten = 0;
    uint32_t registerCheck = 0;
    std::vector<uint8_t> replyBytes; // with kFlagBytesKept

    // Load
    uint64_t wallMicros = 0; // since 1970, UTC, at load
    uint32_t pid = 0;
    uint16_t pointerBits = 0;
    uint16_t platform = 0; // kPlatform*
    std::string libraryPath;

    bool has(uint16_t flag) const { return (flags & flag) != 0; }
};

struct ReadStats {
    uint64_t records = 0;
    uint64_t overwrittenBytes = 0; // records older laps of the ring wrote over
    uint64_t cutBytes = 0;         // of the ring, not in a file cut short
    uint64_t damagedBytes = 0;     // none of those, and no records: torn or damaged
    uint64_t damagedRuns = 0;      // stretches of such bytes
    // Live: stretches written over after reading began, before they could
    // be read, and the calls with a record of their own in them.
    uint64_t gaps = 0;
    uint64_t gapCalls = 0;

    // What holds no record that can be read: damaged or cut off.
    uint64_t lostBytes() const { return damagedBytes + cutBytes; }
};

// A stretch that the writer wrote over while a live reading was behind.
struct Gap {
    uint64_t from = 0, to = 0; // positions: where reading stood, where it goes on
    uint64_t calls = 0;        // calls with a record of their own in it
};

class TraceReader {
public:
    enum class Mode { kWhole, kLive };
    enum class Step { kRecord, kEnd, kPending, kGap };

    // Reads and checks the header; false with the reason for a file that is
    // not a trace of this format. `in` must outlive the reader. A reader
    // may be opened again, on the same file or another.
    bool open(std::istream &in, Mode mode, std::string *error);

    const TraceHeader &header() const { return header_; }
    // The header's copy of the load record or of the latest call of a
    // configuration entry point (kLoad, kSetComInfo, kFlashLocalRegister,
    // kRegistCallBackFuncIntf); empty if there is none or it is damaged.
    std::optional<Record> slot(uint16_t kind) const;

    // The next record. kEnd at the write position, or past it, once no
    // more whole records follow: a header brought up to date now and then
    // (Linux) may lag the records of a host that ended. In kWhole mode whatever
    // is not a whole record is skipped and counted; in kLive mode a record
    // that is not whole yet gives kPending, and stays so until refresh()
    // shows it whole or skipPending() passes it. In kLive mode, where the
    // writer wrote over what was not read yet, kGap: gap() says where and
    // how many calls, and reading goes on past it.
    Step next(Record *record);
    // Re-reads the header's counters and write position, and the file's
    // size (a file still being copied in grows).
    bool refresh(std::string *error);
    void skipPending();
    // kLive: whether the record waited for lies past the end of a file
    // that is shorter than its header states, and so may still come.
    bool awaitingFile();
    const Gap &gap() const { return gap_; }

    uint64_t position() const { return position_; }
    const ReadStats &stats() const { return stats_; }

private:
    bool readHeader(std::string *error);
    bool inFile(uint64_t position, uint32_t count) const;
    bool readRing(uint64_t position, unsigned char *to, uint32_t count);
    bool readAt(uint64_t offset, unsigned char *to, uint32_t count);
    bool wholeRecordAt(uint64_t position, uint64_t end, Record *record);
    bool pastHead(Record *record);
    void skipDamage();
    uint64_t measureFile();
    uint64_t oldest() const;
    void skipToWholeRecord();
    void startLive();
    Step took(const Record &record);
    Step skipWrittenOver();
    uint64_t callsBefore(uint64_t position);

    std::istream *in_ = nullptr;
    Mode mode_ = Mode::kWhole;
    TraceHeader header_;
    uint64_t fileHead_ = 0; // the write position as the file's header has it
    std::vector<unsigned char> headerBytes_;
    uint64_t position_ = 0;
    ReadStats stats_;
    uint64_t callsBefore_ = 0; // kLive: recorded calls before position_
    Gap gap_;
    std::vector<unsigned char> buffer_; // one record
    std::vector<unsigned char> window_; // a cached stretch of the file
    uint64_t windowAt_ = 0;
};

// Decodes a record of kind, flags and fields (a slot or a ring record whose
// framing was checked); false if its fields do not fit its kind.
bool decodeRecord(const unsigned char *bytes, uint32_t size, Record *record);

// Wall-clock microseconds of a monotonic time, given the load record.
uint64_t wallMicrosAt(const Record &load, uint64_t timeUs);

// For a replay: the check value of registers as a record's registerCheck
// states it, or none if one of them does not hold a sign-extended byte
// (which no reply leaves there).
std::optional<uint32_t> registerCheckOf(const int16_t *registers, std::size_t count);

} // namespace tracefile

#endif

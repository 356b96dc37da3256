// SPDX-License-Identifier: MIT
// The records of a trace as people and scripts read them: one line of text
// per call, or one JSON object per line (JSON Lines), with the trace's own
// line before them and its counts after.
#ifndef TALVEN_TRACE_TOOL_RECORD_TEXT_H
#define TALVEN_TRACE_TOOL_RECORD_TEXT_H

#include "talven-trace/trace_input.h"
#include "tracefile/trace_reader.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>

namespace talven_trace {

// "+12.345678 s": monotonic microseconds after `originUs`.
std::string relativeTime(uint64_t timeUs, uint64_t originUs);
// "2024-05-01T10:00:00.123456Z".
std::string wallTime(uint64_t wallMicros);
// "0x1234abcd".
std::string hex32(uint32_t value);
// "0x7ffd5e2c1a40"; "null" for 0.
std::string addressText(uint64_t address);
// Bytes as text: printable ASCII as it is, others as \n, \r or \xHH.
std::string bytesText(const uint8_t *bytes, std::size_t count);
// Text of a trace (the library's path) for a terminal: UTF-8 as it is,
// but control characters (C0, DEL, C1) and what is not UTF-8 as in
// bytesText, so that no byte of a trace runs as a terminal's control.
std::string escapedText(const std::string &text);
// "64-bit Linux".
std::string platformText(const tracefile::Record &load);

// "+1.234567 s  thread 4242  DataCom: ...".
std::string callLine(const tracefile::Record &record, uint64_t originUs);

nlohmann::json recordJson(const tracefile::Record &record);
// The trace's header: the file, the ring, the counters, the load.
nlohmann::json headerJson(const TraceInput &input);
// What reading found: records, bytes written over, cut off, damaged.
nlohmann::json endJson(const tracefile::ReadStats &stats);
// A stretch written over while a live reading was behind.
nlohmann::json gapJson(const tracefile::Gap &gap);
// "12 records; 4096 bytes written over by later laps, ..." for a file's
// end.
std::string readText(const tracefile::ReadStats &stats, const tracefile::TraceHeader &header);
// "the file is shorter than its header states, at 8192 of 69632 bytes"
std::string cutText(const tracefile::TraceHeader &header);
// One line of JSON Lines; text that is not UTF-8 is replaced, not refused.
std::string jsonLine(const nlohmann::json &value);

} // namespace talven_trace

#endif

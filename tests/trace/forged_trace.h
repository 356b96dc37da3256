// SPDX-License-Identifier: MIT
// Trace files made byte by byte, as the format says, for the reader's
// tests: a header and records written where the trace writer would write them,
// which a test then damages.
#ifndef TALVEN_TESTS_TRACE_FORGED_TRACE_H
#define TALVEN_TESTS_TRACE_FORGED_TRACE_H

#include "trace/trace_format.h"

#include <cstdint>
#include <string>
#include <vector>

class ForgedTrace {
public:
    explicit ForgedTrace(uint64_t ringBytes = tracefile::kMinRingBytes);

    // Appends a record of `kind` whose fields after the prefix are `fields`
    // (its fixed part) and `tail`; answers its position.
    uint64_t append(uint16_t kind, const std::vector<uint8_t> &fields,
                    const std::vector<uint8_t> &tail = {}, uint16_t flags = 0);
    uint64_t appendDataCom(const std::string &reply);
    uint64_t appendResult(uint16_t kind, int32_t result);

    // The byte of the file at a record's position plus `offset`.
    uint8_t &at(uint64_t position, uint32_t offset);
    void setHead(uint64_t head);
    // Rewrites a record's check after a test changed its fixed part.
    void recheck(uint64_t position);

    std::string bytes() const { return std::string(file_.begin(), file_.end()); }
    std::vector<uint8_t> &file() { return file_; }

private:
    uint64_t ring_;
    uint64_t head_ = 0;
    std::vector<uint8_t> file_;
};

#endif

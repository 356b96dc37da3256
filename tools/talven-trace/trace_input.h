// SPDX-License-Identifier: MIT
// A trace file opened for one of the commands: the file and its reader,
// with the one wording of why it cannot be read.
#ifndef TALVEN_TRACE_TOOL_TRACE_INPUT_H
#define TALVEN_TRACE_TOOL_TRACE_INPUT_H

#include "tracefile/trace_reader.h"

#include <fstream>
#include <optional>
#include <string>

namespace talven_trace {

class TraceInput {
public:
    // False, with "PATH: why" in `error`, if it is no trace this reader
    // reads. What is not a regular file (a FIFO, a socket, a device) is
    // never opened; /dev/stdin that is a file is read as that file.
    bool open(const std::string &path, tracefile::TraceReader::Mode mode, std::string *error);

    tracefile::TraceReader &reader() { return reader_; }
    const tracefile::TraceReader &reader() const { return reader_; }
    const std::string &path() const { return path_; }
    // The load record from the header, if the header holds it whole.
    const std::optional<tracefile::Record> &load() const { return load_; }
    // Monotonic microseconds that times are told from: the load's, else 0.
    uint64_t originUs() const { return load_ ? load_->timeUs : 0; }

private:
    std::string path_;
    std::ifstream in_;
    tracefile::TraceReader reader_;
    std::optional<tracefile::Record> load_;
};

} // namespace talven_trace

#endif

// SPDX-License-Identifier: MIT
// One file the run writes: checked before the first scan, then either
// streamed as the run goes (the dump, every scan's CSV) or written as a
// whole at the end (the last scan's CSV, the plot). A regular file written
// as a whole is replaced atomically; a FIFO or a device is written into;
// "-" is standard output. Every failed write is reported, and a streamed
// regular file that a write cut ends on its last whole line.
#ifndef TALVEN_HOST_OUTPUT_FILE_H
#define TALVEN_HOST_OUTPUT_FILE_H

#include "platform/platform.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace talven_host {

struct OutputName {
    const char *key;    // in the JSON summary: "csv_all"
    const char *option; // "--csv-all"
    const char *what;   // in messages: "the CSV of every scan"
};

class OutputFile {
public:
    OutputFile(OutputName name, std::string path, platform::Writing writing);
    ~OutputFile();

    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    bool wanted() const { return !filePath.empty(); }
    const OutputName &name() const { return outputName; }
    const std::string &path() const { return filePath; }
    bool toStandardOutput() const { return target.kind == platform::TargetKind::StandardOutput; }
    // The file itself, once checked: see platform::OutputTarget.
    const std::string &identity() const { return target.identity; }
    bool hasFailed() const { return !failureReason.empty(); }
    // Why it failed, and what a streamed regular file holds since.
    const std::string &failure() const { return failureReason; }
    // "cannot write the dump FILE: REASON"
    std::string failureMessage() const;

    // Before the run: false, with `error` saying why, when it cannot be
    // written.
    bool check(std::string *error);

    // Streaming: opens it (truncating a regular file in place), then
    // appends; finishStream flushes and closes.
    bool openStream(std::string *error);
    bool append(const std::string &bytes, std::string *error);
    bool finishStream(std::string *error);

    // As a whole, at the end.
    bool writeWhole(const std::string &bytes, std::string *error);

private:
    std::string failed(const std::string &reason);
    std::string cutToLastLine(const std::string &bytes);

    OutputName outputName;
    std::string filePath;
    platform::Writing writing;
    platform::OutputTarget target;
    std::FILE *stream = nullptr;
    std::uint64_t wholeBytes = 0; // of a streamed file: those written before the last append
    std::string failureReason;
};

} // namespace talven_host

#endif

// One file the run writes: checked before the first scan, then either
// streamed as the run goes (the dump, every scan's CSV) or written as a
// whole at the end (the last scan's CSV, the plot). A regular file written
// as a whole is replaced atomically; a FIFO or a device is written into;
// "-" is standard output. Every failed write is reported.
#ifndef TALVEN_HOST_OUTPUT_FILE_H
#define TALVEN_HOST_OUTPUT_FILE_H

#include "platform/platform.h"

#include <cstdio>
#include <string>

namespace host {

class OutputFile {
public:
    // `what` names it in messages: "the CSV", "the plot".
    OutputFile(std::string what, std::string path);
    ~OutputFile();

    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    bool wanted() const { return !filePath.empty(); }
    const std::string &path() const { return filePath; }
    bool toStandardOutput() const { return target.kind == platform::TargetKind::StandardOutput; }
    bool hasFailed() const { return failedOnce; }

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

    std::string name;
    std::string filePath;
    platform::OutputTarget target;
    std::FILE *stream = nullptr;
    bool failedOnce = false;
};

} // namespace host

#endif

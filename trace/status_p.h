// SPDX-License-Identifier: MIT
// The status file of a process's trace, TALVEN_TCP-<UTC time of the
// load>-pid<process id>.status.txt, in the platform's line ends:
//
//   TALVEN_TCP trace build, process 4242, loaded from <library>
//   settings: <settings file>
//   [the trace goes to the user's folder: <why not the library's folder>]
//   tracing into <trace file> (ring of 16 MiB, replies with their bytes)
//     or: tracing off: <why>
//   [tracing stopped after 12.34 s: <why>]
//
// written in the first of the folders given where one can be made (the
// user's folder last, made if missing), kept open for the last line; where
// none can be, the text goes to the debugger's messages (Windows). Internal.
#ifndef TALVEN_TRACE_STATUS_H
#define TALVEN_TRACE_STATUS_H

#include "trace_os_p.h"

#include <stdint.h>

#include <initializer_list>
#include <string>

namespace trace {

// "16 MiB", "64 KiB", or "65544 bytes": exact.
std::string sizeText(uint64_t bytes);

class Status {
public:
    void begin(const std::string &library, const std::string &settings);
    // The name trace and status files start with.
    const std::string &stem() const { return stem_; }

    void fellBack(const std::string &why);
    void tracing(const std::string &folder, const std::string &stem, uint64_t ringBytes,
                 bool replyBytes, std::initializer_list<std::string> folders);
    void off(const std::string &why, std::initializer_list<std::string> folders);
    // The user's folder, tried after those given: os::userTraceFolder().
    void userFolder(const std::string &folder) { userFolder_ = folder; }
    // Any thread, once.
    void stopped(const std::string &why, uint64_t hundredthsAfterLoad);
    void close() { file_.close(); }

private:
    void line(const std::string &text);
    bool writeIn(const std::string &folder, const std::string &stem);
    void write(const std::string &stem, std::initializer_list<std::string> folders);

    std::string stem_;
    std::string userFolder_;
    std::string text_;
    bool written_ = false;
    os::TextFile file_;
};

} // namespace trace

#endif

// SPDX-License-Identifier: MIT
// What went wrong, as talven-host reports it: each kind is its own exit code.
#ifndef TALVEN_HOST_FAILURE_H
#define TALVEN_HOST_FAILURE_H

#include <string>

namespace host_run {

enum class FailureKind {
    None = 0,
    Usage = 2,
    Library = 3,    // library or entry point not found, or it misdrives the exchange
    Connection = 4, // connect failed, refused, or closed before any reply byte
    Timeout = 5,
    InvalidReply = 6, // includes a connection closed part way through a reply
    DeviceError = 7,
    Output = 8,            // standard output, the dump, the CSV, the plot or the --record
                           // capture could not be written
    CaptureUnreadable = 9, // the --sim-replay capture: not a capture, or damaged from its start
    CaptureNoDevice = 10,  // the --sim-replay capture holds nothing of a range finder to replay
    Interrupted = 128,     // a stop signal; the exit code is 128 + its number
};

struct Failure {
    FailureKind kind = FailureKind::None;
    std::string message;

    explicit operator bool() const { return kind != FailureKind::None; }
};

inline int exitCode(FailureKind kind) { return static_cast<int>(kind); }

// "timeout", "invalid reply", ...: for summaries.
const char *failureName(FailureKind kind);
// "timeout", "invalid_reply", ...: for JSON keys.
std::string failureKey(FailureKind kind);

} // namespace host_run

#endif

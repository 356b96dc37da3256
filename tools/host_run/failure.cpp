// SPDX-License-Identifier: MIT
#include "host_run/failure.h"

namespace host_run {

// The switch has no default, so a compiler can warn when a new kind lacks a name; the last return
// serves values outside the enum. The names are also the live feed's map keys.
const char *failureName(FailureKind kind)
{
    switch (kind) {
    case FailureKind::None: return "none";
    case FailureKind::Usage: return "bad usage";
    case FailureKind::Library: return "library";
    case FailureKind::Connection: return "connection failed";
    case FailureKind::Timeout: return "timeout";
    case FailureKind::InvalidReply: return "invalid reply";
    case FailureKind::DeviceError: return "device error status";
    case FailureKind::Output: return "output";
    case FailureKind::CaptureUnreadable: return "capture unreadable";
    case FailureKind::CaptureNoDevice: return "no range finder in the capture";
    case FailureKind::Interrupted: return "interrupted";
    }
    return "unknown";
}

// Works on a copy of the name: "device error status" becomes "device_error_status".
std::string failureKey(FailureKind kind)
{
    std::string key = failureName(kind);
    for (char &c : key)
        c = c == ' ' ? '_' : c;
    return key;
}

} // namespace host_run

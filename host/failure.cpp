/*
 * Maps each failure kind to a fixed string literal, which callers must not free; a value outside
 * the enum falls past the switch to "unknown".
 */
#include "host/failure.h"

namespace host {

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
    }
    return "unknown";
}

} // namespace host

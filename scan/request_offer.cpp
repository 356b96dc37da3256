// SPDX-License-Identifier: MIT
// The one frame this driver offers: a distance scan over steps 0 to 760.
#include "driver/driver_object_p.h"
#include "driver/trace_hooks_p.h"
#include "scan/scan_request.h"

namespace {

static_assert(sizeof scan::kScanRequest - 1 == scan::kScanRequestLength,
              "the scan request's length counts its bytes, line feed included");

ComFrame buildScanRequestFrame()
{
    ComFrame frame;
    // One allocation for the bytes; each store still grows the array by one
    // byte, so it never holds a byte that was not stored. append() rather
    // than operator[] past the end, which Qt 5.15 logs for every byte.
    frame.sendBytes.reserve(scan::kScanRequestLength);
    for (int i = 0; i < scan::kScanRequestLength; ++i)
        frame.sendBytes.append(scan::kScanRequest[i]);
    frame.sendBytes.resize(scan::kScanRequestLength);
    frame.sendLength = scan::kScanRequestLength;
    frame.replyLength = scan::kReplyLength;
    frame.param1 = 0;
    frame.param2 = 0;
    return frame;
}

} // namespace

extern "C" TALVEN_API ComFrame *TALVEN_CALL ComCommunication()
{
    TALVEN_TRACE_CALL(ComCommunication);
    QList<ComFrame> &frames = theDriver.frameList;
    // Erasing rather than clear() keeps the list's own block, so a steady
    // polling loop does not allocate it anew on every request.
    if (!frames.isEmpty())
        frames.erase(frames.begin(), frames.end());

    const uint8_t *trigger = triggerByte;
    if (!trigger || TALVEN_TRACE_READ(triggerSeen, *trigger) != 1)
        return TALVEN_TRACE_RESULT(nullptr);

    // On bad_alloc QList gives back the reserved slot and the list stays
    // empty; the trigger byte is untouched, so the next poll tries again.
    frames.append(buildScanRequestFrame());
    return TALVEN_TRACE_RESULT(&frames.first());
}

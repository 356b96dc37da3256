// SPDX-License-Identifier: MIT
#include "driver/driver_object_p.h"
#include "driver/trace_hooks_p.h"
#include "register_lock_p.h"

namespace {

// Written by every call, also by DataCom calls running at once on several
// threads: a relaxed atomic store keeps the plain 32-bit field at offset 20
// and its value, without the data race of a plain write.
void setStatusWord() { __atomic_store_n(&theDriver.statusItem.int6, 1, __ATOMIC_RELAXED); }

// This driver accepts every reply; the device's framing is the host's to check.
bool replyAccepted(const QByteArray *, int32_t) { return true; }

void copyIntoRegisters(const QByteArray *reply)
{
    int16_t *const area = registerArea;
    if (!area)
        return;
    const int length = reply->size();
    const int count = length < registerCount ? length : registerCount;
    const char *bytes = reply->constData();
    TALVEN_TRACE(trace::replyRead(bytes, length, count));
    for (int i = 0; i < count; ++i) {
        scan::RegisterLockHold hold(theDriver.registerLock);
        // Sign-extended on purpose: hosts read each register as the reply
        // byte taken as signed (0xFF is -1).
        // NOLINTNEXTLINE(bugprone-signed-char-misuse)
        area[i] = static_cast<int16_t>(static_cast<signed char>(bytes[i]));
    }
}

void clearTriggerByte()
{
    uint8_t *const trigger = triggerByte;
    if (!trigger)
        return;
    TALVEN_TRACE(trace::triggerCleared());
    scan::RegisterLockHold hold(theDriver.registerLock);
    *trigger = 0;
}

} // namespace

extern "C" TALVEN_API VarItem *TALVEN_CALL DataCom(const QByteArray *reply, int32_t check)
{
    TALVEN_TRACE_CALL(DataCom);
    TALVEN_TRACE(traceCall.dataComArguments(reply, check));
    // Before any test, so that every path sets it, and again after the copy,
    // so that a host that cleared it meanwhile finds 1 once the registers hold the reply.
    setStatusWord();
    if (theDriver.frameList.isEmpty())
        return TALVEN_TRACE_RESULT(&theDriver.statusItem);
    TALVEN_TRACE(traceCall.outstanding());

    // A null reply is an empty one: nothing to read.
    if (reply && replyAccepted(reply, check))
        copyIntoRegisters(reply);
    clearTriggerByte();

    setStatusWord();
    return TALVEN_TRACE_RESULT(&theDriver.statusItem);
}

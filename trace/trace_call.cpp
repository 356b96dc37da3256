// SPDX-License-Identifier: MIT
// The trace build's hooks (driver/trace_hooks_p.h): each call's record,
// laid out in the trace format as the call runs and handed to the trace
// writer when it ends.
#include "driver/trace_hooks_p.h"
#include "trace/trace_format.h"
#include "trace_os_p.h"
#include "trace_writer_p.h"

namespace trace {

using namespace tracefile;

namespace {

// The format's kind of each call, by name: a name of TALVEN_ENTRY_POINTS
// without a kind of its own does not compile, and the kinds keep the
// numbers that stored traces rely on.
#define TALVEN_TRACE_KIND(name) k##name,
const uint16_t kKindOf[] = {TALVEN_ENTRY_POINTS(TALVEN_TRACE_KIND) kConstructor};
#undef TALVEN_TRACE_KIND
static_assert(sizeof kKindOf / sizeof kKindOf[0] == static_cast<size_t>(Point::Constructor) + 1,
              "a kind for every call the hooks tell apart");
static_assert(kDataComBytes <= Call::kRecordRoom && kFrameBytes <= Call::kRecordRoom,
              "a call's record fits the room its hook gives it");

uint64_t addressOf(const void *address)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address));
}

uint64_t addressOf(TalvenHostCallback callback)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(callback));
}

} // namespace

Call::Call(Point point)
    : on_(recording()), kind_(kKindOf[static_cast<int>(point)]), size_(kPrefixBytes)
{
    if (!on_)
        return;
    startNs_ = os::monotonicNs();
    outer_ = static_cast<Call *>(os::currentCall());
    os::setCurrentCall(this);
}

Call::~Call()
{
    if (!on_)
        return;
    os::setCurrentCall(outer_);
    // Only DataCom's time is worth a second reading of the clock, which
    // costs as much as a whole idle poll.
    const uint64_t took = kind_ == kDataCom ? os::monotonicNs() - startNs_ : 0;
    const uint32_t durationNs = took > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(took);
    const uint32_t thread = os::threadId();
    if (kind_ == kComCommunication && returned_ && !load64(fixed_ + kFrameAt)) {
        recordIdlePoll(triggerSeen_, thread, startNs_, durationNs);
        return;
    }
    if (!returned_ && (kind_ == kComCommunication || kind_ == kDataCom)) {
        flags_ |= kFlagThrew;
        size_ = kind_ == kComCommunication ? kFrameBytes : kDataComBytes;
        store32(fixed_ + kTriggerSeenAt, static_cast<uint32_t>(triggerSeen_));
    }
    uint32_t tailBytes = 0;
    if (kind_ == kDataCom)
        finishDataCom(&tailBytes);
    fillPrefix(fixed_, kind_, flags_, startNs_, thread, durationNs, size_);
    recordCall(fixed_, replyBytes_, tailBytes);
}

void Call::address(const void *address)
{
    store64(fixed_ + kAddressAt, addressOf(address));
    size_ = kAddressBytes;
}

void Call::flash(const uint8_t *trigger, const int16_t *area, int32_t count)
{
    store64(fixed_ + kTriggerAddressAt, addressOf(trigger));
    store64(fixed_ + kRegisterAddressAt, addressOf(area));
    store32(fixed_ + kRegisterCountAt, static_cast<uint32_t>(count));
    size_ = kFlashBytes;
}

void Call::callbacks(TalvenHostCallback first, TalvenHostCallback second)
{
    store64(fixed_ + kCallback1At, addressOf(first));
    store64(fixed_ + kCallback2At, addressOf(second));
    size_ = kCallbacksBytes;
}

void Call::dataComArguments(const QByteArray *reply, int32_t check)
{
    store64(fixed_ + kReplyAddressAt, addressOf(reply));
    store32(fixed_ + kCheckArgumentAt, static_cast<uint32_t>(check));
    size_ = kDataComBytes;
}

uint8_t Call::triggerSeen(uint8_t value)
{
    triggerSeen_ = value;
    return value;
}

void Call::outstanding() { flags_ |= kFlagOutstanding; }

void Call::replyRead(const char *bytes, int length, int count)
{
    flags_ |= kFlagReplyRead;
    replyBytes_ = bytes;
    replyLength_ = length;
    registersWritten_ = count > 0 ? count : 0;
}

void Call::triggerCleared() { flags_ |= kFlagTriggerCleared; }

Call *Call::current() { return static_cast<Call *>(os::currentCall()); }

void Call::note(int32_t result)
{
    returned_ = true;
    store32(fixed_ + kResultAt, static_cast<uint32_t>(result));
    size_ = kFixedResultBytes;
}

void Call::note(const ComFrame *frame)
{
    returned_ = true;
    if (!frame)
        return; // an idle poll: its run's record holds it
    store32(fixed_ + kTriggerSeenAt, static_cast<uint32_t>(triggerSeen_));
    store32(fixed_ + kSendLengthAt, static_cast<uint32_t>(frame->sendLength));
    store32(fixed_ + kReplyLengthAt, static_cast<uint32_t>(frame->replyLength));
    const int sendSize = frame->sendBytes.size();
    store32(fixed_ + kSendSizeAt, static_cast<uint32_t>(sendSize));
    store64(fixed_ + kFrameAt, addressOf(frame));
    const int request = sendSize < int(kRequestBytes) ? sendSize : int(kRequestBytes);
    for (int i = 0; i < request; ++i)
        fixed_[kRequestAt + i] = static_cast<unsigned char>(frame->sendBytes.constData()[i]);
    size_ = kFrameBytes;
}

void Call::note(const VarItem *statusItem)
{
    returned_ = true;
    store64(fixed_ + kStatusItemAt, addressOf(statusItem));
    // Written by DataCom calls on other threads as well.
    store32(fixed_ + kStatusWordAt,
            static_cast<uint32_t>(__atomic_load_n(&statusItem->int6, __ATOMIC_RELAXED)));
}

// The reply's checks and, where kept, its bytes: computed here, after the
// last hold of the register lock.
void Call::finishDataCom(uint32_t *tailBytes)
{
    if (!(flags_ & kFlagReplyRead) || !replyBytes_) {
        store32(fixed_ + kReplySizeAt, 0xFFFFFFFFu);
        replyBytes_ = nullptr;
        return;
    }
    const std::size_t length = static_cast<std::size_t>(replyLength_);
    const uint32_t replyCheck = checkValue(replyBytes_, length);
    const std::size_t written = static_cast<std::size_t>(registersWritten_);
    store32(fixed_ + kReplySizeAt, static_cast<uint32_t>(replyLength_));
    store32(fixed_ + kReplyCheckAt, replyCheck);
    store32(fixed_ + kRegistersWrittenAt, static_cast<uint32_t>(registersWritten_));
    store32(fixed_ + kRegisterCheckAt,
            written == length ? replyCheck : registersCheckFromReply(replyBytes_, written));
    if (replyLength_ > 0 && static_cast<uint32_t>(replyLength_) <= maxKeptReplyBytes()) {
        flags_ |= kFlagBytesKept;
        *tailBytes = static_cast<uint32_t>(replyLength_);
    } else {
        replyBytes_ = nullptr;
    }
    store32(fixed_ + kKeptBytesAt, *tailBytes);
}

int32_t fixedResult(Point point, int32_t result)
{
    Call call(point);
    return call.returned(result);
}

void constructed(const TALVEN_TCP *object, const TALVEN_TCP *theDriver)
{
    if (object == theDriver)
        return; // the library's own driver object, built during the load
    Call call(Point::Constructor);
    call.address(object);
}

void replyRead(const char *bytes, int length, int count)
{
    if (Call *call = Call::current())
        call->replyRead(bytes, length, count);
}

void triggerCleared()
{
    if (Call *call = Call::current())
        call->triggerCleared();
}

} // namespace trace

// SPDX-License-Identifier: MIT
#include "talven-trace/replay_host.h"

#include <fmt/format.h>

#include <QtCore/QByteArray>

#include <algorithm>
#include <atomic>

namespace talven_trace {

using namespace tracefile;

namespace {

// The entry points that take nothing and answer with a fixed result are
// those of this type; the others have no fixed result to compare.
using FixedResultCall = int32_t(TALVEN_CALL *)();
FixedResultCall fixedResultCall(FixedResultCall call) { return call; }
// Overload resolution takes the plain function above for an exact match and this template for
// other pointer types. The switch in fixedResult can therefore name any entry point and still
// compile, with null meaning that there is no fixed result.
template <typename Other> FixedResultCall fixedResultCall(Other) { return nullptr; }

// No reply byte, sign-extended, leaves this in a register.
constexpr int16_t kUnwritten = 0x7abc;

// Shared by both callbacks and by all hosts in the process. replay compares it before and after a
// record, so it needs no reset.
std::atomic<int> callbackCalls{0};
void countCallback() { ++callbackCalls; }

// Runs `call`; false if it ended by an exception, as the trace build
// records it.
template <typename Call> bool returned(Call call)
{
    try {
        call();
        return true;
    } catch (...) {
        return false;
    }
}

// Gives no difference when both ended alike, which includes both having thrown. A caller must then
// look at kFlagThrew before it compares results, since a call that threw has left none.
std::optional<std::string> endDiffers(const Record &record, bool returnedNormally)
{
    if (record.has(kFlagThrew) == !returnedNormally)
        return std::nullopt;
    return std::string(returnedNormally ? "returned; in the trace it ended by an exception"
                                        : "ended by an exception; in the trace it returned");
}

// Both values share one type, so callers cast where theirs differ. A sendLength of 8 against a
// recorded 10 reads "sendLength 8, in the trace 10".
template <typename T> std::optional<std::string> differs(const char *what, T replayed, T recorded)
{
    if (replayed == recorded)
        return std::nullopt;
    return fmt::format("{} {}, in the trace {}", what, replayed, recorded);
}

} // namespace

ReplayHost::ReplayHost(const loader::EntryPoints &api) : api_(api), registers_(1, 0) {}

// Sends the record to the method for its kind, which makes the call and compares what came of it.
// The settings, trigger and registers stay in this object between records, because the library
// keeps using the addresses it was given. Records must therefore come in trace order, and the host
// must stay where it is while calls are made.
std::optional<std::string> ReplayHost::replay(const Record &record)
{
    const int callbacksBefore = callbackCalls;
    std::optional<std::string> difference;
    switch (record.kind) {
    case kSetComInfo:
        difference = endDiffers(
            record, returned([&] {
                // Only whether the pointer was null is taken from the trace; the library otherwise
                // gets this object's zeroed block.
                api_.SetComInfo(record.address ? reinterpret_cast<ComInfo *>(comInfo_) : nullptr);
            }));
        break;
    case kFlashLocalRegister: difference = flash(record); break;
    case kRegistCallBackFuncIntf: difference = callbacks(record); break;
    case kComCommunication: difference = poll(record); break;
    case kIdlePolls: difference = idlePolls(record); break;
    case kDataCom: difference = dataCom(record); break;
    case kLoad:
    case kUnload:
    case kConstructor: break; // the load's, the unload's and the host's own object: not calls
    default: difference = fixedResult(record); break;
    }
    // A difference in the call itself is reported first, as the nearer cause.
    if (!difference && callbackCalls != callbacksBefore)
        difference = "the library called a host callback, which it never does";
    return difference;
}

std::optional<std::string> ReplayHost::flash(const Record &record)
{
    // Kept for the later polls and replies: setTrigger writes, and compareDataCom checks, the
    // trigger byte only if the library was given one.
    hasTrigger_ = record.triggerAddress != 0;
    hasRegisters_ = record.registerAddress != 0;
    // No reply fed to the library is longer than a trace keeps, so no more
    // registers than that can be written, whatever count the host gave.
    const int64_t count = std::clamp<int64_t>(record.registerCount, 1, kMaxKeptReplyBytes);
    // This may move the storage, so it is done just before the library is given the new address.
    // Elsewhere the registers are refilled in place and never resized. A recorded count of -5
    // gives one register here, while the call below still passes -5 as the host did.
    registers_.assign(static_cast<std::size_t>(count), kUnwritten);
    return endDiffers(record, returned([&] {
                          api_.FlashLocalRegister(hasTrigger_ ? &trigger_ : nullptr,
                                                  hasRegisters_ ? registers_.data() : nullptr,
                                                  record.registerCount);
                      }));
}

std::optional<std::string> ReplayHost::callbacks(const Record &record)
{
    return endDiffers(record, returned([&] {
                          api_.RegistCallBackFuncIntf(record.callback1 ? countCallback : nullptr,
                                                      record.callback2 ? countCallback : nullptr);
                      }));
}

// A negative value leaves the byte as it was.
void ReplayHost::setTrigger(int32_t value)
{
    if (hasTrigger_ && value >= 0)
        trigger_ = static_cast<uint8_t>(value);
}

std::optional<std::string> ReplayHost::poll(const Record &record)
{
    // Set before the call, so that the library finds the trigger as the trace recorded it for this
    // poll.
    setTrigger(record.triggerSeen);
    const ComFrame *frame = nullptr;
    if (std::optional<std::string> end =
            endDiffers(record, returned([&] { frame = api_.ComCommunication(); })))
        return end;
    if (record.has(kFlagThrew))
        return std::nullopt;
    if (!frame)
        return std::string("offered no frame; in the trace it offered one");
    const uint32_t size = static_cast<uint32_t>(frame->sendBytes.size());
    if (auto d = differs("sendLength", frame->sendLength, record.sendLength))
        return d;
    if (auto d = differs("replyLength", frame->replyLength, record.replyLength))
        return d;
    if (auto d = differs("sendBytes holds bytes:", size, record.sendSize))
        return d;
    // size equals record.sendSize by now, so one bound serves both sides. Bytes past kRequestBytes
    // are checked by the length alone.
    const uint32_t kept = std::min(size, kRequestBytes);
    for (uint32_t i = 0; i < kept; ++i)
        if (auto d = differs(fmt::format("send byte {} is", i).c_str(),
                             int(uint8_t(frame->sendBytes.constData()[i])), int(record.request[i])))
            return d;
    return std::nullopt;
}

std::optional<std::string> ReplayHost::idlePolls(const Record &record)
{
    setTrigger(record.triggerSeen);
    // The cap is 1048576. A run of 1500000 makes that many calls and adds 451424 to the polls not
    // replayed.
    const uint64_t calls = std::min(record.idleCount, kMaxIdlePollsReplayed);
    idlePollsNotReplayed_ += record.idleCount - calls;
    for (uint64_t i = 0; i < calls; ++i) {
        const ComFrame *frame = nullptr;
        // An exception is a difference here whatever the record's flags say, and the rest of the
        // run is not tried.
        if (!returned([&] { frame = api_.ComCommunication(); }))
            return fmt::format("idle poll {} of {} ended by an exception", i + 1, record.idleCount);
        if (frame)
            return fmt::format("idle poll {} of {} offered a frame; in the trace none", i + 1,
                               record.idleCount);
    }
    return std::nullopt;
}

std::optional<std::string> ReplayHost::dataCom(const Record &record)
{
    // Passing null depends on replyAddress and not on the size, so an empty reply still reaches
    // the library as an object.
    const QByteArray reply(reinterpret_cast<const char *>(record.replyBytes.data()),
                           static_cast<int>(record.replyBytes.size()));
    // Registers the reply could reach start unwritten, to tell which the
    // library wrote; the trigger byte at 1, to tell a cleared one.
    const std::size_t filled = std::min(registers_.size(), record.replyBytes.size());
    std::fill_n(registers_.begin(), filled, kUnwritten);
    setTrigger(1);
    const VarItem *item = nullptr;
    if (std::optional<std::string> end = endDiffers(
            record, returned([&] {
                item = api_.DataCom(record.replyAddress ? &reply : nullptr, record.checkArgument);
            })))
        return end;
    if (record.has(kFlagThrew))
        return std::nullopt;
    return compareDataCom(record, item, filled);
}

std::optional<std::string> ReplayHost::compareDataCom(const Record &record, const VarItem *item,
                                                      std::size_t filled)
{
    // Status items are compared by presence alone, as an address means nothing in another process.
    if ((item != nullptr) != (record.statusItem != 0))
        return fmt::format("returned {} status item; in the trace {}", item ? "a" : "no",
                           record.statusItem ? "one" : "none");
    if (item)
        if (auto d = differs("status word", item->int6, record.statusWord))
            return d;
    // Takes the registers to be written from the first one on without holes, and counts up to the
    // first one still unwritten. With 5 marked and 3 written this is 3; with none left unwritten
    // it is `filled`. If the host gave no register area, the marks stay and the count is 0.
    const std::size_t written = static_cast<std::size_t>(
        std::find(registers_.begin(), registers_.begin() + filled, kUnwritten) -
        registers_.begin());
    // A reply that was not read must have written no register.
    const int32_t recorded = record.has(kFlagReplyRead) ? record.registersWritten : 0;
    if (auto d = differs("registers written:", static_cast<int64_t>(written), int64_t(recorded)))
        return d;
    // Covers just the written registers, so leftovers behind them do not count. An empty optional
    // is unequal to any recorded value, and is then printed as 0.
    const std::optional<uint32_t> check = registerCheckOf(registers_.data(), written);
    if (record.has(kFlagReplyRead) && check != record.registerCheck)
        return fmt::format("the registers' check value {:#010x}, in the trace {:#010x}",
                           check.value_or(0), record.registerCheck);
    if (hasTrigger_) {
        // dataCom set the byte to 1 before the call, so 0 means that the library cleared it.
        const int expected = record.has(kFlagTriggerCleared) ? 0 : 1;
        if (auto d = differs("trigger byte after it", int(trigger_), expected))
            return d;
    }
    return std::nullopt;
}

std::optional<std::string> ReplayHost::fixedResult(const Record &record)
{
    FixedResultCall call = nullptr;
    switch (record.kind) {
// Makes one case for each name in the entry point list. Those with arguments get a null call from
// the template overload.
#define TALVEN_FIXED_RESULT_CALL(name) \
    case k##name: call = fixedResultCall(api_.name); break;
        TALVEN_ENTRY_POINTS(TALVEN_FIXED_RESULT_CALL)
#undef TALVEN_FIXED_RESULT_CALL
    default: break;
    }
    // Without a fixed result the call is not made, and the record passes as matching.
    if (!call)
        return std::nullopt;
    int32_t result = 0;
    if (std::optional<std::string> end = endDiffers(record, returned([&] { result = call(); })))
        return end;
    return record.has(kFlagThrew) ? std::nullopt : differs("returned", result, record.result);
}

} // namespace talven_trace

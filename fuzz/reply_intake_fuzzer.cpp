// SPDX-License-Identifier: MIT
// One scan exchange as a careless host may drive it: any register count,
// a request outstanding or not, null addresses, any reply. The register
// area and the trigger byte sit between guard zones; only registers
// 0..min(length, count)-1 and, with a request outstanding, the trigger byte
// may change.
#include "driver/talven_tcp.h"
#include "fuzz_check.h"
#include "intake_input.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr std::size_t kGuard = 64;     // registers each side of the area
constexpr std::size_t kSlack = 64;     // registers past the reply, if the count allows
constexpr int16_t kUntouched = 0x5A5A; // never a sign-extended byte
constexpr uint8_t kTriggerGuard = 0xC3;
constexpr std::size_t kTriggerAt = 16; // trigger byte's place in its zone

const char kRequest[] = "MD0000076001101\n";

// Registers the host says it has, within what this input can reach.
std::size_t areaCapacity(int32_t count, std::size_t replyLength)
{
    if (count <= 0)
        return 0;
    return std::min<std::size_t>(static_cast<std::size_t>(count), replyLength + kSlack);
}

std::size_t expectedWrites(int32_t count, std::size_t replyLength)
{
    return count <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(count), replyLength);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    intake::Input input;
    if (!intake::parse(data, size, &input))
        return 0;
    const bool nullTrigger = input.flags & intake::kNullTrigger;
    const bool nullArea = input.flags & intake::kNullArea;
    const bool nullReply = input.flags & intake::kNullReply;

    std::vector<uint8_t> triggerZone(2 * kTriggerAt + 1, kTriggerGuard);
    uint8_t *trigger = &triggerZone[kTriggerAt];
    const std::size_t capacity = areaCapacity(input.registerCount, input.replyLength);
    std::vector<int16_t> block(kGuard + capacity + kGuard, kUntouched);
    int16_t *area = block.data() + kGuard;

    FlashLocalRegister(nullTrigger ? nullptr : trigger, nullArea ? nullptr : area,
                       input.registerCount);

    *trigger = input.triggerAtPoll;
    const ComFrame *frame = ComCommunication();
    const bool outstanding = !nullTrigger && input.triggerAtPoll == 1;
    FUZZ_CHECK((frame != nullptr) == outstanding);
    if (frame) {
        FUZZ_CHECK(frame->sendLength == 16 && frame->replyLength == 2403);
        FUZZ_CHECK(frame->sendBytes == QByteArray(kRequest, 16));
    }

    *trigger = input.triggerAtDataCom;
    const QByteArray reply = QByteArray::fromRawData(reinterpret_cast<const char *>(input.reply),
                                                     static_cast<int>(input.replyLength));
    const int32_t check = static_cast<int32_t>(input.flags >> 3);
    const VarItem *status = DataCom(nullReply ? nullptr : &reply, check);

    static const VarItem *const statusItem = status;
    FUZZ_CHECK(status == statusItem);
    FUZZ_CHECK(status->int6 == 1);

    FUZZ_CHECK(*trigger == (outstanding ? 0 : input.triggerAtDataCom));
    for (std::size_t i = 0; i < triggerZone.size(); ++i)
        FUZZ_CHECK(i == kTriggerAt || triggerZone[i] == kTriggerGuard);

    const std::size_t written = outstanding && !nullArea && !nullReply
                                    ? expectedWrites(input.registerCount, input.replyLength)
                                    : 0;
    for (std::size_t i = 0; i < block.size(); ++i) {
        const bool inReply = i >= kGuard && i - kGuard < written;
        const int16_t expected =
            inReply ? static_cast<int16_t>(static_cast<int8_t>(input.reply[i - kGuard]))
                    : kUntouched;
        FUZZ_CHECK(block[i] == expected);
    }
    return 0;
}

// SPDX-License-Identifier: MIT
// The configuration calls and the eight fixed-result entry points.
#include "driver_fixture.h"

#include "driver/driver_object_p.h"

#include <cstring>

namespace {

struct FixedResult {
    const char *name;
    int32_t expected;
};

const FixedResult kFixedResults[] = {
    {"AddListOnceReadVar", 0},    {"AddListReadVar", 0},     {"AddListWriteVar", 0},
    {"PLCAddressChangeIntef", 0}, {"ReCreatReadVarList", 0}, {"GetRegisterData", 1},
    {"SetRegisterData", 1},       {"QueryFinishFlag", 1},
};

} // namespace

// Called with and without stray arguments, before any setup and after a
// full exchange: the constant, and nothing in the driver or the host moves.
TEST_F(DriverTest, FixedResultEntryPointsAnswerTheirConstantAndChangeNothing)
{
    auto callAll = [&](const char *when) {
        for (const FixedResult &entry : kFixedResults) {
            SCOPED_TRACE(std::string(entry.name) + " " + when);
            void *address = lib.symbol(entry.name);
            ASSERT_NE(address, nullptr);
            const std::vector<int16_t> registersBefore = storage;
            const uint8_t triggerBefore = trigger;
            const TALVEN_TCP &d = *lib.state().driver;
            const int framesBefore = d.frameList.size();
            const int32_t statusBefore = d.statusItem.int6;

            EXPECT_EQ(reinterpret_cast<int32_t (*)()>(address)(), entry.expected);
            EXPECT_EQ(reinterpret_cast<int32_t (*)(int, void *, int)>(address)(7, &trigger, -1),
                      entry.expected);

            EXPECT_EQ(storage, registersBefore);
            EXPECT_EQ(trigger, triggerBefore);
            EXPECT_EQ(d.frameList.size(), framesBefore);
            EXPECT_EQ(d.statusItem.int6, statusBefore);
            EXPECT_TRUE(d.varList1.isEmpty() && d.varList2.isEmpty() && d.varList3.isEmpty() &&
                        d.varList4.isEmpty() && d.dataList.isEmpty());
        }
    };
    callAll("before setup");
    flash();
    ASSERT_NE(requestScan(), nullptr);
    dataCom(patternReply());
    callAll("after an exchange");
    trigger = 1;
    ASSERT_NE(lib.api().ComCommunication(), nullptr);
    callAll("with a request outstanding");
}

TEST_F(DriverTest, SetComInfoClearsExactlyTheWordsAt40And52)
{
    alignas(4) unsigned char first[64];
    alignas(4) unsigned char second[64];
    std::memset(first, 0xFF, sizeof first);
    std::memset(second, 0xFF, sizeof second);

    lib.api().SetComInfo(reinterpret_cast<ComInfo *>(first));
    for (int i = 0; i < 64; ++i) {
        const bool cleared = (i >= 40 && i < 44) || (i >= 52 && i < 56);
        EXPECT_EQ(first[i], cleared ? 0x00 : 0xFF) << "byte " << i;
    }

    // A second record replaces the first, which is never touched again.
    std::memset(first, 0xFF, sizeof first);
    lib.api().SetComInfo(reinterpret_cast<ComInfo *>(second));
    EXPECT_EQ(lib.state().driver->comInfo, reinterpret_cast<ComInfo *>(second));
    flash();
    ASSERT_NE(requestScan(), nullptr);
    dataCom(patternReply());
    for (unsigned char byte : first)
        EXPECT_EQ(byte, 0xFF);

    lib.api().SetComInfo(nullptr);
    EXPECT_EQ(lib.state().driver->comInfo, nullptr);
}

TEST_F(DriverTest, ALaterFlashLocalRegisterReplacesAllThreeSettings)
{
    flash(); // first area: the fixture's
    std::vector<int16_t> second(100, kUntouched);
    uint8_t secondTrigger = 1;
    trigger = 1;
    lib.api().FlashLocalRegister(&secondTrigger, second.data(), 50);

    secondTrigger = 0; // only the second trigger byte counts now
    EXPECT_EQ(lib.api().ComCommunication(), nullptr);
    secondTrigger = 1;
    ASSERT_NE(lib.api().ComCommunication(), nullptr);
    const QByteArray reply = patternReply();
    dataCom(reply);

    EXPECT_EQ(secondTrigger, 0);
    EXPECT_EQ(trigger, 1) << "the first trigger byte is no longer the driver's";
    EXPECT_EQ(firstTouched(-kGuard, kRegisters + kGuard), -1) << "first area written";
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(second[i], signExtended(reply[i])) << "register " << i;
    for (int i = 50; i < 100; ++i)
        EXPECT_EQ(second[i], kUntouched) << "register " << i << " is past the count";
}

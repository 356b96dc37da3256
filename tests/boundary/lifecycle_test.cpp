// SPDX-License-Identifier: MIT
// Load, unload and the exported constructor, through the real boundary.
#include "driver_fixture.h"

#include "driver/driver_object_p.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

namespace {

int firstCallbackCalls = 0;
int secondCallbackCalls = 0;
void firstCallback() { ++firstCallbackCalls; }
void secondCallback() { ++secondCallbackCalls; }

void expectFreshDriver(const DriverState &state)
{
    const TALVEN_TCP &d = *state.driver;
    EXPECT_TRUE(d.varList1.isEmpty() && d.varList2.isEmpty() && d.varList3.isEmpty() &&
                d.varList4.isEmpty() && d.frameList.isEmpty() && d.dataList.isEmpty());
    const VarItem &s = d.statusItem;
    EXPECT_EQ(s.int6, 0) << "status word";
    for (int32_t field : {s.int1, s.int2, s.int3, s.int4, s.int5, s.int7, s.int8, s.int9, s.int10,
                          s.int11, s.int12})
        EXPECT_EQ(field, 0);
    EXPECT_TRUE(s.text1.isEmpty() && s.text2.isEmpty() && s.bytes.isEmpty());
    EXPECT_EQ(d.value1, 100);
    EXPECT_EQ(d.value2 | d.value3 | d.value4, 0);
    EXPECT_FALSE(d.flag1 || d.flag2);
    EXPECT_EQ(d.comInfo, nullptr);
    EXPECT_EQ(d.callback1, nullptr);
    EXPECT_EQ(d.callback2, nullptr);
    EXPECT_EQ(*state.triggerByte, nullptr);
    EXPECT_EQ(*state.registerArea, nullptr);
    EXPECT_EQ(*state.registerCount, 0);
}

} // namespace

TEST_F(DriverTest, LoadsToAFreshDriverThatOffersNothing)
{
    expectFreshDriver(lib.state());
    EXPECT_EQ(lib.api().ComCommunication(), nullptr) << "no trigger byte handed over yet";
}

TEST_F(DriverTest, UnloadWithAFrameOutstandingLeavesHostMemoryAloneAndReloadsFresh)
{
    alignas(8) unsigned char comInfo[64] = {};
    lib.api().SetComInfo(reinterpret_cast<ComInfo *>(comInfo));
    lib.api().RegistCallBackFuncIntf(firstCallback, secondCallback);
    flash();
    ASSERT_NE(requestScan(), nullptr);
    dataCom(patternReply(100));
    trigger = 1;
    ASSERT_NE(lib.api().ComCommunication(), nullptr);
    const std::vector<int16_t> before = storage;

    lib.unload();
    EXPECT_EQ(trigger, 1);
    EXPECT_EQ(storage, before);

    LoadedDriver reloaded;
    expectFreshDriver(reloaded.state());
}

TEST_F(DriverTest, CallbacksAreKeptButNeverCalled)
{
    firstCallbackCalls = secondCallbackCalls = 0;
    lib.api().RegistCallBackFuncIntf(firstCallback, secondCallback);
    EXPECT_EQ(lib.state().driver->callback1, &firstCallback);
    EXPECT_EQ(lib.state().driver->callback2, &secondCallback);
    flash();
    for (int scan = 0; scan < 3; ++scan) {
        ASSERT_NE(requestScan(), nullptr);
        dataCom(patternReply());
        lib.api().ComCommunication();
    }
    lib.unload();
    EXPECT_EQ(firstCallbackCalls, 0);
    EXPECT_EQ(secondCallbackCalls, 0);
}

// A host calls the exported constructors as it calls the entry points: the
// object's address on the stack, removed by the caller.
TEST_F(DriverTest, ExportedConstructorsBuildOnOtherMemoryAndLeaveTheDriverAlone)
{
    flash();
    ASSERT_NE(requestScan(), nullptr);
    const VarItem *status = dataCom(patternReply(10));

    for (const char *name : {"_ZN10TALVEN_TCPC1Ev", "_ZN10TALVEN_TCPC2Ev"}) {
        SCOPED_TRACE(name);
        auto construct = reinterpret_cast<TalvenConstructorFunction>(lib.symbol(name));
        ASSERT_NE(construct, nullptr);
        constexpr size_t kGuard = 64;
        alignas(TALVEN_TCP) unsigned char memory[kGuard + sizeof(TALVEN_TCP) + kGuard];
        std::fill(std::begin(memory), std::end(memory), 0xEE);
        unsigned char driverBefore[sizeof(TALVEN_TCP)];
        std::memcpy(driverBefore, static_cast<const void *>(lib.state().driver),
                    sizeof driverBefore);

        construct(memory + kGuard);
        TALVEN_TCP *other = std::launder(reinterpret_cast<TALVEN_TCP *>(memory + kGuard));
        EXPECT_EQ(other->value1, 100);
        EXPECT_EQ(other->value2 | other->value3 | other->value4, 0);
        EXPECT_FALSE(other->flag1 || other->flag2);
        EXPECT_TRUE(other->frameList.isEmpty() && other->varList1.isEmpty());
        EXPECT_TRUE(other->statusItem.text1.isEmpty() && other->statusItem.bytes.isEmpty());
        for (size_t i = 0; i < kGuard; ++i) {
            EXPECT_EQ(memory[i], 0xEE) << "guard byte " << i << " before the object";
            EXPECT_EQ(memory[kGuard + sizeof(TALVEN_TCP) + i], 0xEE)
                << "guard byte " << i << " after the object";
        }
        EXPECT_EQ(std::memcmp(driverBefore, static_cast<const void *>(lib.state().driver),
                              sizeof driverBefore),
                  0)
            << "theDriver changed";
        other->~TALVEN_TCP();

        const DriverState state = lib.state();
        EXPECT_EQ(state.driver->frameList.size(), 1);
        EXPECT_EQ(state.driver->statusItem.int6, 1);
        EXPECT_EQ(*state.triggerByte, &trigger);
        EXPECT_EQ(*state.registerArea, registers());
        EXPECT_EQ(dataCom(patternReply(10)), status);
    }
}

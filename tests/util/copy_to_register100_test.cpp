// SPDX-License-Identifier: MIT
#include "driver/driver_object_p.h"
#include "util/frame_utils_p.h"

#include <gtest/gtest.h>

#include <QtCore/QByteArray>

#include <chrono>
#include <cstdint>
#include <future>
#include <limits>
#include <vector>

namespace {

// A host register block of kBlock registers between guard registers; the
// host variables point at it and are put back after each test.
class CopyDataToRegister100Test : public ::testing::Test {
protected:
    // The guards are part of the same vector as the block, so a write up to 32 registers outside
    // the block stays in owned memory and shows up when the whole vector is compared.
    static constexpr int kGuard = 32;
    static constexpr int kBlock = 400;
    // 0x5A5A is 23130, a value that no sign-extended byte (-128 to 127) can take, so a stray write
    // is sure to change a guard.
    static constexpr int16_t kGuardValue = 0x5A5A;

    void SetUp() override
    {
        savedArea = registerArea;
        savedCount = registerCount;
        savedTrigger = triggerByte;
        savedStatus = theDriver.statusItem.int6;
        Prepare();
    }

    // Without this the host variables would go on pointing into memory and trigger, which die with
    // the fixture.
    void TearDown() override
    {
        registerArea = savedArea;
        registerCount = savedCount;
        triggerByte = savedTrigger;
        theDriver.statusItem.int6 = savedStatus;
    }

    // Fresh registers, trigger byte 1 and status word 7.
    void Prepare()
    {
        memory.assign(kGuard + kBlock + kGuard, kGuardValue);
        // Registers start at 1000 to 1399, out of reach of a sign-extended byte, so every register
        // the copy writes differs from its old value.
        for (int r = 0; r < kBlock; ++r)
            memory[kGuard + r] = static_cast<int16_t>(1000 + r);
        trigger = 1;
        // Register 0 is memory[32] and register 100 is memory[132]. The pointer is taken after
        // assign, and memory must not be resized while it is in use.
        registerArea = memory.data() + kGuard;
        triggerByte = &trigger;
        theDriver.statusItem.int6 = 7;
    }

    // The whole memory as it should be after writing values from register 100.
    std::vector<int16_t> Expected(const std::vector<int16_t> &values) const
    {
        // Starts from memory as it stands, so the call belongs after Prepare and before the copy;
        // {77, 10} changes just memory[132] and memory[133].
        std::vector<int16_t> expected = memory;
        for (size_t i = 0; i < values.size(); ++i)
            expected[kGuard + 100 + i] = values[i];
        return expected;
    }

    void ExpectHostStateUntouched() const
    {
        EXPECT_EQ(trigger, 1);
        EXPECT_EQ(triggerByte, &trigger);
        EXPECT_EQ(theDriver.statusItem.int6, 7);
    }

    std::vector<int16_t> memory;
    uint8_t trigger = 0;

private:
    int16_t *savedArea = nullptr;
    int32_t savedCount = 0;
    uint8_t *savedTrigger = nullptr;
    int32_t savedStatus = 0;
};

TEST_F(CopyDataToRegister100Test, WritesOnlyBelowTheRegisterCount)
{
    // The length is given so that the bytes are taken as they are; signed they read 77, 10, -128
    // and -1.
    const QByteArray bytes("\x4D\x0A\x80\xFF", 4);
    // With count 102 only registers 100 and 101 lie below the limit, so two of the four bytes
    // land. The lowest count guards against 32-bit wrapping: less 100 it would turn into
    // 2147483548. The highest shows that the array's length limits the copy too.
    const struct {
        int32_t count;
        std::vector<int16_t> written; // from register 100
    } cases[] = {
        {std::numeric_limits<int32_t>::min(), {}},
        {-1, {}},
        {0, {}},
        {99, {}},
        {100, {}},
        {101, {77}},
        {102, {77, 10}},
        {104, {77, 10, -128, -1}},
        {kBlock, {77, 10, -128, -1}},
        {std::numeric_limits<int32_t>::max(), {77, 10, -128, -1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        // Each row needs fresh registers, or the values written by the row before would pass for
        // this one's.
        Prepare();
        registerCount = c.count;
        const std::vector<int16_t> expected = Expected(c.written);

        CopyDataToRegister100(bytes);

        EXPECT_EQ(memory, expected);
        ExpectHostStateUntouched();
    }
}

TEST_F(CopyDataToRegister100Test, EveryByteValueIsSignExtended)
{
    QByteArray bytes;
    std::vector<int16_t> values;
    for (int b = 0; b < 256; ++b) { // starts with a zero byte
        bytes.append(static_cast<char>(b));
        // 127 stays 127, 128 becomes -128 and 255 becomes -1. All 256 values fill registers 100 to
        // 355, inside the block of 400.
        values.push_back(static_cast<int16_t>(b < 128 ? b : b - 256));
    }
    registerCount = kBlock;
    const std::vector<int16_t> expected = Expected(values);

    CopyDataToRegister100(bytes);

    EXPECT_EQ(memory, expected);
    ExpectHostStateUntouched();
}

TEST_F(CopyDataToRegister100Test, EmptyArrayWritesNothing)
{
    registerCount = kBlock;
    const std::vector<int16_t> expected = memory;

    // Qt tells a null array from an empty one, so both are tried.
    CopyDataToRegister100(QByteArray());
    CopyDataToRegister100(QByteArray(""));

    EXPECT_EQ(memory, expected);
    ExpectHostStateUntouched();
}

TEST_F(CopyDataToRegister100Test, NoAreaWritesNothing)
{
    const std::vector<int16_t> expected = memory;
    registerArea = nullptr;
    // The count would allow the write, which leaves the null area as the only thing to stop it.
    registerCount = kBlock;

    CopyDataToRegister100(QByteArray("\x01\x02\x03", 3));

    EXPECT_EQ(memory, expected);
    ExpectHostStateUntouched();
}

// Without the register lock: the copy completes while another thread holds
// it. The wait only tells a blocked copy from a finished one.
TEST_F(CopyDataToRegister100Test, TakesNoRegisterLock)
{
    registerCount = kBlock;
    const std::vector<int16_t> expected = Expected({1, 2});
    const QByteArray bytes("\x01\x02", 2);

    theDriver.registerLock.lock();
    std::future<void> copy =
        std::async(std::launch::async, [&bytes] { CopyDataToRegister100(bytes); });
    const bool finished = copy.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Unlocking has to come before copy.wait(): a copy blocked on the lock could otherwise never
    // finish, and the test would hang instead of failing. The wait also ends the other thread's
    // use of bytes and memory before they are compared.
    theDriver.registerLock.unlock();
    copy.wait();

    EXPECT_TRUE(finished) << "the copy waited for the register lock";
    EXPECT_EQ(memory, expected);
}

} // namespace

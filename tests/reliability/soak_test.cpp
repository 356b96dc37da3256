// SPDX-License-Identifier: MIT
// Long runs: many exchanges on one load, and many loads with a frame
// outstanding at each unload. Nothing may leak or grow; in the sanitizer
// builds LeakSanitizer checks the heap at the end of each run as well.
#include "driver_fixture.h"
#include "heap_in_use.h"

#include <dlfcn.h>

#include <memory>

namespace {

constexpr int kExchanges = 100000;
constexpr int kReloads = 1000;
// Generous: a steady loop holds one frame and nothing else.
constexpr std::size_t kAllowedGrowth = 64 * 1024;

// Replies that differ, so that every exchange visibly copies.
std::vector<QByteArray> rotatingReplies()
{
    std::vector<QByteArray> replies;
    for (int start : {0, 1, 2, 3})
        replies.push_back(patternReply(kReplyLength, start));
    return replies;
}

bool libraryIsLoaded()
{
    void *handle = dlopen(TALVEN_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

} // namespace

TEST_F(DriverTest, AHundredThousandExchangesNeitherFailNorGrow)
{
    const std::vector<QByteArray> replies = rotatingReplies();
    flash();
    std::size_t settled = 0;
    int failed = 0;
    for (int n = 0; n < kExchanges; ++n) {
        if (n == 1000)
            settled = heapInUse();
        const QByteArray &reply = replies[n % replies.size()];
        const ComFrame *frame = requestScan();
        const VarItem *status = frame ? dataCom(reply, n) : nullptr;
        const bool ok = frame && frame->replyLength == kReplyLength && trigger == 0 && status &&
                        status->int6 == 1 &&
                        reg(kReplyLength - 1) == signExtended(reply[kReplyLength - 1]) &&
                        lib.api().ComCommunication() == nullptr;
        if (!ok && ++failed <= 5)
            ADD_FAILURE() << "exchange " << n << " went wrong";
    }
    EXPECT_EQ(failed, 0);
    EXPECT_LE(heapInUse(), settled + kAllowedGrowth) << "heap grew over the run";
    for (int i = 0; i < kReplyLength; ++i)
        ASSERT_EQ(reg(i), signExtended(replies[(kExchanges - 1) % replies.size()][i]));
    EXPECT_EQ(firstTouched(-kGuard, 0), -1);
    EXPECT_EQ(firstTouched(kReplyLength, kRegisters + kGuard), -1);

    lib.unload();
    EXPECT_TRUE(noLeaksSoFar());
}

TEST_F(DriverTest, AThousandReloadsWithAFrameOutstandingLeaveNothingBehind)
{
    lib.unload();
    const QByteArray reply = patternReply(100);
    std::size_t settled = 0;
    for (int cycle = 0; cycle < kReloads; ++cycle) {
        if (cycle == 10)
            settled = heapInUse();
        auto driver = std::make_unique<LoadedDriver>();
        driver->api().FlashLocalRegister(&trigger, registers(), kRegisters);
        trigger = 1;
        ASSERT_NE(driver->api().ComCommunication(), nullptr) << "cycle " << cycle;
        driver->api().DataCom(&reply, 0);
        trigger = 1;
        ASSERT_NE(driver->api().ComCommunication(), nullptr) << "cycle " << cycle;
        const std::vector<int16_t> before = storage;

        driver.reset(); // unload with the frame still in the frame list
        ASSERT_FALSE(libraryIsLoaded()) << "cycle " << cycle << ": unload did not unload";
        ASSERT_EQ(trigger, 1) << "cycle " << cycle;
        ASSERT_EQ(storage, before) << "cycle " << cycle;
    }
    EXPECT_LE(heapInUse(), settled + kAllowedGrowth) << "heap grew over the reloads";
    EXPECT_TRUE(noLeaksSoFar());
}

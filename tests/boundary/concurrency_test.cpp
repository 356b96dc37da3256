// SPDX-License-Identifier: MIT
// DataCom on several threads at once over one outstanding request: the
// register lock keeps the driver's writes apart. Run under ThreadSanitizer.
#include "driver_fixture.h"

#include <atomic>
#include <thread>

TEST_F(DriverTest, ConcurrentDataComOverOneRequestLandsTheReplyWithoutARace)
{
    constexpr int kThreads = 8;
    constexpr int kCallsPerThread = 50;
    flash();
    ASSERT_NE(requestScan(), nullptr);
    const QByteArray reply = patternReply();
    reply.constData(); // shared, read-only from here on

    std::atomic<int> ready{0};
    std::vector<const VarItem *> results(kThreads);
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads) {}
            for (int call = 0; call < kCallsPerThread; ++call)
                results[t] = lib.api().DataCom(&reply, t);
        });
    }
    for (std::thread &thread : threads)
        thread.join();

    for (const VarItem *status : results) {
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status, results[0]);
        EXPECT_EQ(status->int6, 1);
    }
    EXPECT_EQ(trigger, 0);
    for (int i = 0; i < kReplyLength; ++i)
        ASSERT_EQ(reg(i), signExtended(reply[i])) << "register " << i;
    EXPECT_EQ(firstTouched(kReplyLength, kRegisters + kGuard), -1);
}

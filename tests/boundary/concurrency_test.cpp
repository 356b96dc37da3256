// SPDX-License-Identifier: MIT
// DataCom on several threads at once over one outstanding request: the
// register lock keeps the driver's writes apart. Run under ThreadSanitizer.
#include "driver_fixture.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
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

// Exchanges on one thread while the entry points with fixed results run on
// others, as a host's status page might call them: every exchange lands
// its reply, and every call gets its answer. Against the trace build the
// records of all threads go into the ring at once. 80 exchanges stay
// within a lap of the test sites' 256 KiB ring (a lap overtaking a stalled
// writer leaves a torn record, which the sites' traces are checked for);
// TALVEN_TEST_EXCHANGES asks more of a site with a large ring, enough to
// move the Windows trace's windows under the threads.
TEST_F(DriverTest, ExchangesOnOneThreadWhileOtherEntryPointsRunOnOthersEachGetTheirAnswer)
{
    constexpr int kOthers = 3;
    const char *asked = std::getenv("TALVEN_TEST_EXCHANGES");
    const int kExchanges = asked ? std::atoi(asked) : 80;
    flash();
    std::atomic<bool> done{false};
    std::atomic<int> wrongAnswers{0};
    std::vector<std::thread> others;
    for (int t = 0; t < kOthers; ++t) {
        others.emplace_back([&] {
            while (!done.load()) {
                wrongAnswers += lib.api().GetRegisterData() != 1;
                wrongAnswers += lib.api().QueryFinishFlag() != 1;
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
    }
    int failed = -1;
    for (int i = 0; i < kExchanges && failed < 0; ++i) {
        const QByteArray reply = patternReply(kReplyLength, i);
        if (!requestScan() || !dataCom(reply) || trigger != 0 || reg(0) != signExtended(reply[0]) ||
            reg(kReplyLength - 1) != signExtended(reply[kReplyLength - 1]))
            failed = i;
    }
    done = true;
    for (std::thread &thread : others)
        thread.join();
    EXPECT_EQ(failed, -1) << "the exchange that failed";
    EXPECT_EQ(wrongAnswers.load(), 0);
}

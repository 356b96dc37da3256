// SPDX-License-Identifier: MIT
// A host killed with SIGKILL in the middle of its run: the trace holds
// every call up to its last ones, read while it was written and after.
#include "trace_site.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

using namespace tracefile;

namespace {

QByteArray numberedReply(int number)
{
    QByteArray reply(2403, static_cast<char>(number & 0x7F));
    reply[0] = static_cast<char>(number & 0xFF);
    reply[1] = static_cast<char>((number >> 8) & 0xFF);
    return reply;
}

int numberOf(const Record &record)
{
    return record.replyBytes.size() < 2 ? -1 : record.replyBytes[0] | record.replyBytes[1] << 8;
}

// The host: exchanges until it is killed, each reply numbered; bounded all
// the same, should the test not get to kill it.
[[noreturn]] void runHost(TraceSite &site)
{
    if (!site.load())
        _exit(2);
    uint8_t trigger = 0;
    std::vector<int16_t> registers(4096);
    site.api().FlashLocalRegister(&trigger, registers.data(), 4096);
    for (int i = 0; i < 60000; ++i) {
        exchange(site.api(), trigger, numberedReply(i));
        site.api().ComCommunication();
        if (i % 64 == 63)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    _exit(3);
}

// DataCom records seen by following the trace as it is written. The file
// is there before the library has reserved its room and written its
// header: it is opened once it reads as a trace.
int followUntil(const std::string &path, int wanted)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::ifstream in;
    TraceReader reader;
    std::string error;
    for (;;) {
        in = std::ifstream(path, std::ios::binary);
        if (reader.open(in, TraceReader::Mode::kLive, &error))
            break;
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    int seen = 0;
    while (seen < wanted && std::chrono::steady_clock::now() < deadline) {
        Record record;
        const TraceReader::Step step = reader.next(&record);
        if (step == TraceReader::Step::kRecord) {
            seen += record.kind == kDataCom;
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (!reader.refresh(&error))
            return -1;
    }
    return seen;
}

} // namespace

TEST(TraceCrash, AHostKilledMidRunLeavesATraceReadableUpToItsLastCalls)
{
    TraceSite site;
    site.writeSettings("ring_size = 1M\n");
    const pid_t host = fork();
    ASSERT_GE(host, 0);
    if (host == 0)
        runHost(site);

    std::string path;
    for (int i = 0; i < 2000 && path.empty(); ++i) {
        const std::vector<std::string> found = site.files(".trace");
        if (!found.empty())
            path = found.front();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(path.empty()) << "no trace file appeared";
    EXPECT_GE(followUntil(path, 300), 300) << "followed while written";
    kill(host, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(host, &status, 0), host);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

    const ReadTrace trace = readTrace(path);
    ASSERT_EQ(trace.error, "");
    ASSERT_FALSE(trace.records.empty());
    EXPECT_NE(trace.records.back().kind, kUnload);
    // At most the one record being written when the host died is torn.
    EXPECT_LE(trace.stats.damagedRuns, 1u);
    EXPECT_LE(trace.stats.damagedBytes, alignedSize(kDataComBytes + 2403));
    int previous = -1;
    int replies = 0;
    for (const Record &record : trace.records) {
        if (record.kind != kDataCom)
            continue;
        ++replies;
        if (previous >= 0) {
            EXPECT_EQ(numberOf(record), previous + 1) << "a reply missing before the last ones";
        }
        previous = numberOf(record);
    }
    EXPECT_GE(previous, 299);
    EXPECT_GE(replies, 300);
    EXPECT_GE(trace.header.calls[kDataCom], uint64_t(previous + 1));
    ASSERT_TRUE(trace.slot(kFlashLocalRegister));
}

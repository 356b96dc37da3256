// SPDX-License-Identifier: MIT
// A host killed with SIGKILL in the middle of its run: the trace holds
// every call up to its last ones, read while it was written and after.
// And the trace file cut short, deleted, replaced or moved by another
// program while the host runs: the host goes on as with the ordinary
// library; tracing stops where the file is no longer its trace, and the
// status file says why.
#include "trace_site.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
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

// The host's trace file, once it appears; empty if none does.
std::string traceOf(const TraceSite &site)
{
    for (int i = 0; i < 2000; ++i) {
        const std::vector<std::string> found = site.files(".trace");
        if (!found.empty())
            return found.front();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
}

// A descriptor the host holds on a deleted trace file, which would keep
// its room on disk.
bool holdsDeletedTrace()
{
    bool held = false;
    if (DIR *fds = opendir("/proc/self/fd")) {
        while (const dirent *entry = readdir(fds)) {
            char target[4096] = {};
            const std::string link = std::string("/proc/self/fd/") + entry->d_name;
            if (readlink(link.c_str(), target, sizeof target - 1) > 0 &&
                std::string(target).find(".trace (deleted)") != std::string::npos)
                held = true;
        }
        closedir(fds);
    }
    return held;
}

// The host of a file changed under it: exchanges, each reply checked in the
// registers, until a quarter of a second after `told` becomes readable, then
// unloads. Exits 0 if every exchange went through.
[[noreturn]] void runHostUntilTold(TraceSite &site, int told)
{
    if (!site.load())
        _exit(2);
    uint8_t trigger = 0;
    std::vector<int16_t> registers(4096);
    site.api().FlashLocalRegister(&trigger, registers.data(), 4096);
    std::chrono::steady_clock::time_point end = std::chrono::steady_clock::time_point::max();
    for (int i = 0; i < 200000 && std::chrono::steady_clock::now() < end; ++i) {
        const QByteArray reply = numberedReply(i);
        if (!exchange(site.api(), trigger, reply) || trigger != 0 ||
            registers[0] != static_cast<signed char>(reply[0]) ||
            registers[2402] != static_cast<signed char>(reply[2402]))
            _exit(4);
        pollfd ready = {told, POLLIN, 0};
        if (end == std::chrono::steady_clock::time_point::max() && poll(&ready, 1, 0) == 1)
            end = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
        if (i % 16 == 15)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const bool held = holdsDeletedTrace();
    site.unload();
    _exit(held ? 5 : 0);
}

struct FileChange {
    const char *name;
    std::function<void(const std::string &trace)> change;
    const char *stoppedFor; // nullptr: tracing goes on
};

const FileChange kChanges[] = {
    {"cut to 0 bytes", [](const std::string &trace) { EXPECT_EQ(truncate(trace.c_str(), 0), 0); },
     "the trace file was cut short by another program"},
    {"cut to its header",
     [](const std::string &trace) { EXPECT_EQ(truncate(trace.c_str(), kHeaderBytes), 0); },
     "the trace file was cut short by another program: it holds "},
    {"emptied by a shell redirection", [](const std::string &trace) { std::ofstream{trace}; },
     "the trace file was cut short by another program"},
    {"deleted", [](const std::string &trace) { EXPECT_EQ(unlink(trace.c_str()), 0); },
     "the trace file was deleted or replaced by another program"},
    {"replaced",
     [](const std::string &trace) {
         std::ofstream(trace + ".new") << "another program's file\n";
         EXPECT_EQ(rename((trace + ".new").c_str(), trace.c_str()), 0);
     },
     "the trace file was deleted or replaced by another program"},
    {"moved to another name",
     [](const std::string &trace) {
         EXPECT_EQ(rename(trace.c_str(), (trace + ".old").c_str()), 0);
     },
     nullptr},
};

void PrintTo(const FileChange &change, std::ostream *out) { *out << change.name; }

class TraceFileChanged : public ::testing::TestWithParam<FileChange> {};

TEST_P(TraceFileChanged, LeavesTheHostRunningAndStopsTracingWhereTheTraceIsGone)
{
    TraceSite site;
    site.writeSettings("ring_size = 1M\n");
    int tell[2];
    ASSERT_EQ(pipe(tell), 0);
    const pid_t host = fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
        close(tell[1]);
        runHostUntilTold(site, tell[0]);
    }
    close(tell[0]);
    const std::string path = traceOf(site);
    ASSERT_FALSE(path.empty()) << "no trace file appeared";
    EXPECT_GE(followUntil(path, 300), 300);
    GetParam().change(path);
    signal(SIGPIPE, SIG_IGN); // a host already gone is told by its status below
    EXPECT_EQ(write(tell[1], "x", 1), 1);
    close(tell[1]);
    int status = 0;
    ASSERT_EQ(waitpid(host, &status, 0), host);
    ASSERT_TRUE(WIFEXITED(status)) << "the host ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "4: an exchange failed; 5: a deleted trace is held";

    const std::string text = fileText(site.onlyFile(".status.txt"));
    const std::string::size_type stopped = text.find("\ntracing stopped after ");
    if (!GetParam().stoppedFor) {
        EXPECT_EQ(stopped, std::string::npos) << text;
        const ReadTrace trace = readTrace(path + ".old");
        ASSERT_EQ(trace.error, "");
        EXPECT_EQ(trace.stats.damagedBytes, 0u);
        ASSERT_FALSE(trace.records.empty());
        EXPECT_EQ(trace.records.back().kind, kUnload);
        return;
    }
    ASSERT_NE(stopped, std::string::npos) << text;
    EXPECT_NE(text.find(GetParam().stoppedFor, stopped), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n') << text;
    // Nothing written after the stop: no unload record, no header again.
    const ReadTrace trace = readTrace(path);
    for (const Record &record : trace.records)
        EXPECT_NE(record.kind, kUnload);
}

INSTANTIATE_TEST_SUITE_P(Site, TraceFileChanged, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<FileChange> &info) {
                             std::string name;
                             for (const char *p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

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

// SPDX-License-Identifier: MIT
// What the trace build records of the calls a host makes, read back with
// the tools' reader: every entry point with its arguments and results,
// what the exchange read and wrote, idle polls as runs, and a ring that
// keeps the header and the newest calls within its bound.
#include "trace_site.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

using namespace tracefile;

namespace {

// Byte i is (seed + 7 * i) mod 256: seed 3 gives 3, 10, 17, and byte 37 wraps from 262 to 6. As 7
// is odd, 256 bytes in a row hold each value once, so a copy shifted by a few bytes shows up, and
// two seeds less than 256 apart differ at every byte.
QByteArray replyOf(int length, int seed)
{
    QByteArray reply(length, '\0');
    for (int i = 0; i < length; ++i)
        reply[i] = static_cast<char>((seed + i * 7) & 0xFF);
    return reply;
}

// Widened through uintptr_t, so a 32-bit host's pointer is not sign-extended on its way to 64
// bits. The function's own address also serves below as a callback that is only to be recognised
// in the record.
uint64_t addressOf(const void *p) { return reinterpret_cast<uintptr_t>(p); }

// Order and repeats are kept, so one comparison with a list checks the number, the kinds and the
// order of the records.
std::vector<uint16_t> kinds(const std::vector<Record> &records)
{
    std::vector<uint16_t> found;
    for (const Record &record : records)
        found.push_back(record.kind);
    return found;
}

// The library is handed the addresses of the trigger byte and the registers, so neither may move
// while exchanges run: the vector must not be resized after FlashLocalRegister.
struct HostMemory {
    uint8_t trigger = 0;
    // 0x5A5A is no sign-extended byte (0x5A alone would give 0x005A), so a register that no reply
    // reached cannot pass for one that holds a reply byte.
    std::vector<int16_t> registers = std::vector<int16_t>(4096, 0x5A5A);
    unsigned char comInfo[64] = {};
};

} // namespace

// The records are checked by their index, so a call added, dropped or moved here shifts every
// r[...] after it.
TEST(TraceRecording, RecordsEveryCallWithItsArgumentsResultsAndWhatTheExchangeRead)
{
    TraceSite site;
    site.writeSettings("# a site's settings\nring_size = 1M\n");
    HostMemory host;
    const QByteArray reply = replyOf(2403, 3);
    const QByteArray shortReply = replyOf(10, 9);
    const VarItem *status = nullptr;
    ASSERT_TRUE(site.load());
    const EntryPoints &api = site.api();
    api.SetComInfo(reinterpret_cast<ComInfo *>(host.comInfo));
    api.FlashLocalRegister(&host.trigger, host.registers.data(), 3000);
    api.RegistCallBackFuncIntf(nullptr, reinterpret_cast<TalvenHostCallback>(&addressOf));
    EXPECT_EQ(api.QueryFinishFlag(), 1);
    // Five polls with the trigger byte at 0 are to fold into a single record with a count of 5.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(api.ComCommunication(), nullptr);
    host.trigger = 1;
    const ComFrame *frame = api.ComCommunication();
    ASSERT_NE(frame, nullptr);
    status = api.DataCom(&reply, 42);
    api.DataCom(&shortReply, -1);
    // This poll, with the trigger byte cleared by the first reply, ends the exchange. Both replies
    // before it are taken; the DataCom after it finds nothing outstanding.
    EXPECT_EQ(api.ComCommunication(), nullptr);
    EXPECT_EQ(api.DataCom(&reply, 0), status); // nothing outstanding
    site.unload();

    const ReadTrace trace = readTrace(site.onlyFile(".trace"));
    ASSERT_EQ(trace.error, "");
    EXPECT_EQ(trace.stats.damagedBytes, 0u);
    EXPECT_EQ(trace.stats.overwrittenBytes, 0u);
    // Fourteen calls, less four for the five polls folded into one record, plus the load and the
    // unload: twelve records. A lone idle poll still gets a record of its own.
    ASSERT_EQ(
        kinds(trace.records),
        (std::vector<uint16_t>{kLoad, kSetComInfo, kFlashLocalRegister, kRegistCallBackFuncIntf,
                               kQueryFinishFlag, kIdlePolls, kComCommunication, kDataCom, kDataCom,
                               kIdlePolls, kDataCom, kUnload}));
    const std::vector<Record> &r = trace.records;
    EXPECT_EQ(r[0].libraryPath, site.library());
    EXPECT_EQ(r[0].pid, static_cast<uint32_t>(getpid()));
    EXPECT_EQ(r[0].pointerBits, sizeof(void *) * 8);
    EXPECT_EQ(r[0].platform, kPlatformLinux);
    EXPECT_EQ(r[1].address, addressOf(host.comInfo));
    EXPECT_EQ(r[2].triggerAddress, addressOf(&host.trigger));
    EXPECT_EQ(r[2].registerAddress, addressOf(host.registers.data()));
    EXPECT_EQ(r[2].registerCount, 3000);
    EXPECT_EQ(r[3].callback1, 0u);
    EXPECT_EQ(r[3].callback2, reinterpret_cast<uintptr_t>(&addressOf));
    EXPECT_EQ(r[4].result, 1);
    EXPECT_EQ(r[5].idleCount, 5u);
    EXPECT_EQ(r[5].triggerSeen, 0);
    // Not strictly later: all five polls may fall within one microsecond.
    EXPECT_GE(r[5].idleLastTimeUs, r[5].timeUs);

    EXPECT_EQ(r[6].triggerSeen, 1);
    EXPECT_EQ(r[6].frame, addressOf(frame));
    EXPECT_EQ(r[6].sendLength, 16);
    EXPECT_EQ(r[6].replyLength, 2403);
    EXPECT_EQ(r[6].sendSize, 16u);
    EXPECT_EQ(std::string(r[6].request.begin(), r[6].request.end()), "MD0000076001101\n");

    const Record &taken = r[7];
    // Compared whole rather than flag by flag, so a flag too many fails as well.
    EXPECT_EQ(taken.flags,
              kFlagOutstanding | kFlagReplyRead | kFlagTriggerCleared | kFlagBytesKept);
    EXPECT_EQ(taken.replyAddress, addressOf(&reply));
    EXPECT_EQ(taken.checkArgument, 42);
    EXPECT_EQ(taken.statusItem, addressOf(status));
    EXPECT_EQ(taken.statusWord, 1);
    EXPECT_EQ(taken.replySize, 2403);
    EXPECT_EQ(taken.replyBytes, std::vector<uint8_t>(reply.begin(), reply.end()));
    EXPECT_EQ(taken.replyCheck, checkValue(reply.constData(), 2403));
    EXPECT_EQ(taken.registersWritten, 2403);
    // The second reply wrote registers 0 to 9 over the first.
    const Record &again = r[8];
    EXPECT_EQ(again.registersWritten, 10);
    // The host's registers can be checked after the fact because nothing wrote 0 to 9 after this
    // reply. For the first reply that no longer holds, so its register check is not compared.
    EXPECT_EQ(again.registerCheck, registerCheckOf(host.registers.data(), 10));
    EXPECT_EQ(again.checkArgument, -1);
    EXPECT_EQ(r[9].triggerSeen, 0);
    EXPECT_EQ(r[10].flags, 0) << "nothing outstanding: nothing read, the trigger byte left alone";
    // A size of -1 says that the reply was not looked at, although one of 2403 bytes was passed.
    EXPECT_EQ(r[10].replySize, -1);

    // Positions must grow from record to record, while times may be equal for calls in the same
    // microsecond.
    for (size_t i = 1; i < r.size(); ++i) {
        EXPECT_GT(r[i].position, r[i - 1].position);
        EXPECT_GE(r[i].timeUs, r[i - 1].timeUs);
        EXPECT_EQ(r[i].thread, r[0].thread);
    }
    // The header counts calls, not records: 5 + 1 + 1 polls, six of them idle, and three DataCom
    // calls including the one that read nothing.
    EXPECT_EQ(trace.header.calls[kComCommunication], 7u);
    EXPECT_EQ(trace.header.calls[kDataCom], 3u);
    EXPECT_EQ(trace.header.idlePolls, 6u);
    EXPECT_EQ(trace.header.lost, 0u);
    ASSERT_TRUE(trace.slot(kFlashLocalRegister));
    EXPECT_EQ(trace.slot(kFlashLocalRegister)->registerCount, 3000);
    EXPECT_EQ(trace.slot(kLoad)->libraryPath, site.library());

    const std::string status_ = fileText(site.onlyFile(".status.txt"));
    EXPECT_NE(status_.find("tracing into " + site.onlyFile(".trace")), std::string::npos)
        << status_;
}

TEST(TraceRecording, LengthsOnlyKeepsEachReplysLengthAndCheckValuesButNotItsBytes)
{
    TraceSite site;
    site.writeSettings("replies = lengths\n");
    HostMemory host;
    const QByteArray reply = replyOf(2403, 1);
    ASSERT_TRUE(site.load());
    // Fewer registers than the reply has bytes: 64 are written, while the size and check value
    // still cover all 2403 bytes.
    site.api().FlashLocalRegister(&host.trigger, host.registers.data(), 64);
    ASSERT_TRUE(exchange(site.api(), host.trigger, reply));
    site.unload();

    const ReadTrace trace = readTrace(site.onlyFile(".trace"));
    ASSERT_EQ(trace.error, "");
    EXPECT_TRUE(trace.header.replyLengthsOnly);
    // Load, FlashLocalRegister, the poll that offers the frame, DataCom and unload, so index 3 is
    // the reply.
    ASSERT_EQ(trace.records.size(), 5u);
    const Record &taken = trace.records[3];
    EXPECT_FALSE(taken.has(kFlagBytesKept));
    EXPECT_TRUE(taken.replyBytes.empty());
    EXPECT_EQ(taken.replySize, 2403);
    EXPECT_EQ(taken.replyCheck, checkValue(reply.constData(), 2403));
    EXPECT_EQ(taken.registersWritten, 64);
    EXPECT_EQ(taken.registerCheck, registerCheckOf(host.registers.data(), 64));
}

// Twenty rings' worth of exchanges: the file stays at its size, the header
// keeps the load record and the configuration, the ring the newest calls,
// read while the library is loaded. The calls of a burst go out with a
// call 0.1 ms after it, as the next poll of a host's loop.
TEST(TraceRecording, ARunFarLongerThanTheRingKeepsTheHeaderAndTheNewestCallsWithinItsBound)
{
    // The replies alone come to 600 * 2403 = 1441800 bytes, more than the 20 * 65536 = 1310720
    // that the write position must pass below.
    constexpr int kExchanges = 600;
    TraceSite site;
    site.writeSettings("ring_size = 64K\n");
    HostMemory host;
    ASSERT_TRUE(site.load());
    site.api().FlashLocalRegister(&host.trigger, host.registers.data(), 4096);
    for (int i = 0; i < kExchanges; ++i) {
        // Seeds repeat their pattern after 256 exchanges, far more than the ring holds, so each
        // reply still in it can be told from the others.
        ASSERT_TRUE(exchange(site.api(), host.trigger, replyOf(2403, i)));
        site.api().ComCommunication();
    }
    // Ten times the 0.1 ms, so the poll that follows sends out what the burst still holds. Without
    // the two, the newest records might not be in the file when it is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    site.api().ComCommunication();
    const std::string path = site.onlyFile(".trace");
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    EXPECT_EQ(static_cast<uint64_t>(file.tellg()), kHeaderBytes + 64 * 1024u);

    const ReadTrace trace = readTrace(path); // while loaded, as a live trace
    ASSERT_EQ(trace.error, "");
    EXPECT_GT(trace.header.head, 20u * 64 * 1024);
    EXPECT_EQ(trace.stats.damagedBytes, 0u);
    // The same as at least head - 65536: what is left unread by overwriting can be no larger than
    // the ring.
    EXPECT_GT(trace.stats.overwrittenBytes, trace.header.head - 64 * 1024 - 1);
    ASSERT_TRUE(trace.slot(kLoad));
    EXPECT_EQ(trace.slot(kLoad)->libraryPath, site.library());
    ASSERT_TRUE(trace.slot(kFlashLocalRegister));
    EXPECT_EQ(trace.slot(kFlashLocalRegister)->registerAddress, addressOf(host.registers.data()));
    EXPECT_EQ(trace.header.calls[kDataCom], uint64_t(kExchanges));

    ASSERT_FALSE(trace.records.empty());
    EXPECT_EQ(trace.records.back().kind, kIdlePolls);
    int seen = 0;
    // Backwards from the newest: the first DataCom met must carry the reply of exchange 599, the
    // next 598, so a gap or a swap fails at once.
    for (auto it = trace.records.rbegin(); it != trace.records.rend(); ++it) {
        if (it->kind != kDataCom)
            continue;
        const QByteArray expected = replyOf(2403, kExchanges - 1 - seen++);
        EXPECT_EQ(it->replyBytes, std::vector<uint8_t>(expected.begin(), expected.end()));
    }
    // About 25 fit, as 65536 / 2560 is 25.6; 20 leaves room for the other records and the ring's
    // wrapped end.
    EXPECT_GE(seen, 20); // what 64 KiB holds of 2.5 KiB exchanges
}

// Every documented size, 64K to 1G, and a plain number of bytes: the file
// is the header and the ring, and it reads back whole; a 1 GiB ring in a
// 32-bit host too, which has no room to map it.
struct RingCase {
    // Becomes part of the test's name, so it may hold letters, digits and underscores but no
    // spaces.
    const char *name;
    const char *setting;
    uint64_t bytes;
    const char *shown;
};

class RingSizes : public ::testing::TestWithParam<RingCase> {};

TEST_P(RingSizes, EachHoldsTheCallsAndReadsBackWhole)
{
    const RingCase &c = GetParam();
    TraceSite site;
    site.writeSettings(std::string("ring_size = ") + c.setting + "\n");
    HostMemory host;
    ASSERT_TRUE(site.load());
    site.api().FlashLocalRegister(&host.trigger, host.registers.data(), 4096);
    // Twenty replies are 48060 bytes, which fits even the 64 KiB ring, so none may be missing at
    // any size.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(exchange(site.api(), host.trigger, replyOf(2403, i)));
    site.unload();

    const std::string path = site.onlyFile(".trace");
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    EXPECT_EQ(static_cast<uint64_t>(file.tellg()), kHeaderBytes + c.bytes);
    const ReadTrace trace = readTrace(path);
    ASSERT_EQ(trace.error, "");
    EXPECT_EQ(trace.header.ringBytes, c.bytes);
    EXPECT_EQ(trace.stats.damagedBytes, 0u);
    EXPECT_EQ(trace.header.calls[kDataCom], 20u);
    int kept = 0;
    for (const Record &record : trace.records)
        kept += record.kind == kDataCom && record.replyBytes.size() == 2403;
    EXPECT_EQ(kept, 20) << "every reply kept";
    ASSERT_FALSE(trace.records.empty());
    EXPECT_EQ(trace.records.back().kind, kUnload);
    const std::string status = fileText(site.onlyFile(".status.txt"));
    // The bracket before and the comma after pin the whole size, so a longer number ending in the
    // same digits does not match.
    EXPECT_NE(status.find(std::string("(ring of ") + c.shown + ", "), std::string::npos) << status;
}

INSTANTIATE_TEST_SUITE_P(Site, RingSizes,
                         ::testing::Values(RingCase{"Smallest", "64K", 65536, "64 KiB"},
                                           RingCase{"PlainBytes", "65544", 65544, "65544 bytes"},
                                           RingCase{"Default", "16M", 16u << 20, "16 MiB"},
                                           RingCase{"Largest", "1G", 1u << 30, "1 GiB"}),
                         [](const ::testing::TestParamInfo<RingCase> &info) {
                             return std::string(info.param.name);
                         });

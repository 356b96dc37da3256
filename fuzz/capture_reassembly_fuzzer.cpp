// SPDX-License-Identifier: MIT
// The reassembly behind the capture reader, without a file in front of
// it: the input is a run of IP packets, each a byte of flags (bit 0: IPv6)
// and a 16-bit big-endian length before it, every packet 1 ms after the
// last; they go to the reassembly and the range finder's sessions as a
// file's packets would.
#include "capture/device_sessions.h"
#include "capture/tcp_reassembly.h"
#include "fuzz_check.h"

namespace {

struct Counts : capture::SessionSink {
    std::size_t begunCount = 0;
    void begun(std::size_t index, const capture::DeviceSession &) override
    {
        FUZZ_CHECK(index == begunCount++);
    }
    void exchange(std::size_t index, capture::RecordedExchange &&exchange) override
    {
        FUZZ_CHECK(index < begunCount);
        FUZZ_CHECK(!exchange.request.empty() && exchange.request.back() == '\n');
    }
    void ended(std::size_t index, const capture::DeviceSession &session) override
    {
        FUZZ_CHECK(index < begunCount);
        FUZZ_CHECK(session.clean <= session.replies);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    Counts counts;
    capture::SessionFinder finder({}, &counts);
    capture::TcpReassembly reassembly(&finder);
    double time = 0;
    for (std::size_t at = 0; at + 3 <= size;) {
        const bool v6 = data[at] & 1;
        const std::size_t length = static_cast<std::size_t>(data[at + 1] << 8 | data[at + 2]);
        at += 3;
        const std::size_t taken = length < size - at ? length : size - at;
        reassembly.add(v6 ? capture::IpVersion::V6 : capture::IpVersion::V4, data + at, taken,
                       time);
        at += taken;
        time += 0.001;
    }
    reassembly.finish();
    finder.finish();
    return 0;
}

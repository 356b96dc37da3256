// SPDX-License-Identifier: MIT
// Writes a capture of COUNT connections to the range finder, one scan on
// each, as talven-host --record writes them, for bench/replay_memory.sh:
// what a replay keeps of a connection once it ended shows in the memory
// of a capture of many.
// Usage: many_connections COUNT FILE
#include "capture/session_recorder.h"
#include "wire/reply_format.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s COUNT FILE\n", argv[0]);
        return 2;
    }
    const long count = std::strtol(argv[1], nullptr, 10);
    std::string error;
    auto recorder = capture::SessionRecorder::create(argv[2], &error);
    if (!recorder) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    wire::Scan scan;
    scan.distances.assign(wire::kSteps, 1500);
    // A connection every millisecond, its reply 100 us after the request.
    auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
    const capture::Endpoint device{"127.0.0.1", 4001};
    for (long n = 0; n < count; ++n) {
        const capture::Endpoint host{"127.0.0.1", static_cast<uint16_t>(20000 + n % 40000)};
        recorder->stampAt(at);
        recorder->connected(host, device, at);
        recorder->sent(scan::kScanRequest, scan::kScanRequestLength);
        scan.timestamp = static_cast<uint32_t>(n) & wire::kTimestampMask;
        const std::string reply = wire::encodeReply(scan);
        recorder->stampAt(at + std::chrono::microseconds(100));
        recorder->received(reply.data(), reply.size());
        recorder->stampAt(at + std::chrono::microseconds(200));
        recorder->hostClosed(false);
        at += std::chrono::milliseconds(1);
    }
    if (!recorder->error().empty()) {
        std::fprintf(stderr, "%s\n", recorder->error().c_str());
        return 1;
    }
    return 0;
}

// SPDX-License-Identifier: MIT
// Writes the seed corpora of fuzz/corpus: replies from the encoder, as the
// range finder sends them, and a few inputs for the frame toolbox.
// Usage: fuzz_seeds CORPUS_DIR (the folder that holds one folder per target)
#include "intake_input.h"
#include "wire/reply_format.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// The 0 for the first 20 steps stands for no echo, steps 20 to 399 rise from 1520 to 1899, and the
// rest stay at 700.
wire::Scan exampleScan()
{
    wire::Scan scan;
    scan.timestamp = 0x123456;
    for (int step = 0; step < wire::kSteps; ++step) // a wall, a near object, no echo
        scan.distances.push_back(step < 20 ? 0 : step < 400 ? 1500 + step : 700);
    return scan;
}

// Binary mode keeps newlines and zero bytes as given; a seed that already exists is replaced.
void write(const fs::path &dir, const std::string &name, const std::string &bytes)
{
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary) << bytes;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
        return 2;
    }
    const fs::path corpus = argv[1];
    const std::string good = wire::encodeReply(exampleScan());
    const std::string echo(scan::kScanRequest, scan::kScanRequestLength);
    const std::string refused = wire::encodeStatusReply(echo, "50");
    // The accepted acknowledgement is kept from the good reply and the error follows it, whereas
    // in `refused` the error status takes the acknowledgement's place.
    const std::string scanFailed =
        good.substr(0, wire::kAckLength) +
        wire::encodeStatusReply(std::string(wire::kScanEcho, scan::kScanRequestLength), "10");

    const fs::path decoder = corpus / "reply_decoder_fuzzer";
    write(decoder, "good", good);
    write(decoder, "refused", refused);
    write(decoder, "scan-failed", scanFailed);
    write(decoder, "cut-in-data", good.substr(0, 700));

    const fs::path intakeDir = corpus / "reply_intake_fuzzer";
    // One input is reused for all the seeds below, so a field keeps its value until it is set
    // again.
    intake::Input input;
    input.triggerAtPoll = 1;
    input.registerCount = 4096;
    write(intakeDir, "whole-reply", intake::serialize(input, good));
    // The reply is longer than the area, so only its first 64 bytes may reach registers.
    input.registerCount = 64;
    write(intakeDir, "count-below-reply", intake::serialize(input, good));
    input.registerCount = 0;
    write(intakeDir, "count-zero", intake::serialize(input, refused));
    input.registerCount = -1;
    write(intakeDir, "count-negative", intake::serialize(input, refused));
    input.registerCount = 4096;
    input.flags = intake::kNullReply;
    write(intakeDir, "null-reply", intake::serialize(input, ""));
    // The null-reply flag must go, or this reply would be ignored too. With 2 at the poll no
    // request is outstanding, so DataCom must leave the 1 and the registers alone.
    input.flags = 0;
    input.triggerAtPoll = 2;
    input.triggerAtDataCom = 1;
    write(intakeDir, "no-request", intake::serialize(input, refused));

    const fs::path utils = corpus / "frame_utils_fuzzer";
    write(utils, "check-digits", "123456789");
    write(utils, "hex-codes", "0123456789:;<=>?@ABCDEFGafz/\x7f");
    // The explicit length keeps the leading zero bytes, which would otherwise end the string. Read
    // as little-endian 32-bit values, these are the minimum, the maximum and -1.
    write(utils, "extremes", std::string("\x00\x00\x00\x80\xff\xff\xff\x7f\xff\xff\xff\xff", 12));
    return 0;
}

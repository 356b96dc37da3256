// SPDX-License-Identifier: MIT
// The host's strict reply decoder on any bytes: it stays inside them, and
// whatever it accepts is exactly what the encoder writes for that result.
#include "fuzz_check.h"
#include "wire/reply_format.h"

#include <cstring>
#include <string>

namespace {

bool startsWith(const uint8_t *data, std::size_t size, const std::string &prefix)
{
    return size >= prefix.size() && std::memcmp(data, prefix.data(), prefix.size()) == 0;
}

// An error reply either replaces the acknowledgement or follows an accepted
// one; errorOffset points at its status line.
void checkDeviceError(const uint8_t *data, std::size_t size, const wire::DecodeResult &result)
{
    FUZZ_CHECK(result.deviceStatus.size() == 2);
    const std::string acknowledgement = wire::encodeStatusReply(
        std::string(scan::kScanRequest, scan::kScanRequestLength), wire::kStatusAccepted);
    std::string expected;
    if (result.errorOffset == static_cast<std::size_t>(scan::kScanRequestLength)) {
        expected = wire::encodeStatusReply(
            std::string(scan::kScanRequest, scan::kScanRequestLength), result.deviceStatus);
    } else {
        FUZZ_CHECK(result.errorOffset == acknowledgement.size() + scan::kScanRequestLength);
        expected = acknowledgement +
                   wire::encodeStatusReply(std::string(wire::kScanEcho, scan::kScanRequestLength),
                                           result.deviceStatus);
    }
    FUZZ_CHECK(startsWith(data, size, expected));
    FUZZ_CHECK(wire::isCompleteErrorReply(data, size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    const wire::DecodeResult result = wire::decodeReply(data, size);
    switch (result.status) {
    case wire::DecodeStatus::Ok: {
        FUZZ_CHECK(result.error.empty());
        FUZZ_CHECK(result.scan.distances.size() == static_cast<std::size_t>(wire::kSteps));
        const std::string encoded = wire::encodeReply(result.scan);
        FUZZ_CHECK(encoded.size() == size);
        FUZZ_CHECK(std::memcmp(encoded.data(), data, size) == 0);
        break;
    }
    case wire::DecodeStatus::DeviceError: checkDeviceError(data, size, result); break;
    case wire::DecodeStatus::Invalid:
        FUZZ_CHECK(!result.error.empty());
        FUZZ_CHECK(result.errorOffset <= size);
        break;
    }
    // The collector's early stop never disagrees with the decoder about an
    // error reply it has seen whole.
    if (wire::isCompleteErrorReply(data, size))
        FUZZ_CHECK(result.status != wire::DecodeStatus::Ok);
    return 0;
}

// SPDX-License-Identifier: MIT
// How an input of reply_intake_fuzzer is read, shared with the seed writer:
//
//   bytes 0-3  register count, signed 32-bit little-endian
//   byte  4    flags (kNullTrigger, kNullArea, kNullReply)
//   byte  5    trigger byte at ComCommunication (1: a request is outstanding)
//   byte  6    trigger byte the host leaves at DataCom
//   rest       the reply
#ifndef TALVEN_FUZZ_INTAKE_INPUT_H
#define TALVEN_FUZZ_INTAKE_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace intake {

constexpr std::size_t kHeaderLength = 7;

constexpr uint8_t kNullTrigger = 1 << 0;
constexpr uint8_t kNullArea = 1 << 1;
constexpr uint8_t kNullReply = 1 << 2;

struct Input {
    int32_t registerCount = 0;
    uint8_t flags = 0;
    uint8_t triggerAtPoll = 0;
    uint8_t triggerAtDataCom = 0;
    const uint8_t *reply = nullptr;
    std::size_t replyLength = 0;
};

inline bool parse(const uint8_t *data, std::size_t size, Input *input)
{
    if (size < kHeaderLength)
        return false;
    uint32_t count = 0;
    for (int i = 3; i >= 0; --i)
        count = (count << 8) | data[i];
    std::memcpy(&input->registerCount, &count, sizeof count);
    input->flags = data[4];
    input->triggerAtPoll = data[5];
    input->triggerAtDataCom = data[6];
    input->reply = data + kHeaderLength;
    input->replyLength = size - kHeaderLength;
    return true;
}

inline std::string serialize(const Input &input, const std::string &reply)
{
    uint32_t count = 0;
    std::memcpy(&count, &input.registerCount, sizeof count);
    std::string out;
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((count >> (8 * i)) & 0xFF));
    out.push_back(static_cast<char>(input.flags));
    out.push_back(static_cast<char>(input.triggerAtPoll));
    out.push_back(static_cast<char>(input.triggerAtDataCom));
    return out + reply;
}

} // namespace intake

#endif

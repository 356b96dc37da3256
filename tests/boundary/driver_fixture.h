// SPDX-License-Identifier: MIT
// A freshly loaded library, a trigger byte and a register area that sits
// between guard registers, as a host would set them up.
#ifndef TALVEN_TESTS_DRIVER_FIXTURE_H
#define TALVEN_TESTS_DRIVER_FIXTURE_H

#include "loaded_driver.h"

#include <gtest/gtest.h>

#include <vector>

constexpr int kReplyLength = 2403;
constexpr int16_t kUntouched = 0x5A5A; // never a sign-extended byte
const char kScanRequest[] = "MD0000076001101\n";

// Every byte value, over and over: the whole sign extension in one reply.
inline QByteArray patternReply(int length = kReplyLength, int start = 0)
{
    QByteArray reply(length, '\0');
    for (int i = 0; i < length; ++i)
        reply[i] = static_cast<char>((start + i * 7) & 0xFF);
    return reply;
}

inline int16_t signExtended(char byte)
{
    return static_cast<int16_t>(static_cast<signed char>(byte));
}

class DriverTest : public ::testing::Test {
protected:
    static constexpr int kGuard = 64;
    static constexpr int kRegisters = 4096;

    DriverTest() : storage(kGuard + kRegisters + kGuard, kUntouched) {}

    int16_t *registers() { return storage.data() + kGuard; }
    int16_t reg(int i) const { return storage[kGuard + i]; }

    // Host settings; registerCount defaults to the whole area.
    void flash(int32_t count = kRegisters)
    {
        lib.api().FlashLocalRegister(&trigger, registers(), count);
    }

    ComFrame *requestScan()
    {
        trigger = 1;
        return lib.api().ComCommunication();
    }

    VarItem *dataCom(const QByteArray &reply, int32_t check = 0)
    {
        return lib.api().DataCom(&reply, check);
    }

    // Index of the first register in [from, to) that differs from its
    // untouched value, or -1; negative indexes reach into the guard.
    int firstTouched(int from, int to) const
    {
        for (int i = from; i < to; ++i)
            if (reg(i) != kUntouched)
                return i;
        return -1;
    }

    int32_t statusWord() const;
    int frameListSize() const;

    LoadedDriver lib;
    uint8_t trigger = 0;
    std::vector<int16_t> storage;
};

#endif

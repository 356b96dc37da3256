// SPDX-License-Identifier: MIT
// A host that has only the offset table: on the 32-bit target it reads the
// frame and the status item at raw byte offsets.
#include "driver_fixture.h"

#include <cstring>

namespace {

// Used on the 32-bit target only.
[[maybe_unused]] int32_t wordAt(const void *record, int offset)
{
    int32_t value;
    std::memcpy(&value, static_cast<const char *>(record) + offset, sizeof value);
    return value;
}

template <typename T> const T &objectAt(const void *record, int offset)
{
    return *reinterpret_cast<const T *>(static_cast<const char *>(record) + offset);
}

} // namespace

TEST_F(DriverTest, AFrameAndTheStatusItemReadAtTheHostsByteOffsets)
{
#if !defined(__i386__)
    GTEST_SKIP() << "the byte offsets are those of the 32-bit target";
#else
    static_assert(sizeof(VarItem) == 60 && sizeof(ComFrame) == 92, "record sizes");
    flash();
    const void *frame = requestScan();
    ASSERT_NE(frame, nullptr);

    EXPECT_EQ(objectAt<QByteArray>(frame, 0), QByteArray(kScanRequest, 16));
    EXPECT_EQ(wordAt(frame, 4), 16);   // sendLength
    EXPECT_EQ(wordAt(frame, 8), 2403); // replyLength
    EXPECT_EQ(wordAt(frame, 12), 0);   // param1
    EXPECT_EQ(wordAt(frame, 16), 0);   // param2
    for (int offset : {20, 24, 28, 32, 36, 40, 52, 56, 60, 64, 68, 72, 80, 84, 88})
        EXPECT_EQ(wordAt(frame, offset), 0) << "offset " << offset;
    EXPECT_TRUE(objectAt<QString>(frame, 44).isEmpty());    // var.text1
    EXPECT_TRUE(objectAt<QString>(frame, 48).isEmpty());    // var.text2
    EXPECT_TRUE(objectAt<QByteArray>(frame, 76).isEmpty()); // var.bytes

    const void *status = dataCom(patternReply());
    EXPECT_EQ(wordAt(status, 20), 1); // the status word
    for (int offset : {0, 4, 8, 12, 16, 32, 36, 40, 44, 48, 52})
        EXPECT_EQ(wordAt(status, offset), 0) << "offset " << offset;
    EXPECT_TRUE(objectAt<QString>(status, 24).isEmpty());
    EXPECT_TRUE(objectAt<QString>(status, 28).isEmpty());
    EXPECT_TRUE(objectAt<QByteArray>(status, 56).isEmpty());
#endif
}

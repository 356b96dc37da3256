// SPDX-License-Identifier: MIT
// The records as a host makes and copies them: every integer starts at 0,
// and a copy shares its strings and byte arrays in the Qt manner.
#include "talven_tcp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <new>

namespace {

// Two integers, both texts and the bytes get recognizable values; the other integers keep what the
// constructor gave them. The texts need content because the sharing tests compare buffer
// addresses, and in Qt two unrelated empty strings can have the same one.
VarItem filledItem()
{
    VarItem item;
    item.int6 = 1;
    item.int8 = -8;
    item.text1 = QString::fromLatin1("first");
    item.text2 = QString::fromLatin1("second");
    item.bytes = QByteArray("bytes");
    return item;
}

} // namespace

TEST(Records, StartWithZeroIntegersAndEmptyTextsAndBytes)
{
    // Over dirty memory, so that a zero is the constructor's, not the heap's.
    alignas(ComFrame) unsigned char memory[sizeof(ComFrame)];
    std::fill(std::begin(memory), std::end(memory), 0xA5);
    // Without parentheses after ComFrame this is default-initialization: an integer that no
    // constructor or initializer sets keeps 0xA5A5A5A5 and fails the loop below. ComFrame() could
    // zero the memory first and hide that.
    const ComFrame *frame = new (memory) ComFrame;
    const VarItem &v = frame->var;
    for (int32_t field :
         {frame->sendLength, frame->replyLength, frame->param1, frame->param2, frame->extra1,
          frame->extra2, frame->extra3, v.int1, v.int2, v.int3, v.int4, v.int5, v.int6, v.int7,
          v.int8, v.int9, v.int10, v.int11, v.int12})
        EXPECT_EQ(field, 0);
    EXPECT_TRUE(frame->sendBytes.isEmpty() && v.text1.isEmpty() && v.text2.isEmpty() &&
                v.bytes.isEmpty());
    // Placement new has no matching delete, so the destructor is called by hand to release the Qt
    // members; the array itself goes with the stack.
    frame->~ComFrame();
}

TEST(Records, AVarItemCopySharesItsTextsAndBytesAndLeavesThemWhenDestroyed)
{
    const VarItem original = filledItem();
    {
        // The inner block destroys the copy before the last checks. Addresses are taken with
        // constData() because it does not detach, as data() on a non-const object would.
        const VarItem copy(original);
        EXPECT_EQ(copy.int6, 1);
        EXPECT_EQ(copy.int8, -8);
        EXPECT_EQ(copy.text1.constData(), original.text1.constData());
        EXPECT_EQ(copy.text2.constData(), original.text2.constData());
        EXPECT_EQ(copy.bytes.constData(), original.bytes.constData());
        EXPECT_FALSE(original.bytes.isDetached()) << "shared, not copied";
    }
    EXPECT_EQ(original.text1, QString::fromLatin1("first"));
    EXPECT_EQ(original.text2, QString::fromLatin1("second"));
    EXPECT_EQ(original.bytes, QByteArray("bytes"));
    EXPECT_TRUE(original.bytes.isDetached()) << "the copy let go";
}

TEST(Records, AComFrameCopySharesItsBytesAndItsVarItems)
{
    ComFrame original;
    original.sendBytes = QByteArray("MD0000076001101\n");
    original.sendLength = 16;
    original.replyLength = 2403;
    original.var = filledItem();
    auto copy = std::make_unique<ComFrame>(original);
    EXPECT_EQ(copy->sendLength, 16);
    EXPECT_EQ(copy->replyLength, 2403);
    EXPECT_EQ(copy->sendBytes.constData(), original.sendBytes.constData());
    EXPECT_EQ(copy->var.text1.constData(), original.var.text1.constData());
    EXPECT_EQ(copy->var.bytes.constData(), original.var.bytes.constData());
    // Ends the copy ahead of the last two checks, which show that it dropped references and not
    // the original's buffers.
    copy.reset();
    EXPECT_EQ(original.sendBytes, QByteArray("MD0000076001101\n"));
    EXPECT_EQ(original.var.text2, QString::fromLatin1("second"));
}

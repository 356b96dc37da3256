// SPDX-License-Identifier: MIT
// The scan request and the reply intake, through the real boundary.
#include "driver_fixture.h"

#include "driver/driver_object_p.h"

namespace {

// ASSERT_NE needs a function that returns void, and on a null frame it leaves just this helper, so
// the calling test goes on. The OR of the extra fields is 0 only when none of the three has a bit
// set.
void expectScanRequestFrame(const ComFrame *frame)
{
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->sendBytes, QByteArray(kScanRequest, 16));
    EXPECT_EQ(frame->sendBytes.size(), 16);
    EXPECT_EQ(frame->sendLength, 16);
    EXPECT_EQ(frame->replyLength, kReplyLength);
    EXPECT_EQ(frame->param1, 0);
    EXPECT_EQ(frame->param2, 0);
    EXPECT_TRUE(frame->var.text1.isEmpty() && frame->var.text2.isEmpty() &&
                frame->var.bytes.isEmpty());
    EXPECT_EQ(frame->extra1 | frame->extra2 | frame->extra3, 0);
}

} // namespace

// The values alternate between offered and refused, so the frame list is seen filling and
// emptying: a refused poll must leave 0 frames, not the one from the poll before it.
TEST_F(DriverTest, OnlyATriggerByteOfOneAsksForTheScanRequest)
{
    flash();
    const struct {
        uint8_t value;
        bool offered;
    } cases[] = {{0, false}, {1, true}, {2, false}, {255, false}, {1, true}, {0, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.value));
        trigger = c.value;
        const ComFrame *frame = lib.api().ComCommunication();
        EXPECT_EQ(frame != nullptr, c.offered);
        if (c.offered)
            expectScanRequestFrame(frame);
        EXPECT_EQ(frameListSize(), c.offered ? 1 : 0);
        EXPECT_EQ(trigger, c.value) << "ComCommunication only reads the trigger byte";
    }

    lib.api().FlashLocalRegister(nullptr, registers(), kRegisters);
    EXPECT_EQ(lib.api().ComCommunication(), nullptr) << "null trigger byte";
    EXPECT_EQ(frameListSize(), 0);
}

TEST_F(DriverTest, EachPollBuildsOneNewFrameAndDropsThePrevious)
{
    flash();
    trigger = 1;
    const ComFrame *first = lib.api().ComCommunication();
    expectScanRequestFrame(first);
    // Sharing the buffer makes the end of the first frame visible: once the frame drops its
    // reference this array is the sole owner and isDetached() turns true. The pointer `first` must
    // not be read after the second poll.
    const QByteArray firstBytes = first->sendBytes; // shares the frame's bytes

    const ComFrame *second = lib.api().ComCommunication();
    expectScanRequestFrame(second);
    EXPECT_EQ(frameListSize(), 1);
    EXPECT_TRUE(firstBytes.isDetached()) << "the first frame still holds its bytes";
}

TEST_F(DriverTest, AWholeReplyLandsSignExtendedAndClearsTheTrigger)
{
    flash();
    ASSERT_NE(requestScan(), nullptr);
    const QByteArray reply = patternReply();
    const VarItem *status = dataCom(reply);

    for (int i = 0; i < kReplyLength; ++i)
        ASSERT_EQ(reg(i), signExtended(reply[i])) << "register " << i;
    EXPECT_EQ(firstTouched(kReplyLength, kRegisters + kGuard), -1);
    EXPECT_EQ(firstTouched(-kGuard, 0), -1);
    EXPECT_EQ(trigger, 0);
    ASSERT_EQ(status, &lib.state().driver->statusItem);
    EXPECT_EQ(status->int6, 1);

    // As signed 8-bit values 0x80 and 0xFF are negative, so their registers read -128 and -1, not
    // 128 and 255; 0x4D and 0x0A stay 77 and 10.
    const QByteArray signs("\x4D\x0A\x80\xFF", 4);
    ASSERT_NE(requestScan(), nullptr);
    dataCom(signs);
    EXPECT_EQ(reg(0), 77);
    EXPECT_EQ(reg(1), 10);
    EXPECT_EQ(reg(2), -128);
    EXPECT_EQ(reg(3), -1);

    // Once the trigger is cleared the next poll offers nothing, and a reply
    // handed over then is not taken.
    EXPECT_EQ(lib.api().ComCommunication(), nullptr);
    const std::vector<int16_t> before = storage;
    // 7 is neither the 1 that asks for a scan nor the 0 that a taken reply leaves, so a stray
    // clear would show.
    trigger = 7;
    EXPECT_EQ(dataCom(patternReply(kReplyLength, 3)), status);
    EXPECT_EQ(storage, before);
    EXPECT_EQ(trigger, 7);
}

TEST_F(DriverTest, TheRegisterCountBoundsTheCopy)
{
    const QByteArray reply = patternReply();
    // 64 and 1 cut the reply short, while 0 and the negative counts must write nothing; -1 taken
    // as an unsigned size would be a huge bound. Storage is reset in each round so that registers
    // written in the round before do not look touched.
    for (int32_t count : {64, 1, 0, -1, -100000}) {
        SCOPED_TRACE(count);
        std::fill(storage.begin(), storage.end(), kUntouched);
        flash(count);
        ASSERT_NE(requestScan(), nullptr);
        dataCom(reply);
        const int written = count > 0 ? count : 0;
        for (int i = 0; i < written; ++i)
            ASSERT_EQ(reg(i), signExtended(reply[i])) << "register " << i;
        EXPECT_EQ(firstTouched(-kGuard, 0), -1);
        EXPECT_EQ(firstTouched(written, kRegisters + kGuard), -1);
        EXPECT_EQ(trigger, 0);
    }
}

// Short, empty and missing replies while a request is outstanding: what
// there is lands, the rest keeps the earlier reply, the trigger is cleared.
TEST_F(DriverTest, ShortEmptyAndNullRepliesStillClearTheTrigger)
{
    flash();
    // Fills the registers with a known reply first, so that those a shorter reply does not reach
    // can be checked for their old content.
    const QByteArray full = patternReply();
    ASSERT_NE(requestScan(), nullptr);
    dataCom(full);

    const QByteArray tenBytes = patternReply(10, 99);
    const QByteArray empty;
    const struct {
        const char *name;
        const QByteArray *reply;
        // Registers the reply changes, counted from 0. The ten-byte case stands last because it
        // overwrites registers 0 to 9, which the cases before it expect to hold the full reply.
        int written;
    } cases[] = {{"empty", &empty, 0}, {"null", nullptr, 0}, {"ten bytes", &tenBytes, 10}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(requestScan(), nullptr);
        const VarItem *status = lib.api().DataCom(c.reply, 0);
        EXPECT_EQ(status, &lib.state().driver->statusItem);
        EXPECT_EQ(status->int6, 1);
        EXPECT_EQ(trigger, 0);
        for (int i = 0; i < c.written; ++i)
            EXPECT_EQ(reg(i), signExtended(tenBytes[i]));
        for (int i = c.written; i < kReplyLength; ++i)
            ASSERT_EQ(reg(i), signExtended(full[i])) << "register " << i;
    }
}

// The host owns the reply: DataCom copies it and keeps nothing of it, so
// the host may free it on return (AddressSanitizer catches a later read).
TEST_F(DriverTest, TheReplyMayBeFreedOnceDataComReturns)
{
    flash();
    ASSERT_NE(requestScan(), nullptr);
    const QByteArray expected = patternReply(kReplyLength, 7);
    // Building from pointer and size gives this array its own buffer. A plain copy of `expected`
    // would share one, and the bytes would then outlive the delete and let a late read go
    // unnoticed.
    auto *reply = new QByteArray(expected.constData(), expected.size());
    dataCom(*reply);
    delete reply;

    EXPECT_EQ(lib.api().ComCommunication(), nullptr);
    ASSERT_NE(requestScan(), nullptr);
    // An empty reply completes the new request without writing a register, so the loop below still
    // finds the first reply, after both the delete and a further exchange.
    dataCom(QByteArray());
    for (int i = 0; i < kReplyLength; ++i)
        ASSERT_EQ(reg(i), signExtended(expected[i])) << "register " << i;
}

TEST_F(DriverTest, EveryDataComOnOneRequestCopiesWhateverItsSecondArgument)
{
    flash();
    ASSERT_NE(requestScan(), nullptr);
    const QByteArray first = patternReply();
    const QByteArray second = patternReply(10, 40);
    // Both calls answer the single poll made by requestScan(), so taking a reply does not use the
    // request up. The ten bytes of the second land over the first ones, and registers from 10 on
    // keep the first reply.
    const VarItem *a = dataCom(first, 0);
    trigger = 1; // the host may ask again before the next poll
    const VarItem *b = dataCom(second, -12345);
    EXPECT_EQ(a, b);
    EXPECT_EQ(trigger, 0);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(reg(i), signExtended(second[i]));
    for (int i = 10; i < kReplyLength; ++i)
        ASSERT_EQ(reg(i), signExtended(first[i])) << "register " << i;
}

TEST_F(DriverTest, DataComBeforeAnyPollOnlySetsTheStatusWord)
{
    EXPECT_EQ(statusWord(), 0);
    EXPECT_EQ(dataCom(patternReply())->int6, 1) << "no register area yet";
    flash();
    // A trigger of 1 is not yet a request: with no ComCommunication() poll in between, the reply
    // is dropped, the registers and the guards around them stay untouched, and the trigger is not
    // cleared.
    trigger = 1;
    EXPECT_EQ(dataCom(patternReply())->int6, 1);
    EXPECT_EQ(firstTouched(-kGuard, kRegisters + kGuard), -1);
    EXPECT_EQ(trigger, 1);
}

TEST_F(DriverTest, MissingHostMemoryIsSkipped)
{
    // With a null trigger address the poll has nothing to read, so the test's own trigger of 1 has
    // no effect and no request becomes outstanding. DataCom still reports int6 as 1.
    lib.api().FlashLocalRegister(nullptr, nullptr, kRegisters);
    trigger = 1;
    EXPECT_EQ(lib.api().ComCommunication(), nullptr);
    EXPECT_EQ(dataCom(patternReply())->int6, 1);

    // A request outstanding but no register area: only the trigger clears.
    lib.api().FlashLocalRegister(&trigger, nullptr, kRegisters);
    ASSERT_NE(requestScan(), nullptr);
    EXPECT_EQ(dataCom(patternReply())->int6, 1);
    EXPECT_EQ(trigger, 0);
}

// SPDX-License-Identifier: MIT
// The driver writes nothing to the host's log: not on load, not on a poll,
// not on a reply.
#include "driver_fixture.h"

#include <QtCore/QtGlobal>

#include <atomic>

namespace {

std::atomic<int> messages{0};

// Qt 5 hands the handler a log context, Qt 4 only the text.
#if QT_VERSION >= 0x050000
using MessageHandler = QtMessageHandler;
void countMessage(QtMsgType, const QMessageLogContext &, const QString &) { ++messages; }
MessageHandler installHandler(MessageHandler handler) { return qInstallMessageHandler(handler); }
#else
using MessageHandler = QtMsgHandler;
void countMessage(QtMsgType, const char *) { ++messages; }
MessageHandler installHandler(MessageHandler handler) { return qInstallMsgHandler(handler); }
#endif

} // namespace

TEST(QuietDriver, AWholeScanExchangeEmitsNoQtMessage)
{
    MessageHandler previous = installHandler(countMessage);
    qWarning("the handler is in place");
    ASSERT_EQ(messages.load(), 1);
    messages = 0;

    {
        LoadedDriver lib;
        std::vector<int16_t> registers(4096);
        uint8_t trigger = 1;
        lib.api().FlashLocalRegister(&trigger, registers.data(), int32_t(registers.size()));
        const QByteArray reply(kReplyLength, 'M');
        for (int scan = 0; scan < 3; ++scan) {
            trigger = 1;
            ASSERT_NE(lib.api().ComCommunication(), nullptr);
            lib.api().DataCom(&reply, 0);
            EXPECT_EQ(lib.api().ComCommunication(), nullptr);
        }
    }

    installHandler(previous);
    EXPECT_EQ(messages.load(), 0);
}

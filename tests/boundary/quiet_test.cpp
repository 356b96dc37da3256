// The driver writes nothing to the host's log: not on load, not on a poll,
// not on a reply.
#include "driver_fixture.h"

#include <QtCore/QtGlobal>

#include <atomic>

namespace {

std::atomic<int> messages{0};
void countMessage(QtMsgType, const QMessageLogContext &, const QString &) { ++messages; }

} // namespace

TEST(QuietDriver, AWholeScanExchangeEmitsNoQtMessage)
{
    QtMessageHandler previous = qInstallMessageHandler(countMessage);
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

    qInstallMessageHandler(previous);
    EXPECT_EQ(messages.load(), 0);
}

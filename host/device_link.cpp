#include "host/device_link.h"

#include <QtNetwork/QTcpSocket>

namespace host {

namespace {

std::string errorText(const QTcpSocket &socket)
{
    return socket.errorString().toStdString();
}

bool hasTimedOut(const QTcpSocket &socket, const QDeadlineTimer &deadline)
{
    return socket.error() == QAbstractSocket::SocketTimeoutError || deadline.hasExpired();
}

} // namespace

DeviceLink::DeviceLink() = default;
DeviceLink::~DeviceLink() = default;

Failure DeviceLink::connectTo(const std::string &hostName, uint16_t port, int timeout)
{
    disconnect();
    peer = hostName + ":" + std::to_string(port);
    timeoutMs = timeout;
    socket = std::make_unique<QTcpSocket>();
    // Unbuffered: reads go straight from the kernel into the reply, so no
    // byte beyond the reply is ever taken off the stream, and writes go
    // straight out instead of through a buffer that needs a wait to drain.
    socket->connectToHost(QString::fromStdString(hostName), port,
                          QIODevice::ReadWrite | QIODevice::Unbuffered);
    if (!socket->waitForConnected(timeoutMs)) {
        const bool timedOut = socket->error() == QAbstractSocket::SocketTimeoutError;
        Failure failure{FailureKind::Connection,
                        "cannot connect to " + peer + ": "
                            + (timedOut ? "no answer within " + std::to_string(timeoutMs) + " ms"
                                        : errorText(*socket))};
        disconnect();
        return failure;
    }
    // One short request, one reply: Nagle's algorithm would only add delay.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return {};
}

void DeviceLink::disconnect()
{
    if (socket)
        socket->abort();
    socket.reset();
}

bool DeviceLink::isConnected() const
{
    return socket && socket->state() == QAbstractSocket::ConnectedState;
}

Failure DeviceLink::lost(const std::string &when, int replyBytes) const
{
    const std::string reason = errorText(*socket);
    if (replyBytes == 0)
        return {FailureKind::Connection,
                "connection to " + peer + " lost before any reply byte, " + when + ": " + reason};
    return {FailureKind::InvalidReply,
            "connection to " + peer + " closed part way through the reply, after "
                + std::to_string(replyBytes) + " of " + std::to_string(replyLength)
                + " bytes: " + reason};
}

Failure DeviceLink::timedOut(int replyBytes) const
{
    return {FailureKind::Timeout,
            "timeout: received " + std::to_string(replyBytes) + " of " + std::to_string(replyLength)
                + " reply bytes from " + peer + " within " + std::to_string(timeoutMs) + " ms"};
}

Failure DeviceLink::send(const char *request, int requestLength, int expectedReplyLength)
{
    replyLength = expectedReplyLength;
    replyDue = QDeadlineTimer(timeoutMs);
    if (socket->write(request, requestLength) != requestLength)
        return lost("while sending the request", 0);
    // Whatever the kernel did not take at once waits in the socket's buffer.
    while (socket->bytesToWrite() > 0) {
        if (socket->waitForBytesWritten(replyDue.remainingTime()))
            continue;
        if (hasTimedOut(*socket, replyDue))
            return timedOut(0);
        return lost("while sending the request", 0);
    }
    return {};
}

Failure DeviceLink::collect(AnswerComplete answerComplete, QByteArray *reply)
{
    reply->resize(replyLength); // keeps the buffer of the last reply
    char *const bytes = reply->data();
    int got = 0;
    const auto fail = [&](const Failure &failure) {
        reply->resize(got);
        return failure;
    };

    // Wait before reading: decoding the last scan takes less than a round
    // trip, so a read straight away would mostly find nothing.
    while (got < replyLength) {
        if (!socket->waitForReadyRead(replyDue.remainingTime())) {
            if (hasTimedOut(*socket, replyDue))
                return fail(timedOut(got));
            return fail(lost("while waiting for the reply", got));
        }
        const qint64 n = socket->read(bytes + got, replyLength - got);
        if (n < 0)
            return fail(lost("while reading the reply", got));
        got += static_cast<int>(n);
        if (n > 0 && got < replyLength && answerComplete(bytes, got))
            break;
    }
    reply->resize(got);
    return {};
}

} // namespace host

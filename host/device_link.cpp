#include "host/device_link.h"

#include <QtCore/QDeadlineTimer>
#include <QtNetwork/QTcpSocket>

namespace host {

namespace {

std::string errorText(const QTcpSocket &socket)
{
    return socket.errorString().toStdString();
}

// Appends what the socket holds to `reply`, up to `limit` bytes in all.
bool readAvailable(QTcpSocket &socket, QByteArray *reply, int limit)
{
    const int before = reply->size();
    reply->resize(limit);
    const qint64 got = socket.read(reply->data() + before, limit - before);
    reply->resize(before + static_cast<int>(got > 0 ? got : 0));
    return got >= 0;
}

} // namespace

DeviceLink::DeviceLink() = default;
DeviceLink::~DeviceLink() = default;

Failure DeviceLink::connectTo(const std::string &hostName, uint16_t port, int timeoutMs)
{
    disconnect();
    peer = hostName + ":" + std::to_string(port);
    socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QString::fromStdString(hostName), port);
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

Failure DeviceLink::request(const char *request, int requestLength, int replyLength, int timeoutMs,
                            const AnswerComplete &answerComplete, QByteArray *reply)
{
    const QDeadlineTimer deadline(timeoutMs);
    reply->clear();

    const auto lost = [&](const std::string &when) {
        const std::string reason = errorText(*socket);
        if (reply->isEmpty())
            return Failure{FailureKind::Connection,
                           "connection to " + peer + " lost before any reply byte, " + when + ": "
                               + reason};
        return Failure{FailureKind::InvalidReply,
                       "connection to " + peer + " closed part way through the reply, after "
                           + std::to_string(reply->size()) + " of " + std::to_string(replyLength)
                           + " bytes: " + reason};
    };
    const auto timedOut = [&]() {
        return Failure{FailureKind::Timeout,
                       "timeout: received " + std::to_string(reply->size()) + " of "
                           + std::to_string(replyLength) + " reply bytes from " + peer + " within "
                           + std::to_string(timeoutMs) + " ms"};
    };

    if (socket->write(request, requestLength) != requestLength)
        return lost("while sending the request");
    while (socket->bytesToWrite() > 0) {
        if (socket->waitForBytesWritten(deadline.remainingTime()))
            continue;
        if (socket->error() == QAbstractSocket::SocketTimeoutError || deadline.hasExpired())
            return timedOut();
        return lost("while sending the request");
    }

    reply->reserve(replyLength);
    while (reply->size() < replyLength) {
        if (socket->bytesAvailable() > 0) {
            if (!readAvailable(*socket, reply, replyLength))
                return lost("while reading the reply");
            if (reply->size() < replyLength && answerComplete(*reply))
                return {};
            continue;
        }
        if (deadline.hasExpired())
            return timedOut();
        if (!socket->waitForReadyRead(deadline.remainingTime()) && socket->bytesAvailable() == 0) {
            if (socket->error() == QAbstractSocket::SocketTimeoutError || deadline.hasExpired())
                return timedOut();
            return lost("while waiting for the reply");
        }
    }
    return {};
}

} // namespace host

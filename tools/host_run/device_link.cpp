// SPDX-License-Identifier: MIT
#include "host_run/device_link.h"

#include "capture/session_recorder.h"
#include "cli/endpoint.h"
#include "qtcompat/qt_compat.h"

#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpSocket>

#include <algorithm>
#include <chrono>

#ifndef _WIN32
#    include <arpa/inet.h>
#    include <sys/socket.h>
#endif

namespace host_run {

namespace {

// Long enough to cost nothing, short enough that a stop feels immediate.
constexpr int kSliceMs = 50;

std::string errorText(const QTcpSocket &socket) { return socket.errorString().toStdString(); }

bool isConnecting(const QTcpSocket &socket)
{
    return socket.state() == QAbstractSocket::HostLookupState ||
           socket.state() == QAbstractSocket::ConnectingState;
}

capture::Endpoint endpointOf(QHostAddress address, quint16 port)
{
    bool isV4 = false;
    const quint32 v4 = qtcompat::toIPv4Address(address, &isV4);
    if (isV4)
        address = QHostAddress(v4);
    address.setScopeId(QString());
    return {address.toString().toStdString(), port};
}

// The local end of a socket that is still connecting: the port the SYN
// went out from, which Qt tells only once connected. Empty where this is
// not known (Windows, whose build records no captures).
capture::Endpoint localEndOf(const QTcpSocket &socket)
{
    capture::Endpoint local;
#ifndef _WIN32
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    char text[INET6_ADDRSTRLEN] = "";
    const int fd = static_cast<int>(socket.socketDescriptor());
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return local;
    const bool v6 = address.ss_family == AF_INET6;
    const auto *in = reinterpret_cast<const sockaddr_in *>(&address);
    const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(&address);
    if (::inet_ntop(address.ss_family,
                    v6 ? static_cast<const void *>(&in6->sin6_addr) : &in->sin_addr, text,
                    sizeof text))
        local.address = text;
    local.port = ntohs(v6 ? in6->sin6_port : in->sin_port);
#else
    (void)socket;
#endif
    return local;
}

} // namespace

DeviceLink::DeviceLink(const std::atomic<bool> &stop, WaitReport report)
    : stop(stop), report(std::move(report))
{
}

DeviceLink::~DeviceLink() { disconnect(); }

Failure DeviceLink::connectTo(const std::string &hostName, uint16_t port, int timeout)
{
    disconnect();
    peer = cli::endpointText(hostName, port);
    timeoutMs = timeout;
    socket.reset(new QTcpSocket);
    const QHostAddress device(QString::fromStdString(hostName));
    // Unbuffered: reads go straight from the kernel into the reply, so no
    // byte beyond the reply is ever taken off the stream, and writes go
    // straight out instead of through a buffer that needs a wait to drain.
    socket->connectToHost(QString::fromStdString(hostName), port,
                          QIODevice::ReadWrite | QIODevice::Unbuffered);

    // The SYN's time: once the socket has its port, the SYN went out (the
    // recording's connect then takes a round trip, as a reply does).
    capture::Endpoint local = localEndOf(*socket);
    auto started = std::chrono::system_clock::now();
    QElapsedTimer waited;
    waited.start();
    const auto noAnswer = [&] {
        if (recorder && !device.isNull())
            recorder->unanswered(local, endpointOf(device, port), started);
        socket->abort();
        socket.reset();
        return Failure{FailureKind::Connection, "cannot connect to " + peer +
                                                    ": no answer within " +
                                                    std::to_string(timeoutMs) + " ms"};
    };
    while (isConnecting(*socket)) {
        if (stop) {
            disconnect();
            return interrupted("while connecting to " + peer);
        }
        const qint64 left = timeoutMs - waited.elapsed();
        if (left <= 0)
            return noAnswer();
        if (local.port == 0 && (local = localEndOf(*socket)).port != 0)
            started = std::chrono::system_clock::now();
        qtcompat::waitForConnection(*socket, static_cast<int>(std::min<qint64>(left, kSliceMs)),
                                    static_cast<int>(left));
        if (report && isConnecting(*socket) && waited.elapsed() >= kSliceMs)
            report("a connection to " + peer, static_cast<int>(waited.elapsed()), timeoutMs);
    }
    if (socket->error() == QAbstractSocket::SocketTimeoutError)
        return noAnswer();
    if (socket->state() != QAbstractSocket::ConnectedState) {
        if (recorder && socket->error() == QAbstractSocket::ConnectionRefusedError &&
            !device.isNull())
            recorder->refused(local, endpointOf(device, port), started);
        Failure failure{FailureKind::Connection,
                        "cannot connect to " + peer + ": " + errorText(*socket)};
        disconnect();
        return failure;
    }
    // One short request, one reply: Nagle's algorithm would only add delay.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (recorder)
        recorder->connected(endpointOf(socket->localAddress(), socket->localPort()),
                            endpointOf(socket->peerAddress(), socket->peerPort()), started);
    return {};
}

void DeviceLink::disconnect()
{
    // Closing with bytes left unread makes the system reset the connection.
    // (Qt warns when asked of an unconnected socket, and answers -1.)
    if (socket && recorder)
        recorder->hostClosed(socket->state() != QAbstractSocket::UnconnectedState &&
                             socket->bytesAvailable() > 0);
    if (socket)
        socket->abort();
    socket.reset();
}

bool DeviceLink::isConnected() const
{
    return socket && socket->state() == QAbstractSocket::ConnectedState;
}

DeviceLink::Waited DeviceLink::waitForRequest(const std::function<bool(int)> &slice,
                                              const std::function<std::string()> &what)
{
    for (;;) {
        const qint64 left = timeoutMs - sinceRequest.elapsed();
        if (left <= 0)
            return Waited::TimedOut;
        if (slice(static_cast<int>(std::min<qint64>(left, kSliceMs))))
            return Waited::Ready;
        // A slice that ran out leaves the connection as it was.
        if (socket->state() != QAbstractSocket::ConnectedState ||
            socket->error() != QAbstractSocket::SocketTimeoutError)
            return Waited::Lost;
        if (stop)
            return Waited::Stopped;
        if (report)
            report(what(), static_cast<int>(sinceRequest.elapsed()), timeoutMs);
    }
}

Failure DeviceLink::lost(const std::string &when, int replyBytes) const
{
    const std::string reason = errorText(*socket);
    if (recorder && socket->error() == QAbstractSocket::RemoteHostClosedError)
        recorder->deviceClosed(false);
    if (replyBytes == 0)
        return {FailureKind::Connection,
                "connection to " + peer + " lost before any reply byte, " + when + ": " + reason};
    return {FailureKind::InvalidReply, "connection to " + peer +
                                           " closed part way through the reply, after " +
                                           std::to_string(replyBytes) + " of " +
                                           std::to_string(replyLength) + " bytes: " + reason};
}

Failure DeviceLink::timedOut(int replyBytes) const
{
    return {FailureKind::Timeout, "timeout: received " + std::to_string(replyBytes) + " of " +
                                      std::to_string(replyLength) + " reply bytes from " + peer +
                                      " within " + std::to_string(timeoutMs) + " ms"};
}

Failure DeviceLink::interrupted(const std::string &when) const
{
    return {FailureKind::Interrupted, "interrupted " + when};
}

Failure DeviceLink::send(const char *request, int requestLength, int expectedReplyLength)
{
    replyLength = expectedReplyLength;
    sinceRequest.start();
    if (socket->write(request, requestLength) != requestLength)
        return lost("while sending the request", 0);
    if (recorder)
        recorder->sent(request, static_cast<std::size_t>(requestLength));
    // Whatever the kernel did not take at once waits in the socket's buffer.
    const auto sending = [this] { return "the request to " + peer + " to go out"; };
    while (socket->bytesToWrite() > 0) {
        switch (
            waitForRequest([this](int ms) { return socket->waitForBytesWritten(ms); }, sending)) {
        case Waited::Ready: continue;
        case Waited::TimedOut: return timedOut(0);
        case Waited::Lost: return lost("while sending the request", 0);
        case Waited::Stopped: return interrupted("while sending the request to " + peer);
        }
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
    const auto receiving = [&] {
        return "the reply from " + peer + ", " + std::to_string(got) + " of " +
               std::to_string(replyLength) + " bytes so far";
    };

    // Wait before reading: decoding the last scan takes less than a round
    // trip, so a read straight away would mostly find nothing.
    while (got < replyLength) {
        switch (
            waitForRequest([this](int ms) { return socket->waitForReadyRead(ms); }, receiving)) {
        case Waited::Ready: break;
        case Waited::TimedOut: return fail(timedOut(got));
        case Waited::Lost: return fail(lost("while waiting for the reply", got));
        case Waited::Stopped: return fail(interrupted("while waiting for the reply from " + peer));
        }
        const qint64 n = socket->read(bytes + got, replyLength - got);
        if (n < 0)
            return fail(lost("while reading the reply", got));
        if (recorder && n > 0)
            recorder->received(bytes + got, static_cast<std::size_t>(n));
        got += static_cast<int>(n);
        if (n > 0 && got < replyLength && answerComplete(bytes, got))
            break;
    }
    reply->resize(got);
    return {};
}

} // namespace host_run

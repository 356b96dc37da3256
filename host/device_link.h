// The TCP connection to the range finder: blocking, with deadlines, no event
// loop, one request outstanding at a time.
#ifndef TALVEN_HOST_DEVICE_LINK_H
#define TALVEN_HOST_DEVICE_LINK_H

#include "host/failure.h"

#include <QtCore/QByteArray>
#include <QtCore/QDeadlineTimer>

#include <cstdint>
#include <memory>
#include <string>

class QTcpSocket;

namespace host {

class DeviceLink {
public:
    DeviceLink();
    ~DeviceLink();

    DeviceLink(const DeviceLink &) = delete;
    DeviceLink &operator=(const DeviceLink &) = delete;

    // `timeoutMs` bounds the connect and, from then on, each request's
    // round trip.
    Failure connectTo(const std::string &hostName, uint16_t port, int timeoutMs);
    void disconnect();
    bool isConnected() const;

    // Sends `request`, whose reply of `replyLength` bytes is due within the
    // timeout from now.
    Failure send(const char *request, int requestLength, int replyLength);

    // Collects the reply to the request sent last into `reply`: its
    // `replyLength` bytes, never more, or fewer once `answerComplete` says
    // the bytes so far are a whole answer.
    using AnswerComplete = bool (*)(const char *bytes, int length);
    Failure collect(AnswerComplete answerComplete, QByteArray *reply);

private:
    Failure lost(const std::string &when, int replyBytes) const;
    Failure timedOut(int replyBytes) const;

    std::unique_ptr<QTcpSocket> socket;
    std::string peer;
    int timeoutMs = 0;
    // The request outstanding.
    int replyLength = 0;
    QDeadlineTimer replyDue;
};

} // namespace host

#endif

// The TCP connection to the range finder: blocking, with deadlines, no event
// loop.
#ifndef TALVEN_HOST_DEVICE_LINK_H
#define TALVEN_HOST_DEVICE_LINK_H

#include "host/failure.h"

#include <QtCore/QByteArray>

#include <cstdint>
#include <functional>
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

    Failure connectTo(const std::string &hostName, uint16_t port, int timeoutMs);
    void disconnect();
    bool isConnected() const;

    // Sends `request` and collects `replyLength` bytes, never more, all within
    // `timeoutMs`. Stops early once `answerComplete` says the bytes so far are
    // a whole answer.
    using AnswerComplete = std::function<bool(const QByteArray &bytesSoFar)>;
    Failure request(const char *request, int requestLength, int replyLength, int timeoutMs,
                    const AnswerComplete &answerComplete, QByteArray *reply);

private:
    std::unique_ptr<QTcpSocket> socket;
    std::string peer;
};

} // namespace host

#endif

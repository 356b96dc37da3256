// SPDX-License-Identifier: MIT
// The TCP connection to the range finder: blocking, with deadlines, one
// request outstanding at a time. Every wait runs in short slices, so that
// a stop request ends it at once and a long wait can be shown as it goes.
#ifndef TALVEN_HOST_DEVICE_LINK_H
#define TALVEN_HOST_DEVICE_LINK_H

#include "host_run/failure.h"

#include <QtCore/QByteArray>
#include <QtCore/QElapsedTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QTcpSocket;

namespace capture {
class SessionRecorder;
}

namespace host_run {

// What a wait is for ("the reply from 127.0.0.1:4001, 0 of 2403 bytes so
// far"), how long it has lasted and how long it may last.
using WaitReport = std::function<void(const std::string &what, int waitedMs, int timeoutMs)>;

class DeviceLink {
public:
    // `stop` ends any wait with an Interrupted failure; `report`, if set,
    // hears of every wait that lasts longer than a slice.
    DeviceLink(const std::atomic<bool> &stop, WaitReport report);
    ~DeviceLink();

    DeviceLink(const DeviceLink &) = delete;
    DeviceLink &operator=(const DeviceLink &) = delete;

    // `timeoutMs` bounds the connect and, from then on, each request's
    // round trip.
    Failure connectTo(const std::string &hostName, uint16_t port, int timeoutMs);
    // From now on every connect, byte and close goes to `recorder` too, as
    // it goes to or comes from the socket; null: none.
    void record(capture::SessionRecorder *recorder) { this->recorder = recorder; }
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
    enum class Waited { Ready, TimedOut, Lost, Stopped };
    // Repeats `slice` (a Qt wait of at most the given milliseconds) until it
    // succeeds, the request's time is up, the connection is lost or a stop
    // is asked for.
    Waited waitForRequest(const std::function<bool(int)> &slice,
                          const std::function<std::string()> &what);

    Failure lost(const std::string &when, int replyBytes) const;
    Failure timedOut(int replyBytes) const;
    Failure interrupted(const std::string &when) const;

    const std::atomic<bool> &stop;
    WaitReport report;
    std::unique_ptr<QTcpSocket> socket;
    capture::SessionRecorder *recorder = nullptr;
    std::string peer;
    int timeoutMs = 0;
    // The request outstanding.
    int replyLength = 0;
    QElapsedTimer sinceRequest;
};

} // namespace host_run

#endif

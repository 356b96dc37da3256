// SPDX-License-Identifier: MIT
#include "qtcompat/qt_compat.h"

#if QT_VERSION >= QT_VERSION_CHECK(5, 0, 0)
#    include <QtCore/QEventLoop>
#    include <QtCore/QTimer>
#elif defined(_WIN32)
#    include <winsock2.h>
#else
#    include <poll.h>
#endif

namespace qtcompat {

namespace {

#if QT_VERSION < QT_VERSION_CHECK(5, 0, 0)
// Whether the connecting socket has an outcome, connected or failed,
// within `ms`: writable, or (Windows) in the exception set.
bool settlesWithin(int descriptor, int ms)
{
#    ifdef _WIN32
    const SOCKET socket = static_cast<SOCKET>(descriptor);
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket, &writable);
    FD_SET(socket, &failed);
    timeval wait = {ms / 1000, ms % 1000 * 1000};
    return ::select(0, nullptr, &writable, &failed, &wait) > 0;
#    else
    pollfd entry = {descriptor, POLLOUT, 0};
    return ::poll(&entry, 1, ms) > 0;
#    endif
}
#endif

} // namespace

void waitForConnection(QTcpSocket &socket, int sliceMs, int leftMs)
{
#if QT_VERSION >= QT_VERSION_CHECK(5, 0, 0)
    Q_UNUSED(leftMs);
    QEventLoop loop;
    QTimer slice;
    slice.setSingleShot(true);
    QObject::connect(&slice, SIGNAL(timeout()), &loop, SLOT(quit()));
    QObject::connect(&socket, SIGNAL(stateChanged(QAbstractSocket::SocketState)), &loop,
                     SLOT(quit()));
    slice.start(sliceMs);
    loop.exec();
#else
    // Qt 4's waitForConnected abandons the attempt when it times out: it is
    // called only once the outcome is there, and then returns at once.
    const int descriptor = socket.socketDescriptor();
    if (socket.state() != QAbstractSocket::ConnectingState || descriptor == -1) {
        socket.waitForConnected(leftMs);
        return;
    }
    if (settlesWithin(descriptor, sliceMs))
        socket.waitForConnected(leftMs);
#endif
}

} // namespace qtcompat

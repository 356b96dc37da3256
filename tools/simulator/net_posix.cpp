// SPDX-License-Identifier: MIT
#include "simulator/net_platform_p.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

namespace simulator {

// Wraps the Linux socket calls for the simulator. Failures stay in errno, which lastError() and
// outOfResources() read, so they must be asked before another call changes it. Sockets and pipe
// ends get close-on-exec in the call that opens them, which leaves no gap for a fork in another
// thread. Sends, receives and pollSockets() go on after a signal; waitReadable() may return early,
// so its caller has to check the clock.
bool startUp(std::string *) { return true; }

std::FILE *openForWriting(const std::string &path) { return std::fopen(path.c_str(), "wb"); }

std::string errnoText(int error)
{
    char buffer[128];
    return ::strerror_r(error, buffer, sizeof buffer); // GNU form: returns the text
}

std::string lastError() { return errnoText(errno); }

Socket openSocket(int family, int type, int protocol)
{
    return ::socket(family, type | SOCK_CLOEXEC, protocol);
}

Socket acceptConnection(Socket listener, sockaddr_storage *peer)
{
    socklen_t length = sizeof *peer;
    std::memset(peer, 0, sizeof *peer);
    return ::accept4(listener, reinterpret_cast<sockaddr *>(peer), &length, SOCK_CLOEXEC);
}

bool outOfResources()
{
    // EMFILE is the limit of this process, ENFILE that of the whole system.
    return errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
}

void setOption(Socket socket, int level, int name, int value)
{
    ::setsockopt(socket, level, name, &value, sizeof value);
}

void allowQuickRebind(Socket socket) { setOption(socket, SOL_SOCKET, SO_REUSEADDR, 1); }

void resetOnClose(Socket socket)
{
    // Linger on with zero seconds makes close() drop unsent data and reset the connection.
    const linger abortive = {1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
}

void closeSocket(Socket *socket)
{
    if (*socket != kNoSocket) {
        ::close(*socket);
        *socket = kNoSocket;
    }
}

void shutdownSocket(Socket socket) { ::shutdown(socket, SHUT_RDWR); }

bool sendAll(Socket socket, const char *data, std::size_t length)
{
    while (length > 0) {
        // With MSG_NOSIGNAL a closed peer gives EPIPE instead of SIGPIPE.
        const ssize_t n = ::send(socket, data, length, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // send() may take only a part; the next round sends the rest.
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

long receive(Socket socket, char *buffer, std::size_t length)
{
    for (;;) {
        const ssize_t n = ::recv(socket, buffer, length, 0);
        if (n >= 0 || errno != EINTR)
            return static_cast<long>(n);
    }
}

int pollSockets(PollEntry *entries, std::size_t count, int timeoutMs)
{
    for (;;) {
        // After a signal the wait starts over with the full timeout.
        const int ready = ::poll(entries, count, timeoutMs);
        if (ready >= 0 || errno != EINTR)
            return ready;
    }
}

void waitReadable(Socket socket, std::chrono::nanoseconds timeout)
{
    // The nanoseconds of a timespec must stay below a second: 1.5 s becomes 1 s and 500000000 ns.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    const timespec limit = {static_cast<time_t>(seconds.count()),
                            static_cast<long>((timeout - seconds).count())};
    pollfd entry = {socket, POLLIN, 0};
    ::ppoll(&entry, 1, &limit, nullptr);
}

// 1 ns of slack, since 0 would bring back the thread's default.
void waitPrecisely() { ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL); }

bool makeWakePair(Socket *reader, Socket *writer, std::string *error)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + lastError();
        return false;
    }
    *reader = fds[0];
    *writer = fds[1];
    return true;
}

void signalWake(Socket writer)
{
    const char wake = 'x';
    while (::write(writer, &wake, 1) < 0 && errno == EINTR) {}
}

} // namespace simulator

// SPDX-License-Identifier: MIT
#include "simulator/net_platform_p.h"

#include "wide_text/wide_text.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace simulator {

namespace {

// Child processes never get the simulator's sockets.
Socket notInherited(Socket socket)
{
    // A failed socket passes through untouched, so that the caller can test for it and the error
    // of the failed call is still the last one.
    if (socket != kNoSocket)
        ::SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
    return socket;
}

// The words for the Winsock errors the simulator meets, where the system
// has none of its own (some Windows builds, Wine), rather than a number.
std::string winsockWords(int code)
{
    switch (code) {
    case WSAEACCES: return "permission denied";
    case WSAEADDRINUSE: return "the address is already in use";
    case WSAEADDRNOTAVAIL: return "the address is not one of this computer's";
    case WSAEAFNOSUPPORT: return "the address family is not supported";
    case WSAECONNABORTED: return "the connection was aborted";
    case WSAECONNREFUSED: return "connection refused";
    case WSAECONNRESET: return "the connection was reset by the peer";
    case WSAEHOSTUNREACH: return "no route to the host";
    case WSAEMFILE: return "too many open sockets";
    case WSAENETDOWN: return "the network is down";
    case WSAENETUNREACH: return "the network is unreachable";
    case WSAENOBUFS: return "no buffer space left";
    case WSAETIMEDOUT: return "timed out";
    case WSASYSNOTREADY: return "the network subsystem is not ready";
    case WSAVERNOTSUPPORTED: return "Winsock 2.2 is not available";
    // The number keeps a code that is not listed recognisable.
    default: return "Winsock error " + std::to_string(code);
    }
}

} // namespace

// The narrow fopen() does not take the path as UTF-8 by default, hence the wide call. Binary mode
// keeps '\n' from becoming "\r\n".
std::FILE *openForWriting(const std::string &path)
{
    return ::_wfopen(wide_text::wide(path).c_str(), L"wb");
}

bool startUp(std::string *error)
{
    WSADATA data;
    const int rc = ::WSAStartup(MAKEWORD(2, 2), &data);
    // WSAStartup() returns its error instead of storing it, so the code is stored by hand for
    // lastError() to find.
    if (rc != 0) {
        ::WSASetLastError(rc);
        *error = "cannot start Winsock: " + lastError();
        return false;
    }
    return true;
}

std::string lastError()
{
    // Read first, before the calls that build the text can replace it.
    const int code = ::WSAGetLastError();
    return wide_text::systemMessage(static_cast<DWORD>(code), winsockWords(code));
}

std::string errnoText(int error)
{
    char buffer[128];
    // The text goes into this call's own buffer, so threads share nothing; a failure still gives
    // the number.
    return ::strerror_s(buffer, sizeof buffer, error) == 0 ? buffer
                                                           : "error " + std::to_string(error);
}

Socket openSocket(int family, int type, int protocol)
{
    // Winsock's handles are inheritable by default, so the flag is cleared after the call.
    return notInherited(::socket(family, type, protocol));
}

Socket acceptConnection(Socket listener, sockaddr_storage *peer)
{
    int length = sizeof *peer;
    std::memset(peer, 0, sizeof *peer);
    return notInherited(::accept(listener, reinterpret_cast<sockaddr *>(peer), &length));
}

bool outOfResources()
{
    // Reading the code does not clear it, so lastError() can still report it afterwards.
    const int code = ::WSAGetLastError();
    return code == WSAEMFILE || code == WSAENOBUFS;
}

void setOption(Socket socket, int level, int name, int value)
{
    ::setsockopt(socket, level, name, reinterpret_cast<const char *>(&value), sizeof value);
}

// Windows rebinds a port in TIME_WAIT without being asked, and its
// SO_REUSEADDR would let a second listener take a port in use.
void allowQuickRebind(Socket) {}

void resetOnClose(Socket socket)
{
    // Linger on with zero seconds makes closesocket() reset the connection.
    const linger abortive = {1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&abortive),
                 sizeof abortive);
}

void closeSocket(Socket *socket)
{
    // Skipping kNoSocket lets makeWakePair() close both ends without knowing how far it got.
    if (*socket != kNoSocket) {
        ::closesocket(*socket);
        *socket = kNoSocket;
    }
}

void shutdownSocket(Socket socket) { ::shutdown(socket, SD_BOTH); }

bool sendAll(Socket socket, const char *data, std::size_t length)
{
    while (length > 0) {
        // send() takes an int, which a large size_t would overflow, so a round offers at most 1
        // MiB: 2.5 MiB go as 1, 1 and 0.5 if each send takes all it is offered.
        const int chunk = static_cast<int>(std::min<std::size_t>(length, 1 << 20));
        const int n = ::send(socket, data, chunk, 0);
        if (n == SOCKET_ERROR)
            return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

long receive(Socket socket, char *buffer, std::size_t length)
{
    // A longer buffer is filled only up to 1 MiB; callers must expect fewer bytes than they asked
    // for in any case.
    const int n =
        ::recv(socket, buffer, static_cast<int>(std::min<std::size_t>(length, 1 << 20)), 0);
    return n == SOCKET_ERROR ? -1 : n;
}

int pollSockets(PollEntry *entries, std::size_t count, int timeoutMs)
{
    return ::WSAPoll(entries, static_cast<ULONG>(count), timeoutMs);
}

void waitReadable(Socket socket, std::chrono::nanoseconds timeout)
{
    // Whole milliseconds, rounded up: a wait never ends early.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout);
    // A wait of 250 us is therefore passed as 1 ms, and one of 1.2 ms as 2 ms.
    WSAPOLLFD entry = {socket, POLLIN, 0};
    ::WSAPoll(&entry, 1, static_cast<INT>(ms.count()));
}

// Its waits are in whole milliseconds (and Windows' builds replay nothing).
void waitPrecisely() {}

// Windows has no pipe that WSAPoll watches: a loopback connection instead.
bool makeWakePair(Socket *reader, Socket *writer, std::string *error)
{
    Socket listener = openSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    // Loopback only, so that no other computer reaches the port. The port stays 0 from the zeroed
    // struct: bind() picks a free one, and getsockname() writes it into `address` for the connect
    // below.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    *writer = kNoSocket;
    *reader = kNoSocket;
    // Each step runs only if the one before it succeeded. One thread can play both ends because
    // the system completes the connection in the listener's queue: connect() returns before
    // accept() is called.
    const bool made =
        listener != kNoSocket &&
        ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        ::listen(listener, 1) == 0 &&
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) == 0 &&
        (*writer = openSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) != kNoSocket &&
        ::connect(*writer, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        (*reader = notInherited(::accept(listener, nullptr, nullptr))) != kNoSocket;
    // The message is made before the sockets are closed, since closing may replace the last error.
    if (!made) {
        *error = "cannot make the wake-up connection: " + lastError();
        closeSocket(writer);
        closeSocket(reader);
    }
    // Needed for the one accept only; the connected pair lives on without it.
    closeSocket(&listener);
    return made;
}

void signalWake(Socket writer)
{
    // One byte makes the reader readable, and it stays so until somebody reads the byte.
    const char wake = 'x';
    ::send(writer, &wake, 1, 0);
}

} // namespace simulator

// SPDX-License-Identifier: MIT
// What the simulator needs of the system's sockets, for POSIX and for
// Winsock (net_posix.cpp, net_windows.cpp): the calls whose names, types
// or error reporting differ, and the opening of the one file it writes.
// Addresses (getaddrinfo, sockaddr_storage, inet_ntop) are the same on
// both and come from the headers included here.
#ifndef TALVEN_SIM_NET_PLATFORM_H
#define TALVEN_SIM_NET_PLATFORM_H

#ifdef _WIN32
#    include <winsock2.h>
#    include <ws2tcpip.h>
#else
#    include <arpa/inet.h>
#    include <netdb.h>
#    include <netinet/in.h>
#    include <netinet/tcp.h>
#    include <poll.h>
#    include <sys/socket.h>
#endif

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>

namespace simulator {

#ifdef _WIN32
using Socket = SOCKET;
using PollEntry = WSAPOLLFD;
using AddressLength = int;
#else
using Socket = int;
using PollEntry = pollfd;
using AddressLength = socklen_t;
#endif
constexpr Socket kNoSocket = static_cast<Socket>(-1);

// Once per process, before any other call (WSAStartup); false with the
// reason in `error`.
bool startUp(std::string *error);
// The reason the last socket call of this thread failed.
std::string lastError();
// The C library's text for `error`, safe on several threads at once.
std::string errnoText(int error);

// `path` (UTF-8) created or truncated, binary; null with errno set. On
// Windows by its wide name, so that any character works.
std::FILE *openForWriting(const std::string &path);

// Not inherited by child processes.
Socket openSocket(int family, int type, int protocol);
Socket acceptConnection(Socket listener, sockaddr_storage *peer);
// After a failed accept: out of descriptors or buffers, worth a pause.
bool outOfResources();
void setOption(Socket socket, int level, int name, int value);
// A listener may bind its port again at once after a restart.
void allowQuickRebind(Socket socket);
// The close that follows sends a reset instead of a FIN.
void resetOnClose(Socket socket);
void closeSocket(Socket *socket); // kNoSocket afterwards
// Ends a blocked send or receive on it in another thread.
void shutdownSocket(Socket socket);

// All of it, or false; a closed peer is an error, never a signal.
bool sendAll(Socket socket, const char *data, std::size_t length);
// Bytes received, 0 when the peer closed, -1 on an error.
long receive(Socket socket, char *buffer, std::size_t length);

// poll(2) or WSAPoll; -1 waits for ever. Retries when a signal cuts it short.
int pollSockets(PollEntry *entries, std::size_t count, int timeoutMs);
// Waits at most `timeout`, less if `socket` becomes readable.
void waitReadable(Socket socket, std::chrono::nanoseconds timeout);
// From now on the calling thread's timed waits end when due, not up to
// the system's default slack later (50 us on Linux): for a replay's
// pace, whose waits are often shorter than that.
void waitPrecisely();

// A pair that wakes the threads waiting on `*reader` once `signalWake`
// writes to `writer`: a pipe, or a connected pair of loopback sockets.
bool makeWakePair(Socket *reader, Socket *writer, std::string *error);
void signalWake(Socket writer);

} // namespace simulator

#endif

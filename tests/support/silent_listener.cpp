// SPDX-License-Identifier: MIT
#include "silent_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <initializer_list>

namespace testsupport {

SilentListener::SilentListener()
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener_, 0) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return;
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (filler_ >= 0 &&
        ::connect(filler_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
        port_ = ntohs(address.sin_port);
}

SilentListener::~SilentListener()
{
    for (const int fd : {filler_, listener_})
        if (fd >= 0)
            ::close(fd);
}

} // namespace testsupport

// SPDX-License-Identifier: MIT
#include "scripted_device.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

constexpr int kPollMs = 20; // how soon the device notices it is to stop

} // namespace

// If any step of the set-up fails, listener_ goes back to -1 and no thread starts; device() is
// then empty and the destructor has nothing to join or close.
ScriptedDevice::ScriptedDevice(Script script) : script_(std::move(script))
{
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname below reads the choice back into
    // address.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listener_ < 0 ||
        bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (listener_ >= 0)
            close(listener_);
        listener_ = -1;
        return;
    }
    port_ = ntohs(address.sin_port);
    // Started last, because serve() reads listener_ from the new thread without a lock.
    thread_ = std::thread([this] { serve(); });
}

ScriptedDevice::~ScriptedDevice()
{
    // The order matters: the thread must see stop_ and be joined before the listener it polls is
    // closed.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (listener_ >= 0)
        close(listener_);
}

std::string ScriptedDevice::device() const
{
    return listener_ < 0 ? std::string() : "127.0.0.1:" + std::to_string(port_);
}

bool ScriptedDevice::waitReadable(int socket)
{
    pollfd entry{socket, POLLIN, 0};
    // Waiting in slices of kPollMs lets stop_ be noticed on a silent socket. A hang-up also counts
    // as readable, and recv then reports it.
    while (!stop_) {
        const int ready = poll(&entry, 1, kPollMs);
        if (ready > 0)
            return true;
        if (ready < 0)
            return false;
    }
    return false;
}

void ScriptedDevice::serve()
{
    while (waitReadable(listener_)) {
        const int socket = accept(listener_, nullptr, nullptr);
        if (socket < 0)
            continue;
        serveConnection(socket, connections_++);
        close(socket);
    }
}

void ScriptedDevice::serveConnection(int socket, int connection)
{
    std::string pending;
    int request = 0;
    char buffer[256];
    while (waitReadable(socket)) {
        const ssize_t got = recv(socket, buffer, sizeof buffer, 0);
        if (got <= 0)
            return; // the host closed or reset the connection
        pending.append(buffer, static_cast<std::size_t>(got));
        // One recv may bring part of a line or several lines. "a\nb\nc" makes two requests and
        // keeps "c" until its newline comes; the text itself is dropped, as the script gets only
        // the numbers.
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            pending.erase(0, end + 1);
            if (!send(socket, script_(connection, request++)))
                return;
        }
    }
}

bool ScriptedDevice::send(int socket, const Answer &answer)
{
    // For an empty answer the step is 0, but the loop below never runs, so nothing is sent and the
    // connection stays open.
    const std::size_t step = answer.pauseMsPerByte > 0 ? 1 : answer.bytes.size();
    for (std::size_t at = 0; at < answer.bytes.size() && !stop_; at += step) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error here instead of a
        // SIGPIPE that would end the test program.
        if (::send(socket, answer.bytes.data() + at, step, MSG_NOSIGNAL) !=
            static_cast<ssize_t>(step))
            return false;
        if (answer.pauseMsPerByte > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(answer.pauseMsPerByte));
    }
    return !stop_;
}

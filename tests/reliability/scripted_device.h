// SPDX-License-Identifier: MIT
// A stand-in device on 127.0.0.1 (a port it picks) that answers each
// request line as a script says, for what the simulator never does: bytes
// after a whole reply, silence, an endless trickle. One connection at a
// time, as the host uses it; it stops by itself when destroyed.
#ifndef TALVEN_TESTS_SCRIPTED_DEVICE_H
#define TALVEN_TESTS_SCRIPTED_DEVICE_H

#include <atomic>
#include <functional>
#include <string>
#include <thread>

struct Answer {
    std::string bytes;      // empty: no answer; the line stays open
    int pauseMsPerByte = 0; // 0: all at once
};

class ScriptedDevice {
public:
    // Connections and requests on each are numbered from 0.
    using Script = std::function<Answer(int connection, int request)>;

    explicit ScriptedDevice(Script script);
    ~ScriptedDevice();

    ScriptedDevice(const ScriptedDevice &) = delete;
    ScriptedDevice &operator=(const ScriptedDevice &) = delete;

    std::string device() const; // "127.0.0.1:PORT", empty if it could not listen
    int connections() const { return connections_; }

private:
    void serve();
    void serveConnection(int socket, int connection);
    bool send(int socket, const Answer &answer);
    bool waitReadable(int socket);

    Script script_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

#endif

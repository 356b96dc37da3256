// SPDX-License-Identifier: MIT
// A listener on 127.0.0.1 that never accepts, its one-place queue already
// taken: a connection attempt to it waits for an answer that never comes.
#ifndef TALVEN_TESTS_SUPPORT_SILENT_LISTENER_H
#define TALVEN_TESTS_SUPPORT_SILENT_LISTENER_H

namespace testsupport {

class SilentListener {
public:
    SilentListener();
    ~SilentListener();

    SilentListener(const SilentListener &) = delete;
    SilentListener &operator=(const SilentListener &) = delete;

    int port() const { return port_; } // 0 if it could not be set up

private:
    int listener_ = -1;
    int filler_ = -1;
    int port_ = 0;
};

} // namespace testsupport

#endif

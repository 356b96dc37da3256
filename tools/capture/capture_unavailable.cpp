// SPDX-License-Identifier: MIT
// The capture component of a build without libtins (Debian has no 32-bit
// libtins that installs beside the 64-bit one): the tools keep their
// options and say why they cannot record or replay.
#include "capture/replay_loading.h"
#include "capture/session_recorder.h"

namespace capture {

namespace {

// Implements the recorder and replay interface without doing any capture work. Both create()
// overloads, loadReplay() and listCapture() fail at once with kReason as the error text, and
// captureUnsupportedReason() lets a caller ask for the same text beforehand.
const char kReason[] = TALVEN_CAPTURE_UNAVAILABLE_REASON;

} // namespace

// The destructor of a std::unique_ptr<Impl> needs the complete type, so Impl is defined ahead of
// the constructor and destructor below.
struct SessionRecorder::Impl {
    std::string error;
};

SessionRecorder::SessionRecorder(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
SessionRecorder::~SessionRecorder() = default;

std::unique_ptr<SessionRecorder> SessionRecorder::create(const std::string &, std::string *error,
                                                         RecordingOf)
{
    *error = kReason;
    return nullptr;
}

std::unique_ptr<SessionRecorder> SessionRecorder::create(std::FILE *file, const std::string &,
                                                         std::string *error, RecordingOf)
{
    // The file is closed even though creation fails, so the caller must not use or close it
    // afterwards. It must not be null.
    std::fclose(file);
    *error = kReason;
    return nullptr;
}

// Neither create() yields an object, so these bodies have nothing to record.
void SessionRecorder::connected(const Endpoint &, const Endpoint &, Time) {}
void SessionRecorder::refused(const Endpoint &, const Endpoint &, Time) {}
void SessionRecorder::unanswered(const Endpoint &, const Endpoint &, Time) {}
void SessionRecorder::sent(const char *, std::size_t) {}
void SessionRecorder::received(const char *, std::size_t) {}
void SessionRecorder::deviceClosed(bool) {}
void SessionRecorder::hostClosed(bool) {}
void SessionRecorder::stampAt(std::chrono::system_clock::time_point) {}
const std::string &SessionRecorder::error() const { return d->error; }

const char *captureUnsupportedReason() { return kReason; }

LoadedReplay loadReplay(const std::string &, const DeviceFilter &, replay::ReplayEnd,
                        const std::atomic<bool> *)
{
    LoadedReplay loaded;
    loaded.status = CaptureStatus::Unsupported;
    loaded.error = kReason;
    return loaded;
}

// The line callback is never called; the caller learns the outcome from the status and the error
// text, so error must point to a string.
CaptureStatus listCapture(const std::string &, const DeviceFilter &,
                          const std::function<void(const std::string &)> &, std::string *error)
{
    *error = kReason;
    return CaptureStatus::Unsupported;
}

} // namespace capture

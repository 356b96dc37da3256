/*
 * Writes one output file, either streamed through a kept handle or handed over whole. check()
 * resolves the path into `target`, which steers both later routes, so it has to run before
 * openStream() or writeWhole(). Failures pass through failed(), which builds the message and sets
 * a flag that stays set.
 */
#include "talven-host/output_file.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace host {

namespace {

std::string lastReason() { return std::strerror(errno); }

bool writeTo(std::FILE *stream, const std::string &bytes)
{
    return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}

} // namespace

OutputFile::OutputFile(std::string what, std::string path)
    : name(std::move(what)), filePath(std::move(path))
{
}

OutputFile::~OutputFile()
{
    // stdout is borrowed, so it is left open for whatever is printed later.
    if (stream && stream != stdout)
        std::fclose(stream);
}

std::string OutputFile::failed(const std::string &reason)
{
    failedOnce = true;
    return "cannot write " + name + " " + filePath + ": " + reason;
}

bool OutputFile::check(std::string *error)
{
    std::string reason;
    if (platform::checkOutputTarget(filePath, &target, &reason))
        return true;
    *error = failed(reason);
    return false;
}

bool OutputFile::openStream(std::string *error)
{
    if (toStandardOutput()) {
        stream = stdout;
        return true;
    }
    stream = std::fopen(filePath.c_str(), "wb");
    if (!stream) {
        *error = failed(lastReason());
        return false;
    }
    return true;
}

bool OutputFile::append(const std::string &bytes, std::string *error)
{
    // Flushed on each append so that a full disk shows at this write instead of at the close.
    if (writeTo(stream, bytes) && std::fflush(stream) == 0)
        return true;
    *error = failed(lastReason());
    return false;
}

bool OutputFile::finishStream(std::string *error)
{
    if (!stream)
        return true;
    // Cleared before closing, since fclose ends the handle's life even when it fails; the
    // destructor must not close it again.
    std::FILE *const closing = std::exchange(stream, nullptr);
    const bool ok = closing == stdout ? std::fflush(closing) == 0 : std::fclose(closing) == 0;
    if (!ok)
        *error = failed(lastReason());
    return ok;
}

bool OutputFile::writeWhole(const std::string &bytes, std::string *error)
{
    std::string reason;
    switch (target.kind) {
    case platform::TargetKind::Replace:
        if (platform::replaceFile(target.path, bytes, &reason))
            return true;
        *error = failed(reason);
        return false;
    case platform::TargetKind::StandardOutput:
    case platform::TargetKind::InPlace: break;
    }
    return openStream(error) && append(bytes, error) && finishStream(error);
}

} // namespace host

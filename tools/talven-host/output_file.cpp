// SPDX-License-Identifier: MIT
#include "talven-host/output_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace talven_host {

namespace {

// Writes one output's bytes to a file, a device or standard output and keeps the reason when that
// fails. check() comes first, because it fills the target that decides how the other steps behave.
// Streaming then goes through openStream(), append() and finishStream(), which share the stream
// and the count of whole bytes, while writeWhole() either replaces the file or runs those three in
// one go. Failures pass through failed(), which stores the reason and builds the message.
std::string lastReason() { return std::strerror(errno); }

bool writeTo(std::FILE *stream, const std::string &bytes)
{
    return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}

} // namespace

OutputFile::OutputFile(OutputName name, std::string path, platform::Writing writing)
    : outputName(name), filePath(std::move(path)), writing(writing)
{
}

OutputFile::~OutputFile()
{
    // stdout belongs to the whole process, so it is not closed here.
    if (stream && stream != stdout)
        std::fclose(stream);
}

std::string OutputFile::failed(const std::string &reason)
{
    failureReason = reason;
    return failureMessage();
}

std::string OutputFile::failureMessage() const
{
    return std::string("cannot write ") + outputName.what + " " + filePath + ": " + failureReason;
}

bool OutputFile::check(std::string *error)
{
    std::string reason;
    if (platform::checkOutputTarget(filePath, writing, &target, &reason))
        return true;
    *error = failed(reason);
    return false;
}

bool OutputFile::openStream(std::string *error)
{
    if (toStandardOutput()) {
        platform::setStandardOutputBinary();
        stream = stdout;
        return true;
    }
    std::string reason;
    stream = platform::openStreamFile(filePath, &reason);
    if (!stream) {
        *error = failed(reason);
        return false;
    }
    return true;
}

bool OutputFile::append(const std::string &bytes, std::string *error)
{
    // Flushing each time makes an error such as a full disk show up in this append and not later.
    // wholeBytes grows only after both steps succeed.
    if (writeTo(stream, bytes) && std::fflush(stream) == 0) {
        wholeBytes += bytes.size();
        return true;
    }
    // errno is read before cutToLastLine(), whose file calls could change it.
    std::string reason = lastReason();
    if (target.kind == platform::TargetKind::Replace)
        reason += cutToLastLine(bytes);
    *error = failed(reason);
    return false;
}

// Of `bytes`, the file took those up to its size: it keeps them up to the
// last line end among them.
std::string OutputFile::cutToLastLine(const std::string &bytes)
{
    std::uint64_t size = 0;
    if (!platform::streamFileSize(stream, &size))
        return "; it may end part way through a line";
    // With wholeBytes 100, bytes "ab\ncd\n" and a file size of 105, taken is 5, the last line end
    // among those is at index 2 and keep becomes 103.
    const std::size_t taken =
        size > wholeBytes
            ? static_cast<std::size_t>(std::min<std::uint64_t>(size - wholeBytes, bytes.size()))
            : 0;
    const std::size_t lineEnd = taken > 0 ? bytes.rfind('\n', taken - 1) : std::string::npos;
    const std::uint64_t keep = wholeBytes + (lineEnd == std::string::npos ? 0 : lineEnd + 1);
    if (size > keep && !platform::cutStreamFile(stream, keep))
        return "; it may end part way through a line";
    return "; the file ends on its last whole line";
}

bool OutputFile::finishStream(std::string *error)
{
    if (!stream)
        return true;
    // Clearing the member first keeps the destructor from closing the stream again, even when
    // fclose fails.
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
        *error = failed(reason + "; the file is left as it was");
        return false;
    case platform::TargetKind::StandardOutput:
    case platform::TargetKind::InPlace: break;
    }
    return openStream(error) && append(bytes, error) && finishStream(error);
}

} // namespace talven_host

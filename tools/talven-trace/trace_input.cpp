// SPDX-License-Identifier: MIT
#include "talven-trace/trace_input.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace talven_trace {

namespace {

std::string kindOf(const std::filesystem::file_status &status)
{
    switch (status.type()) {
    case std::filesystem::file_type::fifo: return "a FIFO";
    case std::filesystem::file_type::socket: return "a socket";
    case std::filesystem::file_type::block:
    case std::filesystem::file_type::character: return "a device";
    default: return "neither a file nor a folder";
    }
}

} // namespace

bool TraceInput::open(const std::string &path, tracefile::TraceReader::Mode mode,
                      std::string *error)
{
    path_ = path;
    // The name is UTF-8 (cli::argumentsOf); on Windows the file is opened
    // by its wide name.
    const std::filesystem::path file = std::filesystem::u8path(path);
    std::error_code unknown;
    const std::filesystem::file_status status = std::filesystem::status(file, unknown);
    if (std::filesystem::is_directory(status)) {
        *error = path + " is a folder; give one trace file in it";
        return false;
    }
    // Never opened: a FIFO without a writer would block for ever, and
    // opening a device may do something.
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        *error = path + ": not a regular file but " + kindOf(status) + "; give a trace file";
        return false;
    }
    errno = 0;
    in_.open(file, std::ios::binary);
    if (!in_) {
        *error = "cannot read " + path + ": " + std::strerror(errno ? errno : ENOENT);
        return false;
    }
    std::string why;
    if (!reader_.open(in_, mode, &why)) {
        *error = path + ": " + why;
        return false;
    }
    load_ = reader_.slot(tracefile::kLoad);
    return true;
}

} // namespace talven_trace

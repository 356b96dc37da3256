// SPDX-License-Identifier: MIT
#include "talven-trace/trace_input.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace talven_trace {

bool TraceInput::open(const std::string &path, tracefile::TraceReader::Mode mode,
                      std::string *error)
{
    path_ = path;
    // The name is UTF-8 (cli::argumentsOf); on Windows the file is opened
    // by its wide name.
    const std::filesystem::path file = std::filesystem::u8path(path);
    std::error_code ignored;
    if (std::filesystem::is_directory(file, ignored)) {
        *error = path + " is a folder; give one trace file in it";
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

// SPDX-License-Identifier: MIT
// The trace's settings, from the small UTF-8 file beside the library:
//
//   # lines of key = value; '#' or ';' start a comment line
//   folder = traces        where the trace goes, relative to the library's folder
//   ring_size = 16M        the ring's bytes, 64K to 1G: a number with K, M or G,
//                          or of bytes, a multiple of 8
//   replies = bytes        or "lengths": replies as length and check value only
//
// Every key may be left out; a value in double or single quotes is taken
// without them. Internal.
#ifndef TALVEN_TRACE_SETTINGS_H
#define TALVEN_TRACE_SETTINGS_H

#include <stdint.h>

#include <string>

namespace trace {

const char kSettingsFileName[] = "TALVEN_TCP.trace.ini";
const std::size_t kMaxSettingsBytes = 64 * 1024;

struct Settings {
    std::string folder = ".";
    bool folderGiven = false;
    uint64_t ringBytes = 16 * 1024 * 1024;
    bool replyBytes = true;
};

// False, with the reason in *error, for text that is not UTF-8 or has a
// line that is not a known key with a valid value, or a key twice.
bool parseSettings(const std::string &text, Settings *settings, std::string *error);

} // namespace trace

#endif

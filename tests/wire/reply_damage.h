// SPDX-License-Identifier: MIT
// Each kind of damage to a good reply and what the decoder says about it:
// the table the decoder is held to, and the damaged replies of the
// dissector's test.
#ifndef TALVEN_TESTS_WIRE_REPLY_DAMAGE_H
#define TALVEN_TESTS_WIRE_REPLY_DAMAGE_H

#include "wire/reply_format.h"

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace reply_damage {

struct Damage {
    const char *name;
    std::function<void(std::string *)> apply;
    wire::DecodeStatus status;
    std::string error;  // the whole message; empty: any
    std::size_t offset; // errorOffset
    std::string deviceStatus = std::string();
};

// The good reply the table's damage applies to.
std::string goodReply();
const std::vector<Damage> &table();
void PrintTo(const Damage &damage, std::ostream *out); // its name, for GoogleTest

} // namespace reply_damage

#endif

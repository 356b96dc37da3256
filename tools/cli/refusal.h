// SPDX-License-Identifier: MIT
// Why a value on a command line was refused, and the one wording of it.
#ifndef TALVEN_CLI_REFUSAL_H
#define TALVEN_CLI_REFUSAL_H

#include <optional>
#include <string>

namespace cli {

// What the value needs ("a whole number from 0 to 10") and the text given
// in its place: the whole value, or the item of a list that lacks it.
struct Refusal {
    std::string needs;
    std::optional<std::string> given; // nothing: the option takes no value
};

// Nothing: the value was taken.
using Refused = std::optional<Refusal>;

// "SUBJECT needs NEEDS, not 'GIVEN'", or "SUBJECT needs NEEDS" when
// nothing was given.
std::string refusalText(const std::string &subject, const Refusal &refusal);

} // namespace cli

#endif

// SPDX-License-Identifier: MIT
#include "cli/refusal.h"

namespace cli {

std::string refusalText(const std::string &subject, const Refusal &refusal)
{
    std::string text = subject + " needs " + refusal.needs;
    if (refusal.given)
        text += ", not '" + *refusal.given + "'";
    return text;
}

} // namespace cli

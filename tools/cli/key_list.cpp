// SPDX-License-Identifier: MIT
#include "cli/key_list.h"

#include <algorithm>

namespace cli {

namespace {

std::string itemNeeds(const std::vector<std::string> &keys)
{
    std::string list;
    for (const std::string &key : keys)
        list += (list.empty() ? "" : ", ") + key;
    return "KEY=VALUE items (keys: " + list + ")";
}

} // namespace

Refused splitKeyList(const std::string &text, const std::vector<std::string> &keys,
                     std::vector<KeyItem> *items)
{
    std::size_t at = 0;
    while (true) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        KeyItem item;
        item.text = text.substr(at, comma - at);
        const std::size_t equals = item.text.find('=');
        item.key = item.text.substr(0, equals);
        if (equals == std::string::npos ||
            std::find(keys.begin(), keys.end(), item.key) == keys.end())
            return Refusal{itemNeeds(keys), item.text};
        item.value = item.text.substr(equals + 1);
        items->push_back(item);
        if (comma == text.size())
            return std::nullopt;
        at = comma + 1;
    }
}

} // namespace cli

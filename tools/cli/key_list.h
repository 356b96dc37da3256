// SPDX-License-Identifier: MIT
// Settings given as one value of comma-separated KEY=VALUE items
// ("fov=270,front-step=540"), each key with a take of its own.
#ifndef TALVEN_CLI_KEY_LIST_H
#define TALVEN_CLI_KEY_LIST_H

#include "cli/refusal.h"

#include <functional>
#include <string>
#include <vector>

namespace cli {

template <typename Target> struct Key {
    const char *name;        // "fov"
    const char *placeholder; // "DEG", as the refusal names the item
    std::function<Refused(Target &, const std::string &value)> take;
};

struct KeyItem {
    std::string key;
    std::string value;
    std::string text; // KEY=VALUE, as given
};

// The items of `text`, each of one of `keys`; refused at the first item that
// is not KEY=VALUE or names another key ("" has one empty item).
Refused splitKeyList(const std::string &text, const std::vector<std::string> &keys,
                     std::vector<KeyItem> *items);

// Each item of `text` taken into *target in turn, a key given twice the
// last time; all or nothing, *target unchanged when refused.
template <typename Target>
Refused takeKeyList(const std::string &text, const std::vector<Key<Target>> &keys, Target *target)
{
    std::vector<std::string> names;
    names.reserve(keys.size());
    for (const Key<Target> &key : keys)
        names.push_back(key.name);
    std::vector<KeyItem> items;
    if (Refused refused = splitKeyList(text, names, &items))
        return refused;
    Target taken = *target;
    for (const KeyItem &item : items) {
        for (const Key<Target> &key : keys) {
            if (item.key != key.name)
                continue;
            if (const Refused refused = key.take(taken, item.value))
                return Refusal{item.key + "=" + key.placeholder + " with " + refused->needs,
                               item.text};
        }
    }
    *target = taken;
    return std::nullopt;
}

} // namespace cli

#endif

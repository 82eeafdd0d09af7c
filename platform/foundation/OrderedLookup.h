#pragma once
// Looking up many members of one dictionary by name, in about the order they
// were inserted (a record's fields read in its schema's order, which is the
// order the server sent them in): the member after the last one found is
// compared first, and only a miss pays for hashing the name.
#include <cstddef>
#include <string>

#include "foundation/Value.h"

namespace fnd {

// The member named `name` of `dict` (a Dictionary, const or not), or
// dict.end(). `next` carries the position after the last member found from
// one call to the next; start it at 0. Any value of it is safe, also after
// the dictionary changed.
template <class Dict>
auto findInInsertionOrder(Dict& dict, const std::string& name, std::size_t& next) -> decltype(dict.begin()) {
    if (next < dict.size()) {
        auto at = dict.begin() + static_cast<std::ptrdiff_t>(next);
        if (at->first == name) {
            ++next;
            return at;
        }
    }
    auto found = dict.find(name);
    if (found != dict.end()) next = static_cast<std::size_t>(found - dict.begin()) + 1;
    return found;
}

}  // namespace fnd

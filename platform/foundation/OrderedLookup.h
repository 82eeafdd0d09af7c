#pragma once
// Looking up many members of one dictionary by name, in about the order they
// were inserted (a record's fields read in its schema's order, which is the
// order the server sent them in): the member after the last one found is
// compared first, and only a miss pays for hashing the name.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "foundation/Value.h"

namespace fnd {

namespace detail {

// Whether the first and the last `Word` of two texts of length n (at least
// one word, at most two) are equal: together they cover every byte.
template <class Word>
bool sameHeadAndTail(const char* p, const char* q, std::size_t n) {
    Word p0 = 0, q0 = 0, p1 = 0, q1 = 0;
    std::memcpy(&p0, p, sizeof(Word));
    std::memcpy(&q0, q, sizeof(Word));
    std::memcpy(&p1, p + n - sizeof(Word), sizeof(Word));
    std::memcpy(&q1, q + n - sizeof(Word), sizeof(Word));
    return ((p0 ^ q0) | (p1 ^ q1)) == 0;
}

}  // namespace detail

// Whether two names are equal, compared in place with a few word loads:
// member names are short, and a call into the library's memcmp for each
// one costs more than the comparison.
inline bool sameName(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    const char* p = a.data();
    const char* q = b.data();
    if (n > 16) return std::memcmp(p, q, n) == 0;
    if (n >= 8) return detail::sameHeadAndTail<std::uint64_t>(p, q, n);
    if (n >= 4) return detail::sameHeadAndTail<std::uint32_t>(p, q, n);
    // One to three bytes: the first, the middle and the last cover them.
    return n == 0 || (p[0] == q[0] && p[n / 2] == q[n / 2] && p[n - 1] == q[n - 1]);
}

// The member named `name` of `dict` (a Dictionary, const or not), or
// dict.end(). `next` carries the position after the last member found from
// one call to the next; start it at 0. Any value of it is safe, also after
// the dictionary changed.
template <class Dict>
auto findInInsertionOrder(Dict& dict, const std::string& name, std::size_t& next) -> decltype(dict.begin()) {
    if (next < dict.size()) {
        auto at = dict.begin() + static_cast<std::ptrdiff_t>(next);
        if (sameName(at->first, name)) {
            ++next;
            return at;
        }
    }
    auto found = dict.find(name);
    if (found != dict.end()) next = static_cast<std::size_t>(found - dict.begin()) + 1;
    return found;
}

}  // namespace fnd

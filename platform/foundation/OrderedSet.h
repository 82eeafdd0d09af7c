#pragma once
// An ordered collection of distinct elements with hashed membership and a
// binary search by a comparison callback. Positions are plain indexes; a
// search that finds nothing answers kNotFound.
//
// Callers keep the elements sorted by the comparator they search with; the set
// does not re-sort. For shared_ptr elements the default hash and equality are
// identity, like the platform's default object equality; for Value elements
// use OrderedSet<Value, ValueHash>. Membership is hashed; indexOf and
// insertion are linear.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <unordered_set>
#include <vector>

#include "foundation/Range.h"

namespace fnd {

// How indexOfSorted answers.
enum class SortedSearch : unsigned {
    Any = 0,             // some equal element, or kNotFound
    FirstEqual = 1,      // the first of the equal elements, or kNotFound
    LastEqual = 2,       // the last of the equal elements, or kNotFound
    InsertionIndex = 4,  // where the value belongs; with FirstEqual before the equal
                         // elements, otherwise after them
};
constexpr SortedSearch operator|(SortedSearch a, SortedSearch b) {
    return static_cast<SortedSearch>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool hasOption(SortedSearch set, SortedSearch flag) {
    return (static_cast<unsigned>(set) & static_cast<unsigned>(flag)) != 0;
}

template <class T, class Hash = std::hash<T>, class Eq = std::equal_to<T>>
class OrderedSet {
public:
    OrderedSet() = default;
    OrderedSet(std::initializer_list<T> items) {
        for (const auto& i : items) add(i);
    }

    std::size_t count() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const T& operator[](std::size_t i) const { return items_[i]; }
    const std::vector<T>& array() const { return items_; }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

    bool contains(const T& v) const { return members_.count(v) > 0; }
    std::size_t indexOf(const T& v) const {
        if (!contains(v)) return kNotFound;
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (Eq()(items_[i], v)) return i;
        return kNotFound;
    }

    // Appends, unless an equal element is already there. Answers whether it was added.
    bool add(const T& v) { return insert(v, items_.size()); }
    // Inserts at `index` (clamped to the end), unless an equal element is already there.
    bool insert(const T& v, std::size_t index) {
        if (!members_.insert(v).second) return false;
        if (index > items_.size()) index = items_.size();
        items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), v);
        return true;
    }
    bool remove(const T& v) {
        std::size_t i = indexOf(v);
        if (i == kNotFound) return false;
        removeAt(i);
        return true;
    }
    void removeAt(std::size_t index) {
        if (index >= items_.size()) return;
        members_.erase(items_[index]);
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    }
    void removeAll() {
        items_.clear();
        members_.clear();
    }

    // Binary search of `value` within `range` (clamped to the set), which must be
    // sorted by `cmp`. cmp(a, b) answers negative, zero or positive.
    template <class Cmp>
    std::size_t indexOfSorted(const T& value, Range range, Cmp cmp, SortedSearch options) const {
        std::size_t lo = static_cast<std::size_t>(std::min<std::uint64_t>(range.location, items_.size()));
        std::uint64_t end = range.length > UINT64_MAX - range.location ? UINT64_MAX : range.end();
        std::size_t hi = static_cast<std::size_t>(std::min<std::uint64_t>(end, items_.size()));
        // first: the first element not less than value; last: the first greater.
        std::size_t first = lo, n = hi - lo;
        while (n > 0) {
            std::size_t half = n / 2;
            if (cmp(items_[first + half], value) < 0) first += half + 1, n -= half + 1;
            else n = half;
        }
        std::size_t last = first;
        n = hi - first;
        while (n > 0) {
            std::size_t half = n / 2;
            if (cmp(items_[last + half], value) <= 0) last += half + 1, n -= half + 1;
            else n = half;
        }
        bool found = last > first;
        if (hasOption(options, SortedSearch::InsertionIndex)) {
            return hasOption(options, SortedSearch::FirstEqual) ? first : last;
        }
        if (!found) return kNotFound;
        if (hasOption(options, SortedSearch::LastEqual)) return last - 1;
        return first;
    }

private:
    std::vector<T> items_;
    std::unordered_set<T, Hash, Eq> members_;
};

}  // namespace fnd

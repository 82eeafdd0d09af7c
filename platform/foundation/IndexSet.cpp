/*
 * Keeps a set of indexes as half-open ranges, sorted and with a gap between neighbours. Adding and
 * removing each build a new vector in one pass and then swap it in, which preserves that form. The
 * lookups depend on it: they stop at the first range that fits, and the ends of the vector give
 * the smallest and largest index.
 */
#include "foundation/IndexSet.h"

#include <algorithm>

namespace fnd {

void IndexSet::add(Range range) {
    if (range.length == 0) return;
    if (range.location >= kNotFound) return;  // kNotFound and above are never members
    std::uint64_t lo = range.location;
    // Compares by subtraction because lo plus length could overflow; the end is cut at kNotFound.
    std::uint64_t hi = range.length > kNotFound - lo ? kNotFound : range.end();
    std::vector<Range> out;
    out.reserve(ranges_.size() + 1);
    bool placed = false;
    for (const auto& r : ranges_) {
        // Strictly less, so a range ending exactly at lo merges. Adding 3-4 to (0-2 5) grows lo to
        // 0 and hi to 6, giving (0-5).
        if (r.end() < lo) {
            out.push_back(r);
        } else if (r.location > hi) {
            if (!placed) out.emplace_back(lo, hi - lo), placed = true;
            out.push_back(r);
        } else {  // touches or overlaps: merge
            lo = std::min(lo, r.location);
            hi = std::max(hi, r.end());
        }
    }
    if (!placed) out.emplace_back(lo, hi - lo);
    ranges_ = std::move(out);
}

void IndexSet::add(const IndexSet& other) {
    for (const auto& r : other.ranges_) add(r);
}

void IndexSet::remove(Range range) {
    if (range.length == 0) return;
    std::uint64_t lo = range.location;
    std::uint64_t hi = range.length > UINT64_MAX - lo ? UINT64_MAX : range.end();
    std::vector<Range> out;
    for (const auto& r : ranges_) {
        if (r.end() <= lo || r.location >= hi) {
            out.push_back(r);
            continue;
        }
        // Up to two pieces survive: removing 3-4 from (0-9) leaves 0-2 and 5-9.
        if (r.location < lo) out.emplace_back(r.location, lo - r.location);
        if (r.end() > hi) out.emplace_back(hi, r.end() - hi);
    }
    ranges_ = std::move(out);
}

bool IndexSet::contains(std::uint64_t index) const { return contains(Range(index, 1)); }

bool IndexSet::contains(Range range) const {
    if (range.length == 0) return false;
    // One stored range must cover the whole query; touching ranges are merged on add, so a run is
    // never split.
    for (const auto& r : ranges_) {
        if (range.location >= r.location && range.end() <= r.end()) return true;
    }
    return false;
}

std::uint64_t IndexSet::count() const {
    std::uint64_t n = 0;
    for (const auto& r : ranges_) n += r.length;
    return n;
}

std::uint64_t IndexSet::firstIndex() const { return ranges_.empty() ? kNotFound : ranges_.front().location; }
std::uint64_t IndexSet::lastIndex() const { return ranges_.empty() ? kNotFound : ranges_.back().end() - 1; }

std::uint64_t IndexSet::indexGreaterThan(std::uint64_t index) const {
    for (const auto& r : ranges_) {
        if (r.end() > index + 1) return std::max(r.location, index + 1);
    }
    return kNotFound;
}

std::uint64_t IndexSet::indexLessThan(std::uint64_t index) const {
    for (auto it = ranges_.rbegin(); it != ranges_.rend(); ++it) {
        // Index 0 never passes this test, so index - 1 cannot wrap. Below 5 in (0-2 5) the answer
        // is min(2, 4) = 2.
        if (it->location < index) return std::min(it->end() - 1, index - 1);
    }
    return kNotFound;
}

// The callback must not alter this set, because add and remove replace the vector being walked.
void IndexSet::forEach(const std::function<void(std::uint64_t, bool&)>& fn) const {
    bool stop = false;
    for (const auto& r : ranges_) {
        for (std::uint64_t i = r.location; i < r.end(); ++i) {
            fn(i, stop);
            if (stop) return;
        }
    }
}

std::vector<std::uint64_t> IndexSet::toVector() const {
    std::vector<std::uint64_t> out;
    forEach([&](std::uint64_t i, bool&) { out.push_back(i); });
    return out;
}

std::string IndexSet::description() const {
    std::string out = "(";
    for (std::size_t i = 0; i < ranges_.size(); ++i) {
        if (i) out += " ";
        const auto& r = ranges_[i];
        out += std::to_string(r.location);
        if (r.length > 1) out += "-" + std::to_string(r.end() - 1);
    }
    return out + ")";
}

}  // namespace fnd

#pragma once
// A span of positions: a location and a length, both unsigned 64-bit. Text
// ranges count UTF-16 code units. kNotFound marks "no position".
#include <cstdint>
#include <string>

namespace fnd {

// The largest signed 64-bit value, as the platform's "not found" marker.
inline constexpr std::uint64_t kNotFound = 0x7fffffffffffffffULL;

struct Range {
    std::uint64_t location = 0;
    std::uint64_t length = 0;

    constexpr Range() = default;
    constexpr Range(std::uint64_t loc, std::uint64_t len) : location(loc), length(len) {}
    static constexpr Range notFound() { return Range(kNotFound, 0); }

    constexpr std::uint64_t end() const { return location + length; }  // one past the last position
    constexpr bool found() const { return location != kNotFound; }
    constexpr bool contains(std::uint64_t position) const { return position >= location && position < end(); }
    // The overlap of two ranges; {0, 0} when they do not overlap.
    constexpr Range intersection(Range o) const {
        std::uint64_t lo = location > o.location ? location : o.location;
        std::uint64_t hi = end() < o.end() ? end() : o.end();
        return hi > lo ? Range(lo, hi - lo) : Range();
    }
    constexpr Range unionWith(Range o) const {
        std::uint64_t lo = location < o.location ? location : o.location;
        std::uint64_t hi = end() > o.end() ? end() : o.end();
        return Range(lo, hi - lo);
    }
    // "{location, length}".
    std::string description() const {
        return "{" + std::to_string(location) + ", " + std::to_string(length) + "}";
    }

    friend constexpr bool operator==(const Range&, const Range&) = default;
};

}  // namespace fnd

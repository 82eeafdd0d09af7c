#pragma once
// A sorted set of unsigned indexes, kept as disjoint ranges so that large
// spans stay small. Lookups that find nothing answer kNotFound.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Range.h"

namespace fnd {

class IndexSet {
public:
    IndexSet() = default;
    explicit IndexSet(std::uint64_t index) { add(index); }
    explicit IndexSet(Range range) { add(range); }

    void add(std::uint64_t index) { add(Range(index, 1)); }
    void add(Range range);
    void add(const IndexSet& other);
    void remove(std::uint64_t index) { remove(Range(index, 1)); }
    void remove(Range range);
    void removeAll() { ranges_.clear(); }

    bool contains(std::uint64_t index) const;
    bool contains(Range range) const;
    std::uint64_t count() const;
    bool empty() const { return ranges_.empty(); }

    std::uint64_t firstIndex() const;  // kNotFound when empty
    std::uint64_t lastIndex() const;   // kNotFound when empty
    std::uint64_t indexGreaterThan(std::uint64_t index) const;
    std::uint64_t indexLessThan(std::uint64_t index) const;

    // The disjoint ranges in ascending order, and every index in ascending order.
    const std::vector<Range>& ranges() const { return ranges_; }
    void forEach(const std::function<void(std::uint64_t index, bool& stop)>& fn) const;
    std::vector<std::uint64_t> toVector() const;

    // "(0-2 5)"
    std::string description() const;

    friend bool operator==(const IndexSet&, const IndexSet&) = default;

private:
    std::vector<Range> ranges_;
};

}  // namespace fnd

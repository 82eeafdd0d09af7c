#pragma once
// A path of indexes into nested lists; tables use (section, row) and
// collections (section, item). Immutable value type, ordered index by index.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace fnd {

class IndexPath {
public:
    IndexPath() = default;
    IndexPath(std::initializer_list<std::uint64_t> indexes) : indexes_(indexes) {}
    explicit IndexPath(std::vector<std::uint64_t> indexes) : indexes_(std::move(indexes)) {}
    static IndexPath forRow(std::uint64_t row, std::uint64_t section) { return IndexPath{section, row}; }
    static IndexPath forItem(std::uint64_t item, std::uint64_t section) { return IndexPath{section, item}; }

    std::size_t length() const { return indexes_.size(); }
    // The index at a position; kNotFound past the end.
    std::uint64_t indexAtPosition(std::size_t position) const;
    const std::vector<std::uint64_t>& indexes() const { return indexes_; }
    std::uint64_t section() const { return indexAtPosition(0); }
    std::uint64_t row() const { return indexAtPosition(1); }
    std::uint64_t item() const { return indexAtPosition(1); }

    IndexPath byAddingIndex(std::uint64_t index) const;
    IndexPath byRemovingLastIndex() const;

    // -1, 0 or 1, index by index; a shorter path that is a prefix sorts first.
    int compare(const IndexPath& other) const;
    std::size_t hash() const;
    // "<IndexPath: {length = 2, path = 0 - 3}>"
    std::string description() const;

    friend bool operator==(const IndexPath&, const IndexPath&) = default;
    friend bool operator<(const IndexPath& a, const IndexPath& b) { return a.compare(b) < 0; }

private:
    std::vector<std::uint64_t> indexes_;
};

struct IndexPathHash {
    std::size_t operator()(const IndexPath& p) const { return p.hash(); }
};

}  // namespace fnd

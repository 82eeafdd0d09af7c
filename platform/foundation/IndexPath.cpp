/*
 * Derives new index paths from old ones and orders, hashes and prints them. The adding and
 * removing methods work on a copy of the vector, so the path they are called on stays unchanged.
 */
#include "foundation/IndexPath.h"

#include <algorithm>

#include "foundation/Range.h"

namespace fnd {

std::uint64_t IndexPath::indexAtPosition(std::size_t position) const {
    return position < indexes_.size() ? indexes_[position] : kNotFound;
}

IndexPath IndexPath::byAddingIndex(std::uint64_t index) const {
    auto copy = indexes_;
    copy.push_back(index);
    return IndexPath(std::move(copy));
}

IndexPath IndexPath::byRemovingLastIndex() const {
    auto copy = indexes_;
    // An empty path stays empty, since pop_back on an empty vector is undefined.
    if (!copy.empty()) copy.pop_back();
    return IndexPath(std::move(copy));
}

int IndexPath::compare(const IndexPath& other) const {
    std::size_t n = std::min(indexes_.size(), other.indexes_.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (indexes_[i] != other.indexes_[i]) return indexes_[i] < other.indexes_[i] ? -1 : 1;
    }
    // All shared positions match here, so length decides: {0} sorts before {0, 3}.
    if (indexes_.size() == other.indexes_.size()) return 0;
    return indexes_.size() < other.indexes_.size() ? -1 : 1;
}

std::size_t IndexPath::hash() const {
    std::size_t h = indexes_.size();
    // Multiplying before each xor makes order count, so {1, 2} and {2, 1} normally hash apart.
    for (auto i : indexes_) h = h * 1000003u ^ static_cast<std::size_t>(i);
    return h;
}

std::string IndexPath::description() const {
    std::string out = "<IndexPath: {length = " + std::to_string(indexes_.size()) + ", path = ";
    for (std::size_t i = 0; i < indexes_.size(); ++i) {
        if (i) out += " - ";
        out += std::to_string(indexes_[i]);
    }
    return out + "}>";
}

}  // namespace fnd

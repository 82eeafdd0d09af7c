#pragma once
// Shapes the store's write paths share: one item as an array, one change to
// a stored row, an array cut into pages, and whether the first download is
// done.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "datamodel/SyncServices.h"
#include "datamodel/TQMItem.h"
#include "foundation/Value.h"

namespace tq::batches {

// The item alone in an array; an empty array for none.
inline fnd::Array oneItem(const std::shared_ptr<TQMItem>& item) {
    return item ? fnd::Array{fnd::Value(item)} : fnd::Array{};
}

// Whether every element is an item (true for none).
inline bool allAreItems(const fnd::Array& items) {
    return std::all_of(items.begin(), items.end(),
                       [](const fnd::Value& v) { return v.objectAs<TQMItem>() != nullptr; });
}

// A change to the stored row of the item (the fields and their new values),
// as writeChangesToStoredRows reads it.
inline fnd::Value oneChange(const std::shared_ptr<TQMItem>& item, const fnd::Dictionary& changes) {
    return fnd::Value(fnd::Dictionary{{"item", fnd::Value(item)}, {"changes", fnd::Value(changes)}});
}

// Consecutive pages of at most size items, in order; none for no items.
inline std::vector<fnd::Array> pagesOf(const fnd::Array& items, std::size_t size) {
    std::vector<fnd::Array> pages;
    if (size == 0) return pages;
    for (std::size_t i = 0; i < items.size(); i += size) {
        pages.emplace_back(items.begin() + static_cast<long>(i),
                           items.begin() + static_cast<long>(std::min(items.size(), i + size)));
    }
    return pages;
}

inline bool hasSynced() {
    auto sync = SyncServices::shared();
    return sync && sync->zelmoreHasSynced();
}

}  // namespace tq::batches

#pragma once
// The interface through which lists, grids and pickers read a result set.
// The data model only needs every item of it.
#include <optional>

#include "foundation/Value.h"

namespace tq {

class TQMItem;

class TQMSearchResultsProtocol {
public:
    virtual ~TQMSearchResultsProtocol() = default;
    virtual fnd::Array allItems() const = 0;
    // Whether a row holds an item with the same client id and revision id,
    // where the kind answers that itself (a lazily read kind does so without
    // reading every row); none leaves it to the caller, who looks through
    // allItems().
    virtual std::optional<bool> holdsExactItem(const TQMItem&) const { return std::nullopt; }
};

}  // namespace tq

#pragma once
// The interface through which lists, grids and pickers read a result set.
// The data model only needs every item of it.
#include "foundation/Value.h"

namespace tq {

class TQMSearchResultsProtocol {
public:
    virtual ~TQMSearchResultsProtocol() = default;
    virtual fnd::Array allItems() const = 0;
};

}  // namespace tq

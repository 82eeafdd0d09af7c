#pragma once
// Condition arrays: lists of simple text conditions on an item's fields kept
// in configuration, each a dictionary {"field", "comparison", "value"} with
// the comparisons "Equals" and "NotEquals" (ignoring case) and "StartWith"
// and "DoesNotStartWith" (with case). Comparison names match exactly; an
// unknown name leaves the result as it is. A dimension value compares by its
// path; a value of any other kind, or no value, fails the array.
#include <memory>

#include "foundation/Value.h"

namespace tq {

class TQMItem;

// True when every condition holds (true for an empty array); an element
// that is not a dictionary fails it, a condition missing a part is skipped.
bool evaluateWithItem(const fnd::Array& conditions, const TQMItem& item);

}  // namespace tq

/*
 * Scans the item's value list in order and stops at the first match.
 */
#include "statements/TQKMatchField.h"

namespace tq {

bool TQKMatchField::matchesAnyValuesEntryForInput(const fnd::Value& value) const {
    for (const auto& element : valueList())
        if (element == value) return true;
    return false;
}

}  // namespace tq

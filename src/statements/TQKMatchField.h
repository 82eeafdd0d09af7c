#pragma once
// A typed item of the type "MatchField": a field name and the list of values
// that field may hold, both read from the item's own field values.
#include <memory>
#include <string>

#include "datamodel/TQMItem.h"
#include "foundation/Value.h"

namespace tq {

class TQKMatchField : public TQMItem {
public:
    using TQMItem::TQMItem;
    static constexpr const char* kType = "MatchField";

    std::string field() const { return valueForKey("field").stringValue(); }
    fnd::Array valueList() const { return valueForKey("valueList").array(); }
    // True when an element of the value list equals the value (a number never
    // equals a text); false for an empty list.
    bool matchesAnyValuesEntryForInput(const fnd::Value& value) const;

    std::string className() const override { return "TQKMatchField"; }
};

}  // namespace tq

#pragma once
// An item of type "ItemProperty": a named action to run for an item type,
// with the relation it goes through and the field values it sets. Its fields
// are read by name through the item's field access.
#include <string>

#include "datamodel/TQMItem.h"
#include "foundation/Value.h"

namespace tq {

class TQCItemProperty : public TQMItem {
  public:
    using TQMItem::TQMItem;
    TQCItemProperty() : TQMItem(nullptr) {}
    static constexpr const char* kType = "ItemProperty";

    // Registers "TQCItemProperty" (superclass "TQMItem") with the class registry.
    static void registerClasses();
    std::string className() const override { return "TQCItemProperty"; }

    std::string itemType() const { return valueForKey("itemType").string(); }
    std::string action() const { return valueForKey("action").string(); }
    std::string relationship() const { return valueForKey("relationship").string(); }
    fnd::Value setFields() const { return valueForKey("setFields"); }
};

}  // namespace tq

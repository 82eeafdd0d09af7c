#pragma once
// An edge block: an item of type "Edge" stored under a field of the item it
// starts from (its parent in the header), pointing at one target item. Its
// fields ("edgeType", "toType", "toId", "toClientId", "properties") are read
// and written through the item's field access.
#include <string>

#include "datamodel/TQMItem.h"

namespace tq {

class TQMEdge : public TQMItem {
  public:
    using TQMItem::TQMItem;
    TQMEdge() : TQMItem(nullptr) {}
    static constexpr const char* kType = "Edge";

    // Registers "TQMEdge" (superclass "TQMItem") with the class registry.
    static void registerClasses();
    std::string className() const override { return "TQMEdge"; }
};

}  // namespace tq

#pragma once
// An item of type "Search": a named query filter a user saved on a filter
// screen, kept in its JSON array form with the item type it searches, its
// owner and the identifier of the screen it belongs to. Its fields are read
// and written by name through the item's field access.
#include <string>

#include "datamodel/TQMItem.h"
#include "foundation/Value.h"

namespace tq {

class TQMSearch : public TQMItem {
  public:
    using TQMItem::TQMItem;
    TQMSearch() : TQMItem(nullptr) {}
    static constexpr const char* kType = "Search";

    // Registers "TQMSearch" (superclass "TQMItem") with the class registry.
    static void registerClasses();
    std::string className() const override { return "TQMSearch"; }

    std::string name() const { return valueForKey("name").stringValue(); }
    std::string itemType() const { return valueForKey("itemType").stringValue(); }
    // The query filter's JSON array form.
    fnd::Value queryFilter() const { return valueForKey("queryFilter"); }
    std::string userId() const { return valueForKey("userId").stringValue(); }
    std::string useIdentifier() const { return valueForKey("useIdentifier").stringValue(); }
    std::string sort() const { return valueForKey("sort").stringValue(); }
};

}  // namespace tq

#pragma once
// An item of type "Discussion": the conversation of an item, a hash tag or a
// person. Its fields are read and written by name; the accessors below only
// name the ones the discussions use.
#include <string>

#include "datamodel/TQMItem.h"

namespace tq {

class TQKDiscussion : public TQMItem {
  public:
    using TQMItem::TQMItem;
    TQKDiscussion() : TQMItem(nullptr) {}
    static constexpr const char* kType = "Discussion";

    // Registers "TQKDiscussion" (superclass "TQMItem"), so that the store makes
    // items of the type "Discussion" as this class.
    static void registerClasses();
    std::string className() const override { return "TQKDiscussion"; }
};

}  // namespace tq

#pragma once
// A reporting rule (item type "ItemReporting") that the item reporter reads.
// Its item type is a property of the object kept apart from the item's field
// of that name, which valueForKey still reads.
#include <string>

#include "datamodel/TQMItem.h"

namespace tq {

class TQKItemReporting : public TQMItem {
public:
    TQKItemReporting() : TQMItem(nullptr) {}
    std::string className() const override { return "TQKItemReporting"; }

    const std::string& itemType() const { return itemType_; }
    void setItemType(std::string type) { itemType_ = std::move(type); }

private:
    std::string itemType_;
};

}  // namespace tq

#pragma once
// Items kept in order under a unique value taken from a chosen field
// ("h_clientId" by default), recording against the items the set started with
// which were added, modified and removed since.
//
// An index not below count() addresses nothing. Replacing an item by one with
// the same unique value records it as modified; replacing with a value held at
// another index changes nothing. A set belongs to one thread at a time.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/Value.h"

namespace tq {

class TQMItem;

class TQMItemChangeSet {
public:
    using ItemPtr = std::shared_ptr<TQMItem>;
    using ItemsByValue = std::unordered_map<fnd::Value, ItemPtr, fnd::ValueHash>;

    explicit TQMItemChangeSet(const fnd::Array& items, std::string uniqueField = "h_clientId");

    // A field holding "h_" reads the header field after the "_" ("h_clientId"
    // reads clientId); any other field is read from the item.
    fnd::Value uniqueValueForItem(const TQMItem& item) const;
    void setupWithItems(const fnd::Array& items);

    void addItem(const ItemPtr& item);
    void replaceItemAtIndex(std::size_t index, const ItemPtr& item);
    void removeItemAtIndex(std::size_t index);
    ItemPtr itemAtIndex(std::size_t index) const;

    std::size_t count() const { return orderedKeys_.size(); }
    std::vector<ItemPtr> allItems() const;  // in the set's order
    std::vector<ItemPtr> originalItems() const { return valuesOf(originalUniqueItems_); }
    std::vector<ItemPtr> addedItems() const { return valuesOf(addedUniqueItems_); }
    std::vector<ItemPtr> modifiedItems() const { return valuesOf(modifiedUniqueItems_); }
    std::vector<ItemPtr> removedItems() const { return valuesOf(removedUniqueItems_); }
    std::string description() const;

    const std::string& uniqueField() const { return uniqueField_; }
    const std::vector<fnd::Value>& orderedKeys() const { return orderedKeys_; }

private:
    static std::vector<ItemPtr> valuesOf(const ItemsByValue& items);

    std::string uniqueField_;
    std::vector<fnd::Value> orderedKeys_;
    ItemsByValue allUniqueItems_;
    ItemsByValue originalUniqueItems_;
    ItemsByValue addedUniqueItems_;
    ItemsByValue modifiedUniqueItems_;
    ItemsByValue removedUniqueItems_;
};

}  // namespace tq

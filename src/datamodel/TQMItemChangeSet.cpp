/*
 * Keeps items in order under unique keys and books what was added, modified and removed against
 * the starting set. A key vector holds the order and a map holds the items, and both must change
 * together, since a lookup by index goes through one into the other. Setup fills them and resets
 * the records; each later add, replace or remove updates order, map and records in one call.
 */
#include "datamodel/TQMItemChangeSet.h"

#include <algorithm>

#include "core/TQCLog.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"

namespace tq {

TQMItemChangeSet::TQMItemChangeSet(const fnd::Array& items, std::string uniqueField)
    : uniqueField_(std::move(uniqueField)) {
    setupWithItems(items);
}

// An empty header text becomes nil, so items with an empty value are left out instead of sharing
// one empty key.
fnd::Value TQMItemChangeSet::uniqueValueForItem(const TQMItem& item) const {
    if (uniqueField_.find("h_") != std::string::npos) {
        const auto cut = uniqueField_.find('_');
        const fnd::Value value = item.header()->valueForKey(uniqueField_.substr(cut + 1));
        return value.isString() && value.string().empty() ? fnd::Value() : value;
    }
    return item.valueForKey(uniqueField_);
}

// The first of several items with one key wins. Values that are no items or give no key are
// skipped, so count() can be lower than the size of the input.
void TQMItemChangeSet::setupWithItems(const fnd::Array& items) {
    orderedKeys_.clear();
    allUniqueItems_.clear();
    for (const auto& value : items) {
        auto item = value.objectAs<TQMItem>();
        if (!item) continue;
        fnd::Value key = uniqueValueForItem(*item);
        if (key.isNilOrNull() || allUniqueItems_.count(key)) continue;
        orderedKeys_.push_back(key);
        allUniqueItems_[key] = item;
    }
    originalUniqueItems_ = allUniqueItems_;
    addedUniqueItems_.clear();
    modifiedUniqueItems_.clear();
    removedUniqueItems_.clear();
}

void TQMItemChangeSet::addItem(const ItemPtr& item) {
    if (!item) return;
    const fnd::Value key = uniqueValueForItem(*item);
    if (key.isNilOrNull()) return;
    const bool current = allUniqueItems_.count(key) != 0;
    removedUniqueItems_.erase(key);
    if (!current) {
        orderedKeys_.push_back(key);
        addedUniqueItems_[key] = item;
    } else {
        modifiedUniqueItems_[key] = item;
    }
    allUniqueItems_[key] = item;
}

void TQMItemChangeSet::replaceItemAtIndex(std::size_t index, const ItemPtr& item) {
    if (index >= count() || !item) return;
    const fnd::Value newKey = uniqueValueForItem(*item);
    if (newKey.isNilOrNull()) return;
    const fnd::Value oldKey = orderedKeys_[index];
    if (newKey == oldKey) {
        // The same item in a new version: a modification, kept in place.
        addItem(item);
        return;
    }
    // Two indexes with one key would share a single map entry, and removing one would take the
    // item away from the other.
    if (allUniqueItems_.count(newKey)) {
        TQLog("Item change set already holds that item");
        return;
    }
    const ItemPtr replaced = allUniqueItems_[oldKey];
    allUniqueItems_.erase(oldKey);
    orderedKeys_[index] = newKey;
    allUniqueItems_[newKey] = item;
    addedUniqueItems_[newKey] = item;
    // An item added since setup leaves no record when it goes. Starting from A, replacing A by B
    // and then B by C ends with C added, A removed and B in neither.
    if (addedUniqueItems_.count(oldKey))
        addedUniqueItems_.erase(oldKey);
    else
        removedUniqueItems_[oldKey] = replaced;
}

void TQMItemChangeSet::removeItemAtIndex(std::size_t index) {
    if (index >= count()) return;
    // A copy, because the erase below destroys the element it is read from.
    const fnd::Value key = orderedKeys_[index];
    const ItemPtr removed = allUniqueItems_[key];
    orderedKeys_.erase(orderedKeys_.begin() + static_cast<std::ptrdiff_t>(index));
    allUniqueItems_.erase(key);
    if (addedUniqueItems_.count(key))
        addedUniqueItems_.erase(key);
    else
        removedUniqueItems_[key] = removed;
}

TQMItemChangeSet::ItemPtr TQMItemChangeSet::itemAtIndex(std::size_t index) const {
    if (index >= count()) return nullptr;
    auto it = allUniqueItems_.find(orderedKeys_[index]);
    return it == allUniqueItems_.end() ? nullptr : it->second;
}

std::vector<TQMItemChangeSet::ItemPtr> TQMItemChangeSet::allItems() const {
    std::vector<ItemPtr> items;
    for (std::size_t i = 0; i < count(); ++i) items.push_back(itemAtIndex(i));
    return items;
}

// The maps are unordered, so the original, added, modified and removed items come out in no fixed
// order.
std::vector<TQMItemChangeSet::ItemPtr> TQMItemChangeSet::valuesOf(const ItemsByValue& items) {
    std::vector<ItemPtr> values;
    for (const auto& [key, item] : items) values.push_back(item);
    return values;
}

std::string TQMItemChangeSet::description() const {
    fnd::Array items;
    for (const auto& item : allItems()) items.emplace_back(item);
    return fnd::Value(std::move(items)).description();
}

}  // namespace tq

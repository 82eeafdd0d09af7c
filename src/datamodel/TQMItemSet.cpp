/*
 * Keeps an order of client ids beside a map from id to item, so a position is resolved in two
 * steps: index to id, then id to item. Changes have to touch both containers. The id is read from
 * the item's header when it is stored and is not followed afterwards.
 */
#include "datamodel/TQMItemSet.h"

#include <algorithm>

#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"

namespace tq {

TQMItemSet::TQMItemSet(const fnd::Array& items) { setupWithItems(items); }

void TQMItemSet::setupWithItems(const fnd::Array& items) {
    keys_.clear();
    itemsByKey_.clear();
    for (const auto& value : items) {
        auto item = value.objectAs<TQMItem>();
        if (!item) continue;
        const std::string key = item->header()->clientId();
        keys_.push_back(key);
        itemsByKey_[key] = item;
    }
}

TQMItemSet::ItemPtr TQMItemSet::itemAtIndex(std::size_t index) const {
    return index < count() ? itemForId(keys_[index]) : nullptr;
}

TQMItemSet::ItemPtr TQMItemSet::itemForId(const std::string& clientId) const {
    auto it = itemsByKey_.find(clientId);
    return it == itemsByKey_.end() ? nullptr : it->second;
}

void TQMItemSet::addItem(const ItemPtr& item) {
    if (!item) return;
    const std::string key = item->header()->clientId();
    // An id already in the order keeps its position; the new item just takes over its map entry.
    if (std::find(keys_.begin(), keys_.end(), key) == keys_.end()) keys_.push_back(key);
    itemsByKey_[key] = item;
}

void TQMItemSet::replaceItemAtIndex(std::size_t index, const ItemPtr& item) {
    if (index >= count() || !item) return;
    // Erased before the insert, since a new item with the same client id would otherwise be
    // removed again.
    itemsByKey_.erase(keys_[index]);
    keys_[index] = item->header()->clientId();
    itemsByKey_[keys_[index]] = item;
}

void TQMItemSet::removeItemAtIndex(std::size_t index) {
    if (index >= count()) return;
    itemsByKey_.erase(keys_[index]);
    keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace tq

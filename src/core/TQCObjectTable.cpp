/*
 * Maps section numbers to keys in the order the keys were added, and reaches a section's rows
 * through its key. Index paths are resolved in two steps, section to key and key to array, and a
 * section out of range stops at the first.
 */
#include "core/TQCObjectTable.h"

#include <algorithm>

namespace tq {

// Duplicates are not filtered: a key added twice makes two sections over the same key, and
// sectionForSectionKey answers the first.
void TQCObjectTable::addSectionKey(const std::string& key) {
    sectionKeys_.push_back(key);
    arrayForKey(key);
}

void TQCObjectTable::addSectionKeys(const std::vector<std::string>& keys) {
    for (const auto& key : keys) addSectionKey(key);
}

std::size_t TQCObjectTable::numberOfRowsForSection(std::size_t section) {
    auto key = sectionKeyForSection(section);
    return key ? countForKey(*key) : 0;
}

std::optional<std::string> TQCObjectTable::sectionKeyForSection(std::size_t section) const {
    if (section >= sectionKeys_.size()) return std::nullopt;
    return sectionKeys_[section];
}

std::size_t TQCObjectTable::sectionForSectionKey(const std::string& key) const {
    auto it = std::find(sectionKeys_.begin(), sectionKeys_.end(), key);
    return it == sectionKeys_.end() ? kNotFound : static_cast<std::size_t>(it - sectionKeys_.begin());
}

void TQCObjectTable::dataForIndexPath(
    const fnd::IndexPath& indexPath,
    const std::function<void(const std::string& sectionKey, const fnd::Value& object)>& block) {
    auto key = sectionKeyForSection(indexPath.section());
    if (!key || !block) return;
    const auto& objects = arrayForKey(*key);
    const std::size_t row = indexPath.row();
    // A row past the end still calls the block, with nil as the object.
    block(*key, row < objects.size() ? objects[row] : fnd::Value());
}

void TQCObjectTable::removeDataForIndexPath(const fnd::IndexPath& indexPath) {
    auto key = sectionKeyForSection(indexPath.section());
    if (!key) return;
    // Must stay a reference, since erasing from a copy would leave the table unchanged.
    auto& objects = arrayForKey(*key);
    const std::size_t row = indexPath.row();
    if (row < objects.size()) objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(row));
}

}  // namespace tq

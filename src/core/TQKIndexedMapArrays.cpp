/*
 * Keeps groups of values in a vector in the order they were made, and finds a group by walking it
 * and comparing keys. Flat indexes are not stored: they are worked out from the sizes of the
 * groups in front, so each removal shifts the later ones at once. countToIndex turns a group
 * position into a flat index, and locate goes the other way for the functions that take one.
 */
#include "core/TQKIndexedMapArrays.h"

#include <algorithm>

namespace tq {

std::shared_ptr<TQKIndexedMapArrays> TQKIndexedMapArrays::indexedMapArrays() {
    return std::make_shared<TQKIndexedMapArrays>();
}

void TQKIndexedMapArrays::clear() { indexes_.clear(); }

std::size_t TQKIndexedMapArrays::countToIndex(std::size_t n) const {
    std::size_t sum = 0;
    // The second test lets n exceed the number of groups; the sum then covers them all.
    for (std::size_t i = 0; i < n && i < indexes_.size(); ++i) sum += indexes_[i]->values.size();
    return sum;
}

std::size_t TQKIndexedMapArrays::count() const { return countToIndex(indexes_.size()); }

TQKIndexedMapArrays::Group* TQKIndexedMapArrays::findGroup(const std::string& key) const {
    for (const auto& group : indexes_)
        if (group->key == key) return group.get();
    return nullptr;
}

TQKIndexedMapArrays::Group& TQKIndexedMapArrays::groupForKey(const std::string& key) {
    if (auto* group = findGroup(key)) return *group;
    auto group = std::make_shared<Group>();
    // Not renumbered when earlier groups go, so it can differ from the group's position in the
    // vector.
    group->index = indexes_.size();
    group->key = key;
    indexes_.push_back(group);
    return *group;
}

std::size_t TQKIndexedMapArrays::addValue(const fnd::Value& value, const std::string& key, bool distinct) {
    // Checked before groupForKey, so a nil value does not leave a new empty group behind.
    if (value.isNil()) return kNotFound;
    Group& group = groupForKey(key);
    if (distinct && std::find(group.values.begin(), group.values.end(), value) != group.values.end())
        return kNotFound;
    group.values.push_back(value);
    // The position is searched for, as group.index may be out of step after removals.
    std::size_t position = 0;
    while (indexes_[position].get() != &group) ++position;
    // With two values in the group before and this one grown from one value to two, the answer is
    // 2 + 2 - 1 = 3.
    return countToIndex(position) + group.values.size() - 1;
}

std::size_t TQKIndexedMapArrays::setValues(const fnd::Array& values, const std::string& key) {
    if (!findGroup(key)) groupForKey(key).values = values;
    std::size_t position = 0;
    while (indexes_[position]->key != key) ++position;
    // For an empty group this is where its first value would stand.
    return countToIndex(position);
}

std::vector<std::string> TQKIndexedMapArrays::allKeys() const {
    std::vector<std::string> keys;
    for (const auto& group : indexes_) keys.push_back(group->key);
    return keys;
}

// The pointer stays good while other groups are added, as each group is allocated separately, but
// not once its own group is removed.
fnd::Array* TQKIndexedMapArrays::valuesForKey(const std::string& key) {
    auto* group = findGroup(key);
    return group ? &group->values : nullptr;
}

const fnd::Array* TQKIndexedMapArrays::valuesForKey(const std::string& key) const {
    auto* group = findGroup(key);
    return group ? &group->values : nullptr;
}

void TQKIndexedMapArrays::removeValuesForKey(const std::string& key) {
    std::erase_if(indexes_, [&](const std::shared_ptr<Group>& g) { return g->key == key; });
}

std::size_t TQKIndexedMapArrays::removeValue(const fnd::Value& value, const std::string& key) {
    auto* group = findGroup(key);
    if (!group) return kNotFound;
    // Read first, because the removal below can destroy the group.
    const std::size_t index = group->index;
    if (group->values.empty()) {
        // An empty group has no flat index of its own; it simply goes.
        removeValuesForKey(key);
    } else {
        std::erase(group->values, value);
    }
    return index;
}

std::optional<std::pair<std::size_t, std::size_t>> TQKIndexedMapArrays::locate(std::size_t index) const {
    for (std::size_t position = 0; position < indexes_.size(); ++position) {
        const std::size_t size = indexes_[position]->values.size();
        // With sizes 2, 0 and 3, index 3 becomes 1 after the first group, stays 1 past the empty
        // one, and gives position 2, row 1.
        if (index < size) return std::make_pair(position, index);
        index -= size;
    }
    return std::nullopt;
}

void TQKIndexedMapArrays::eraseGroupAt(std::size_t position) {
    indexes_.erase(indexes_.begin() + static_cast<std::ptrdiff_t>(position));
}

void TQKIndexedMapArrays::removeValueAtIndex(std::size_t index) {
    auto place = locate(index);
    if (!place) return;
    auto& values = indexes_[place->first]->values;
    values.erase(values.begin() + static_cast<std::ptrdiff_t>(place->second));
    // This must come last: erasing the group can free the array that values refers to.
    if (values.empty()) eraseGroupAt(place->first);
}

std::optional<std::pair<fnd::Value, std::string>> TQKIndexedMapArrays::valueAndKeyAtIndex(std::size_t index) const {
    auto place = locate(index);
    if (!place) return std::nullopt;
    const auto& group = *indexes_[place->first];
    return std::make_pair(group.values[place->second], group.key);
}

std::string TQKIndexedMapArrays::description() const {
    fnd::Dictionary data;
    for (const auto& group : indexes_) {
        fnd::Dictionary entry;
        entry["index"] = fnd::Value(static_cast<unsigned long>(group->index));
        entry["values"] = fnd::Value(group->values);
        entry["key"] = fnd::Value(group->key);
        data[group->key] = fnd::Value(std::move(entry));
    }
    return fnd::Value(std::move(data)).description();
}

}  // namespace tq

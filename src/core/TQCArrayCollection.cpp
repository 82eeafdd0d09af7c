/*
 * Edits arrays in place inside one dictionary. Apart from dropping a whole key, each change by key
 * goes through arrayForKey, whose reference points at the stored array, so nothing has to be
 * written back. Adding a list passes element by element through addObject, which keeps the
 * duplicate rule in one place.
 */
#include "core/TQCArrayCollection.h"

#include <algorithm>

namespace tq {

std::shared_ptr<TQCArrayCollection> TQCArrayCollection::arrayCollection() {
    return std::make_shared<TQCArrayCollection>();
}

fnd::Array& TQCArrayCollection::arrayForKey(const std::string& key) {
    auto it = arraysByKey_.find(key);
    if (it == arraysByKey_.end()) it = arraysByKey_.emplace(key, fnd::Value(fnd::Array{})).first;
    return it.value().mutableArray();
}

void TQCArrayCollection::addObject(const fnd::Value& object, const std::string& key) {
    auto& array = arrayForKey(key);
    // The linear search runs only while duplicates are refused. Refusing them later leaves equal
    // objects already stored where they are.
    if (!allowDuplicates_ && std::find(array.begin(), array.end(), object) != array.end()) return;
    array.push_back(object);
}

void TQCArrayCollection::addObjectsFromArray(const fnd::Array& objects, const std::string& key) {
    for (const auto& object : objects) addObject(object, key);
}

void TQCArrayCollection::removeObject(const fnd::Value& object, const std::string& key) {
    // Erases every equal element, not just the first.
    std::erase(arrayForKey(key), object);
}

// Drops the key itself, so keys() and count() shrink; the other removals leave an empty array
// behind.
void TQCArrayCollection::removeAllObjectsForKey(const std::string& key) { arraysByKey_.erase(key); }

void TQCArrayCollection::removeAllObjectsOfKind(fnd::Value::Kind kind, const std::string& key) {
    removeObjectsOfKind(arrayForKey(key), kind);
}

std::size_t TQCArrayCollection::countForKey(const std::string& key) { return arrayForKey(key).size(); }

std::vector<std::string> TQCArrayCollection::keys() const {
    std::vector<std::string> keys;
    for (const auto& [key, value] : arraysByKey_) keys.push_back(key);
    return keys;
}

std::string TQCArrayCollection::description() const { return fnd::Value(arraysByKey_).description(); }

}  // namespace tq

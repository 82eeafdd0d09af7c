/*
 * Keeps the order in a vector of keys and the contents in a hash map; reads in order walk the
 * vector and look each key up in the map. Both hold the same set of keys, so a method that adds or
 * removes a key must change both.
 */
#include "core/OrderedDictionary.h"

#include <algorithm>

namespace tq {

namespace {
std::string orderedEntryDescription(const fnd::Value& value, unsigned indent) {
    if (value.isString()) return value.string();
    // The nested text brings its own padding and final line break, so a top-level entry reads "
    // key =     {" and its closing ";" lands on a line of its own.
    if (auto nested = value.objectAs<OrderedDictionary>()) return nested->descriptionWithLocale(indent + 1);
    return value.description();
}
}  // namespace

OrderedDictionary::OrderedDictionary(std::size_t capacity) {
    keys_.reserve(capacity);
    values_.reserve(capacity);
}

void OrderedDictionary::setObject(const fnd::Value& value, const fnd::Value& key) {
    // Asked before the assignment below, which itself creates the map entry and would make a new
    // key look old.
    if (!values_.count(key)) keys_.push_back(key);
    values_[key] = value;
}

void OrderedDictionary::insertObject(const fnd::Value& value, const fnd::Value& key, std::size_t index) {
    removeObjectForKey(key);
    // Clamped after the removal, because the index counts in the shortened list: with keys a, b,
    // c, inserting a at 2 gives b, c, a.
    index = std::min(index, keys_.size());
    keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(index), key);
    values_[key] = value;
}

void OrderedDictionary::removeObjectForKey(const fnd::Value& key) {
    if (values_.erase(key)) std::erase(keys_, key);
}

void OrderedDictionary::removeObjectAtIndex(std::size_t index) {
    if (index >= keys_.size()) return;
    // The map entry goes first, while keys_ still holds the key that names it.
    values_.erase(keys_[index]);
    keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(index));
}

fnd::Value OrderedDictionary::objectForKey(const fnd::Value& key) const {
    auto it = values_.find(key);
    return it == values_.end() ? fnd::Value() : it->second;
}

std::optional<fnd::Value> OrderedDictionary::keyAtIndex(std::size_t index) const {
    if (index >= keys_.size()) return std::nullopt;
    return keys_[index];
}

std::vector<fnd::Value> OrderedDictionary::allValues() const {
    std::vector<fnd::Value> values;
    for (const auto& key : keys_) values.push_back(values_.at(key));
    return values;
}

std::string OrderedDictionary::descriptionWithLocale(unsigned indent) const {
    std::string pad;
    for (unsigned i = 0; i < indent; ++i) pad += "    ";
    std::string text = pad + "{\n";
    for (const auto& key : keys_)
        text += pad + "    " + orderedEntryDescription(key, indent) + " = " +
                orderedEntryDescription(values_.at(key), indent) + ";\n";
    text += pad + "}\n";
    return text;
}

}  // namespace tq

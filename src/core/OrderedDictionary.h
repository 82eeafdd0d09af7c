#pragma once
// A dictionary that remembers the order in which its keys were added. Keys
// and values are any values; every key stands once in the order. An index
// beyond the keys addresses nothing. Belongs to one thread at a time.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/Value.h"

namespace tq {

class OrderedDictionary : public fnd::Object {
public:
    OrderedDictionary() = default;
    explicit OrderedDictionary(std::size_t capacity);

    // A new key goes to the end; an existing key keeps its place.
    void setObject(const fnd::Value& value, const fnd::Value& key);
    // An existing key is removed first; an index past the end appends.
    void insertObject(const fnd::Value& value, const fnd::Value& key, std::size_t index);
    void removeObjectForKey(const fnd::Value& key);
    void removeObjectAtIndex(std::size_t index);

    fnd::Value objectForKey(const fnd::Value& key) const;
    std::size_t count() const { return keys_.size(); }
    std::optional<fnd::Value> keyAtIndex(std::size_t index) const;
    const std::vector<fnd::Value>& allKeys() const { return keys_; }
    std::vector<fnd::Value> reverseKeys() const { return {keys_.rbegin(), keys_.rend()}; }
    std::vector<fnd::Value> allValues() const;
    std::shared_ptr<OrderedDictionary> copy() const { return std::make_shared<OrderedDictionary>(*this); }

    // "{\n", then "    key = value;\n" per key in order, then "}\n", each line
    // led by four blanks per indent level. A nested ordered dictionary is
    // described one level deeper.
    std::string descriptionWithLocale(unsigned indent) const;
    std::string description() const override { return descriptionWithLocale(0); }
    std::string className() const override { return "OrderedDictionary"; }

private:
    std::vector<fnd::Value> keys_;
    std::unordered_map<fnd::Value, fnd::Value, fnd::ValueHash> values_;
};

}  // namespace tq

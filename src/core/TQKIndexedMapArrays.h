#pragma once
// An ordered map from a key to a list of values, in which all values of all
// keys can also be addressed by one running position, the flat index: the
// values group after group in the order the groups were made, and within a
// group in the order added.
//
// Groups that hold no values (made by setValues with an empty array) are
// skipped by the flat index, so flat indexes stay continuous. A flat index not
// below count() addresses nothing. A map belongs to one thread at a time.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Range.h"
#include "foundation/Value.h"

namespace tq {

class TQKIndexedMapArrays {
public:
    static constexpr std::size_t kNotFound = static_cast<std::size_t>(fnd::kNotFound);

    static std::shared_ptr<TQKIndexedMapArrays> indexedMapArrays();
    TQKIndexedMapArrays() = default;

    void clear();
    // Values in the groups before group position n (0 when n < 1).
    std::size_t countToIndex(std::size_t n) const;
    std::size_t count() const;

    // Appends the value to the key's group (made when missing). A nil value
    // adds nothing. With distinct, a value equal to one already in the group
    // adds nothing. Answers the new value's flat index, else kNotFound.
    std::size_t addValue(const fnd::Value& value, const std::string& key, bool distinct = true);
    // Makes the key's group with these values when it has none; an existing
    // group is left unchanged (change it through valuesForKey). Answers the
    // flat index of the group's first value.
    std::size_t setValues(const fnd::Array& values, const std::string& key);

    // The keys, in the order their groups were made.
    std::vector<std::string> allKeys() const;
    // The group's own values (changing them changes the group); nullptr for
    // an unknown key.
    fnd::Array* valuesForKey(const std::string& key);
    const fnd::Array* valuesForKey(const std::string& key) const;

    void removeValuesForKey(const std::string& key);
    // Removes every value equal to `value` from the key's group; a group left
    // empty stays. A group already empty is removed with its key. Answers the
    // group's creation index, or kNotFound for an unknown key.
    std::size_t removeValue(const fnd::Value& value, const std::string& key);
    // Removes the value at the flat index; a group left empty goes, with its key.
    void removeValueAtIndex(std::size_t index);
    // The value at the flat index and its group's key.
    std::optional<std::pair<fnd::Value, std::string>> valueAndKeyAtIndex(std::size_t index) const;

    std::string description() const;

private:
    struct Group {
        std::size_t index = 0;  // number of groups when it was made
        fnd::Array values;
        std::string key;
    };
    Group& groupForKey(const std::string& key);
    Group* findGroup(const std::string& key) const;
    // The group position and the position within it of a flat index.
    std::optional<std::pair<std::size_t, std::size_t>> locate(std::size_t index) const;
    void eraseGroupAt(std::size_t position);

    std::vector<std::shared_ptr<Group>> indexes_;
};

}  // namespace tq

#pragma once
// A dictionary of arrays by key that makes each array on first use. Reading a
// key (arrayForKey, countForKey, removeObject, removeAllObjectsOfClass) makes
// an empty array for it, and so adds to keys() and count(). Belongs to one
// thread at a time.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "core/ArrayHelpers.h"
#include "foundation/Value.h"

namespace tq {

class TQCArrayCollection {
public:
    static std::shared_ptr<TQCArrayCollection> arrayCollection();
    TQCArrayCollection() = default;
    virtual ~TQCArrayCollection() = default;

    fnd::Array& arrayForKey(const std::string& key);
    // Appends unless duplicates are refused and an equal object is there.
    void addObject(const fnd::Value& object, const std::string& key);
    void addObjectsFromArray(const fnd::Array& objects, const std::string& key);
    void removeObject(const fnd::Value& object, const std::string& key);
    void removeAllObjectsForKey(const std::string& key);
    template <class T>
    void removeAllObjectsOfClass(const std::string& key) {
        removeObjectsOfClass<T>(arrayForKey(key));
    }
    void removeAllObjectsOfKind(fnd::Value::Kind kind, const std::string& key);
    std::size_t countForKey(const std::string& key);

    std::vector<std::string> keys() const;
    std::size_t count() const { return arraysByKey_.size(); }
    fnd::Dictionary& mutableDictionary() { return arraysByKey_; }
    std::string description() const;

    bool allowDuplicates() const { return allowDuplicates_; }
    void setAllowDuplicates(bool allow) { allowDuplicates_ = allow; }

private:
    fnd::Dictionary arraysByKey_;
    bool allowDuplicates_ = false;
};

}  // namespace tq

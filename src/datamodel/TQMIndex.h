#pragma once
// An index definition: an SQLite index on an item type's table. The store
// collects these in a set (equal definitions collapse) and runs each one's
// CREATE INDEX text. Every index name begins with "tqm_index_", which the store
// relies on when it drops a type's indexes before a bulk load. The one index
// the store makes outside this set, the dimension table's "<table>_parent"
// (made with the decorated dimension view), is named otherwise on purpose:
// nothing would make it again after such a drop.
//
// Made once and not changed afterwards.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tq {

class TQMIndex {
  public:
    // An empty category means the type is itself the table name.
    TQMIndex(std::optional<std::string> category, std::string type, std::vector<std::string> fields);
    static std::shared_ptr<TQMIndex> initWithCategory(std::optional<std::string> category, std::string type,
                                                      std::vector<std::string> fields);

    const std::optional<std::string>& category() const { return category_; }
    const std::string& type() const { return type_; }
    const std::vector<std::string>& fields() const { return fields_; }

    // Same category (both absent counts as same), type and fields in order.
    bool isEqual(const TQMIndex& other) const;
    bool operator==(const TQMIndex& other) const { return isEqual(other); }
    // ((31 + h(category)) * 31 + h(type)) * 31 + h(fields), unsigned 64-bit.
    std::uint64_t hash() const;

    // The CREATE INDEX text. None (logged) when a name would not be a safe
    // identifier, a field or the type is empty, or a category's type has no
    // registered schema (no table to index).
    std::optional<std::string> createSQLStatement() const;

  private:
    std::optional<std::string> category_;
    std::string type_;
    std::vector<std::string> fields_;
};

using TQMIndexPtr = std::shared_ptr<TQMIndex>;

// For unordered containers of index definitions (by value or by pointer).
struct TQMIndexHash {
    std::size_t operator()(const TQMIndex& index) const { return static_cast<std::size_t>(index.hash()); }
    std::size_t operator()(const TQMIndexPtr& index) const { return index ? (*this)(*index) : 0; }
};
struct TQMIndexEqual {
    bool operator()(const TQMIndex& a, const TQMIndex& b) const { return a.isEqual(b); }
    bool operator()(const TQMIndexPtr& a, const TQMIndexPtr& b) const {
        return a && b ? a->isEqual(*b) : a == b;
    }
};

}  // namespace tq

template <>
struct std::hash<tq::TQMIndex> {
    std::size_t operator()(const tq::TQMIndex& index) const { return static_cast<std::size_t>(index.hash()); }
};

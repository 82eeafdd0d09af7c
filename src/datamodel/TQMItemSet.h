#pragma once
// Items kept in order under their client ids. A client id given twice stands
// twice in the order, and both places answer the later item. An index not
// below count() addresses nothing. A set belongs to one thread at a time.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Value.h"

namespace tq {

class TQMItem;

class TQMItemSet {
public:
    using ItemPtr = std::shared_ptr<TQMItem>;

    explicit TQMItemSet(const fnd::Array& items = {});
    void setupWithItems(const fnd::Array& items);

    std::size_t count() const { return keys_.size(); }
    ItemPtr itemAtIndex(std::size_t index) const;
    ItemPtr itemForId(const std::string& clientId) const;
    void addItem(const ItemPtr& item);
    void replaceItemAtIndex(std::size_t index, const ItemPtr& item);
    void removeItemAtIndex(std::size_t index);

    const std::vector<std::string>& keys() const { return keys_; }

private:
    std::vector<std::string> keys_;
    std::map<std::string, ItemPtr> itemsByKey_;
};

}  // namespace tq

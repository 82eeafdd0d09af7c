#include "statements/TQMItemPath.h"

namespace tq {

void TQMItemPath::addItem(const TQMItemPtr& item) {
    if (item) items_.push_back(item);
}

TQMItemPtr TQMItemPath::currentItem() const { return items_.empty() ? nullptr : items_.back(); }

TQMItemPtr TQMItemPath::lastItemOfType(const std::string& type) const {
    for (auto it = items_.rbegin(); it != items_.rend(); ++it)
        if ((*it)->header()->type() == type) return *it;
    return nullptr;
}

fnd::Dictionary TQMItemPath::relationshipsDict() const {
    fnd::Dictionary dict;
    for (const auto& item : items_) dict[item->header()->type()] = fnd::Value(item);
    return dict;
}

}  // namespace tq

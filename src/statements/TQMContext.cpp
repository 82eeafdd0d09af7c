/*
 * Keeps one item per key in contents_ and the order of setting, latest last, in orderedKeys_;
 * setItemForType and removeKey change the two together. The setters of fixed entries store a
 * present item first and call handleChanges last, so observers already see the new entry. Child
 * contexts are made on first request and kept per store name.
 */
#include "statements/TQMContext.h"

#include <algorithm>

#include "foundation/NotificationCenter.h"

namespace tq {

TQMContext::Ptr TQMContext::context() { return std::make_shared<TQMContext>(); }

TQMContext::Ptr TQMContext::contextWithItems(const std::vector<TQMItemPtr>& items) {
    auto c = context();
    c->setItems(items);
    return c;
}

TQMContext::Ptr TQMContext::contextWithItem(const TQMItemPtr& item) {
    auto c = context();
    c->setItem(item);
    return c;
}

// The maps are copied, so a key added later to one context stays out of the other. A child context
// is one shared object: an item set in it shows through both.
TQMContext::Ptr TQMContext::initWithContext(const TQMContext& other) {
    auto c = context();
    c->contents_ = other.contents_;
    c->orderedKeys_ = other.orderedKeys_;
    c->contextStores_ = other.contextStores_;
    c->queryFilters_ = other.queryFilters_;
    c->cachedQueries_ = other.cachedQueries_;
    return c;
}

// A nil item is skipped here, not taken as a removal.
void TQMContext::setItem(const TQMItemPtr& item) {
    if (item) setItemForType(item, item->header()->type());
}

void TQMContext::setItems(const std::vector<TQMItemPtr>& items) {
    for (const auto& item : items) setItem(item);
}

void TQMContext::removeKey(const std::string& key) {
    contents_.erase(key);
    orderedKeys_.erase(std::remove(orderedKeys_.begin(), orderedKeys_.end(), key), orderedKeys_.end());
}

void TQMContext::setItemForType(const TQMItemPtr& item, const std::string& type) {
    if (!item) {
        if (!type.empty()) removeKey(type);
        return;
    }
    const std::string key = type.empty() ? item->header()->type() : type;
    if (key.empty()) return;
    contents_[key] = item;
    // Dropping the old position first keeps each key once in the order: with A, B, C held, setting
    // A again gives B, C, A.
    orderedKeys_.erase(std::remove(orderedKeys_.begin(), orderedKeys_.end(), key), orderedKeys_.end());
    orderedKeys_.push_back(key);
}

TQMItemPtr TQMContext::itemOfType(const std::string& type) const {
    auto it = contents_.find(type);
    return it == contents_.end() ? nullptr : it->second;
}

TQMItemPtr TQMContext::lastAdded() const { return orderedKeys_.empty() ? nullptr : itemOfType(orderedKeys_.back()); }

// An item held under two keys, as setCoreItem leaves it, comes back twice.
std::vector<TQMItemPtr> TQMContext::allItems() const {
    std::vector<TQMItemPtr> items;
    for (const auto& key : orderedKeys_)
        if (auto item = itemOfType(key)) items.push_back(item);
    return items;
}

TQMItemPathPtr TQMContext::path() const {
    auto p = std::make_shared<TQMItemPath>();
    for (const auto& item : allItems()) p->addItem(item);
    return p;
}

void TQMContext::setUser(const TQMItemPtr& user) {
    setItemForType(user, kUserKey);
    if (user) handleChanges();
}

void TQMContext::setAccountForOrg(const TQMItemPtr& account) {
    setItemForType(account, kAccountForOrgKey);
    if (account) handleChanges();
}

// An item whose header type is "cart" wins over the "Cart" entry, whatever key holds it; among
// several, the key set longest ago wins.
TQMItemPtr TQMContext::cart() const {
    for (const auto& key : orderedKeys_) {
        auto item = itemOfType(key);
        if (item && item->header()->type() == "cart") return item;
    }
    return itemOfType(kCartKey);
}

void TQMContext::setCart(const TQMItemPtr& cart) {
    setItemForType(cart, kCartKey);
    if (cart) handleChanges();
}

void TQMContext::setCoreItem(const TQMItemPtr& item) {
    if (!item) {
        removeKey(kCoreItemKey);
        // The second key came from the item's header type, so the remembered type is needed to
        // find it again.
        if (!coreItemType_.empty()) removeKey(coreItemType_);
        coreItemType_.clear();
        return;
    }
    setItemForType(item, kCoreItemKey);
    setItemForType(item, item->header()->type());
    coreItemType_ = item->header()->type();
    handleChanges();
}

TQMContext::Ptr TQMContext::contextForStore(const std::string& store) {
    auto it = contextStores_.find(store);
    if (it != contextStores_.end()) return it->second;
    auto child = context();
    // Stored before setUser, which posts synchronously for a present user: an observer asking for
    // the same store gets this child instead of making another. Later user changes in the parent
    // do not reach it.
    contextStores_[store] = child;
    child->setUser(user());
    return child;
}

TQMItemPtr TQMContext::itemOfTypeFromStore(const std::string& type, const std::string& store) {
    return contextForStore(store)->itemOfType(type);
}

void TQMContext::setItemForTypeForStore(const TQMItemPtr& item, const std::string& type, const std::string& store) {
    contextForStore(store)->setItemForType(item, type);
}

TQMItemPathPtr TQMContext::pathForStore(const std::string& store) { return contextForStore(store)->path(); }

std::shared_ptr<TQMQueryFilter> TQMContext::queryFilterForKey(const std::string& key) const {
    auto it = queryFilters_.find(key);
    return it == queryFilters_.end() ? nullptr : it->second;
}

void TQMContext::setQueryFilterForKey(const std::shared_ptr<TQMQueryFilter>& filter, const std::string& key) {
    if (filter && !key.empty()) queryFilters_[key] = filter;
}

void TQMContext::removeQueryFilterForKey(const std::string& key) { queryFilters_.erase(key); }

void TQMContext::setCachedSearchResultsForKey(const fnd::Value& results, const std::string& key) {
    if (results.isNil()) cachedQueries_.erase(key);
    else cachedQueries_[key] = results;
}

fnd::Value TQMContext::getCachedSearchResults(const std::string& key) const {
    auto it = cachedQueries_.find(key);
    return it == cachedQueries_.end() ? fnd::Value() : it->second;
}

// Walks back from the latest key until one holds an item of the given header type. With keys A, B,
// C and an item of A's type, B and C are removed and the answer is 2; with includingFound it is 3.
std::size_t TQMContext::reset(const TQMItemPtr& item, bool includingFound) {
    if (!item) return 0;
    const std::string type = item->header()->type();
    std::vector<std::string> noted;
    TQMItemPtr found;
    for (auto it = orderedKeys_.rbegin(); it != orderedKeys_.rend(); ++it) {
        auto held = itemOfType(*it);
        if (held && held->header()->type() == type) {
            found = held;
            if (includingFound) noted.push_back(*it);
            break;
        }
        noted.push_back(*it);
    }
    if (!found) {
        setItem(item);
        return 0;
    }
    // Removal waits for the end of the search: removeKey erases from the vector being walked, and
    // a search that finds nothing must remove nothing.
    for (const auto& key : noted) removeKey(key);
    // The given item takes the found item's place; the order is left as it is.
    if (found->header()->clientId() != item->header()->clientId()) contents_[found->header()->type()] = item;
    return noted.size();
}

std::size_t TQMContext::resetContextToItem(const TQMItemPtr& item) { return reset(item, false); }

std::size_t TQMContext::resetContextToBeforeItem(const TQMItemPtr& item) { return reset(item, true); }

void TQMContext::removeAllObjects() {
    orderedKeys_.clear();
    contents_.clear();
    contextStores_.clear();
}

// shared_from_this needs a context owned by a shared_ptr, as those from context() are.
void TQMContext::handleChanges() {
    fnd::NotificationCenter::defaultCenter().post(kDidChangeNotification, fnd::Value(shared_from_this()));
}

std::string TQMContext::description() const {
    std::string text = "(";
    bool first = true;
    // The map yields keys in sorted order, not in the order of setting.
    for (const auto& entry : contents_) {
        text += (first ? "" : ", ") + entry.first;
        first = false;
    }
    return text + ")";
}

}  // namespace tq

#pragma once
// The named things statements and filters are evaluated against: the user and
// the items that screens put there, each under its item type (or a fixed
// key), in the order they were last set; child contexts per store; query
// filters and cached search results under keys of the caller's choice.
//
// A context has no locks: it is used by one thread at a time, and its change
// notification "TQMContextDidChangeNotification" (object: the context) is
// posted synchronously on the thread that made the change.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "datamodel/TQMItem.h"
#include "foundation/Object.h"
#include "foundation/Value.h"
#include "statements/TQMItemPath.h"
#include "statements/TQMQueryFilter.h"

namespace tq {

class TQMContext : public fnd::Object {
public:
    static constexpr const char* kDidChangeNotification = "TQMContextDidChangeNotification";
    static constexpr const char* kUserKey = "SystemUser";
    static constexpr const char* kAccountForOrgKey = "AccountForOrg";
    static constexpr const char* kCoreItemKey = "CoreItem";
    static constexpr const char* kCartKey = "Cart";

    using Ptr = std::shared_ptr<TQMContext>;

    // Creation. A copy holds the same entries; items, child contexts and query
    // filters are shared, the core item type is not carried.
    static Ptr context();
    static Ptr contextWithItems(const std::vector<TQMItemPtr>& items);
    static Ptr contextWithItem(const TQMItemPtr& item);
    static Ptr initWithContext(const TQMContext& other);
    Ptr copy() const { return initWithContext(*this); }

    // Items. Setting an item posts nothing.
    void setItem(const TQMItemPtr& item);
    void setItems(const std::vector<TQMItemPtr>& items);
    // Stores the item under `type` (else its header type) and moves that key
    // to the end of the order; a nil item removes the key.
    void setItemForType(const TQMItemPtr& item, const std::string& type);
    TQMItemPtr itemOfType(const std::string& type) const;
    TQMItemPtr lastAdded() const;
    std::vector<TQMItemPtr> allItems() const;
    // A new path of the items in key order.
    TQMItemPathPtr path() const;
    const std::vector<std::string>& orderedKeys() const { return orderedKeys_; }

    // Fixed entries. Setting a present user, cart or core item posts the
    // notification.
    TQMItemPtr user() const { return itemOfType(kUserKey); }
    void setUser(const TQMItemPtr& user);
    TQMItemPtr accountForOrg() const { return itemOfType(kAccountForOrgKey); }
    void setAccountForOrg(const TQMItemPtr& account);
    TQMItemPtr cart() const;
    void setCart(const TQMItemPtr& cart);
    TQMItemPtr coreItem() const { return itemOfType(kCoreItemKey); }
    // A nil item removes "CoreItem" and the core type's key and posts nothing.
    void setCoreItem(const TQMItemPtr& item);
    const std::string& coreItemType() const { return coreItemType_; }

    // Child contexts per store; the first request makes one holding this
    // context's user.
    Ptr contextForStore(const std::string& store);
    TQMItemPtr itemOfTypeFromStore(const std::string& type, const std::string& store);
    void setItemForTypeForStore(const TQMItemPtr& item, const std::string& type, const std::string& store);
    TQMItemPathPtr pathForStore(const std::string& store);

    // Query filters and cached search results.
    std::shared_ptr<TQMQueryFilter> queryFilterForKey(const std::string& key) const;
    void setQueryFilterForKey(const std::shared_ptr<TQMQueryFilter>& filter, const std::string& key);
    void removeQueryFilterForKey(const std::string& key);
    // A nil object removes the key.
    void setCachedSearchResultsForKey(const fnd::Value& results, const std::string& key);
    fnd::Value getCachedSearchResults(const std::string& key) const;

    // Trimming back to an item of the given item's type; both answer the
    // number of keys removed.
    std::size_t resetContextToItem(const TQMItemPtr& item);
    std::size_t resetContextToBeforeItem(const TQMItemPtr& item);

    // Empties the order, the items and the child contexts; query filters,
    // cached searches and the core item type stay. Posts nothing.
    void removeAllObjects();
    void handleChanges();

    std::string description() const override;  // the keys of the contents
    std::string className() const override { return "TQMContext"; }

private:
    void removeKey(const std::string& key);
    std::size_t reset(const TQMItemPtr& item, bool includingFound);

    std::map<std::string, TQMItemPtr> contents_;
    std::vector<std::string> orderedKeys_;
    std::map<std::string, Ptr> contextStores_;
    std::map<std::string, std::shared_ptr<TQMQueryFilter>> queryFilters_;
    std::map<std::string, fnd::Value> cachedQueries_;
    std::string coreItemType_;
};

}  // namespace tq

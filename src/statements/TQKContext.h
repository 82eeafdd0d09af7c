#pragma once
// The process-wide holder of the context entries: named current items (the
// signed-in user's, and whatever the "ContextEntry" configuration items name)
// that statements and screens refer to. An offered item is placed under
// every entry it matches, brings its entries' related items along, and is
// followed in the store so that the held object stays current.
//
// The store is reached through TQMStatementServices. One mutex guards the
// entries, the held items and the observers; notifications, store reads and
// observer registration run outside it.
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "datamodel/TQMItem.h"
#include "foundation/ObserverToken.h"
#include "foundation/Value.h"
#include "statements/TQKContextEntry.h"

namespace tq {

// Posted on the default centre, on the calling thread and with no object,
// by every addItem(), once the entries hold the item: a listener reading an
// entry on hearing it finds the new item.
inline constexpr const char* kTQKContextItemAdded = "TQKContextItemAdded";

class TQKContext : public std::enable_shared_from_this<TQKContext> {
  public:
    // The one context, made on first use and never released.
    static std::shared_ptr<TQKContext> context();
    static std::shared_ptr<TQKContext> swiftContext() { return context(); }
    // reset() of the shared context (a fresh read through the installed services).
    static void resetForTesting();

    ~TQKContext();
    // Removes every observer, then starts again with nothing held.
    void reset();
    // Re-reads the ContextEntry items in the background and offers the
    // signed-in user's system user and user item again.
    void fetchContextEntries();

    // Places an item under each matching entry (replacing what was held
    // there) and follows its related contexts; anything else only posts.
    void addItem(const fnd::Value& object);
    TQMItemPtr itemForEntryNamed(const std::string& name) const;
    // Keeps the item when its entry disables removal; the name's observer stays.
    void removeItemForEntryNamed(const std::string& name);
    // Entries that are not hidden and hold an item, by sortOrder.
    std::vector<std::shared_ptr<TQKContextEntry>> contextEntries() const;
    // Held items of the listed entries whose itemType contains the text (any case).
    fnd::Array itemsOfType(const std::string& type) const;
    fnd::Array allItems() const;
    std::vector<std::shared_ptr<TQKContextEntry>> entries() const;
    std::vector<std::shared_ptr<TQKContextEntry>> entriesForItem(const TQMItemPtr& item) const;
    static bool entryMatchesItem(const TQKContextEntry& entry, const TQMItem& item);
    static bool valueMatchesAnyValuesEntry(const fnd::Value& value, const fnd::Array& values);
    void addItemsFromRelatedContexts(const std::vector<std::shared_ptr<TQKRelatedContext>>& related,
                                     const TQMItemPtr& item);
    std::string description() const;

    TQKContext(const TQKContext&) = delete;
    TQKContext& operator=(const TQKContext&) = delete;

  private:
    TQKContext() = default;
    void setup();
    // The items being added in one call chain (client id, else id): a
    // related item already among them is not offered again, so cycles end.
    using AddChain = std::set<std::string>;
    void addItem(const fnd::Value& object, AddChain& chain);
    // addItem's work for an item, before the notification.
    void placeItem(const TQMItemPtr& item, AddChain& chain);
    void addItemsFromRelatedContexts(const std::vector<std::shared_ptr<TQKRelatedContext>>& related,
                                     const TQMItemPtr& item, AddChain& chain);
    void replaceObserver(const std::string& name, const fnd::ObserverToken& token);

    mutable std::mutex mutex_;  // entries_, contents_, observers_
    std::vector<std::shared_ptr<TQKContextEntry>> entries_;
    std::map<std::string, TQMItemPtr> contents_;
    std::map<std::string, fnd::ObserverToken> observers_;
};

}  // namespace tq

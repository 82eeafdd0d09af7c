// Filters over the item-change notification's object
//   {"changes": {type: {clientId: item}}, "deletes": {type: [clientId, ...]}}.
// The filters keep no state between notifications.
#include "store/NotificationCenterTQMExtensions.h"

#include <algorithm>

#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMSearchResultsProtocol.h"
#include "foundation/DispatchQueue.h"
#include "store/TQMChangeNotificationManager.h"

namespace tq {

namespace {

// A part of the object that is no dictionary counts as absent.
const fnd::Dictionary* partOf(const fnd::Value& object, const char* key) {
    // The pointer leads into the object's own dictionary instead of a copy, so it may be used only
    // while that object lives. The filters below fetch it and finish with it inside one
    // notification call.
    if (!object.isDictionary()) return nullptr;
    auto found = object.dictionary().find(key);
    if (found == object.dictionary().end() || !found->second.isDictionary()) return nullptr;
    return &found->second.dictionary();
}

// Nil stands both for a missing part and for a type the part does not name, so callers need a
// single isNil test. A type that is present with an empty dictionary or list is not nil.
fnd::Value entryOf(const fnd::Dictionary* part, const std::string& type) {
    if (!part) return {};
    auto found = part->find(type);
    return found == part->end() ? fnd::Value() : found->second;
}

// Every registration in this class ends here, directly or through another one. The filter moves
// into the centre's observer, so what it captured lives as long as the registration does.
fnd::ObserverToken observe(std::function<void(const fnd::Value& object)> filter) {
    return fnd::NotificationCenter::defaultCenter().addObserver(
        kTQMItemsChangeNotification, fnd::Value(), nullptr,
        [filter = std::move(filter)](const fnd::Notification& notification) { filter(notification.object); });
}

// An empty key never matches, which lets callers pass the id of an item that has none. A true
// answer also means that changed is a dictionary with this key, and the callers rely on that when
// they call at() without a further check.
bool holdsKey(const fnd::Value& changed, const std::string& key) {
    return !key.empty() && changed.isDictionary() &&
           changed.dictionary().find(key) != changed.dictionary().end();
}

// Elements that are no strings are passed over, and an empty id matches nothing, even if the list
// holds an empty text.
bool listsId(const fnd::Value& deleted, const std::string& id) {
    if (id.empty() || !deleted.isArray()) return false;
    const auto& ids = deleted.array();
    return std::any_of(ids.begin(), ids.end(),
                       [&](const fnd::Value& v) { return v.isString() && v.string() == id; });
}

// Whether the result set holds an item of the same client id and revision.
bool containsExactItem(const TQMSearchResultsProtocol& results, const TQMItem& item) {
    // An answer from the result set itself is final, also when it is false. Only when it gives
    // none are all its items walked and compared.
    if (auto known = results.holdsExactItem(item)) return *known;
    const auto& header = *item.header();
    const fnd::Value revision = header.valueForKey("revisionId");
    for (const auto& value : results.allItems()) {
        auto held = value.objectAs<TQMItem>();
        // Both parts must agree. If the set holds client id c1 at revision 5, a changed c1 at
        // revision 6 is not held, and the observer is told.
        if (held && held->header()->clientId() == header.clientId() &&
            held->header()->valueForKey("revisionId") == revision) {
            return true;
        }
    }
    return false;
}

// The test looks only at the start of the name, and the two characters are cut off: "h_clientId"
// reads "clientId" from the header. A field of the item whose own name starts with "h_" therefore
// cannot be read here.
fnd::Value fieldOf(const TQMItem& item, const std::string& fieldName) {
    if (fieldName.rfind("h_", 0) == 0) return item.header()->valueForKey(fieldName.substr(2));
    return item.valueForKey(fieldName);
}

}  // namespace

fnd::ObserverToken NotificationCenterTQMExtensions::addObserverForItemType(const std::string& type,
                                                                           TypeBlock block) {
    return observe([type, block](const fnd::Value& object) {
        const fnd::Value changed = entryOf(partOf(object, "changes"), type);
        const fnd::Value deleted = entryOf(partOf(object, "deletes"), type);
        // Only nil on both sides keeps the block from being called. An empty dictionary still
        // calls it, as happens when the change manager recorded an item without a client id.
        if (!block || (changed.isNil() && deleted.isNil())) return;
        block(changed, deleted);
    });
}

fnd::ObserverToken NotificationCenterTQMExtensions::addObserverForItemTypes(
    const std::vector<std::string>& types, TypesBlock block) {
    return observe([types, block](const fnd::Value& object) {
        const auto* changes = partOf(object, "changes");
        const auto* deletes = partOf(object, "deletes");
        fnd::Dictionary changedByType;
        fnd::Dictionary deletedByType;
        for (const auto& type : types) {
            // A type without changes gets no key at all, so the block can tell it from a type with
            // an empty entry. A type listed twice just writes the same key again.
            if (auto changed = entryOf(changes, type); !changed.isNil()) changedByType[type] = changed;
            if (auto deleted = entryOf(deletes, type); !deleted.isNil()) deletedByType[type] = deleted;
        }
        if (block && (!changedByType.empty() || !deletedByType.empty())) block(changedByType, deletedByType);
    });
}

fnd::ObserverToken NotificationCenterTQMExtensions::addObserverForItemTypes(
    const std::vector<std::string>& types, std::shared_ptr<const TQMSearchResultsProtocol> results,
    Block block) {
    return addObserverForItemTypes(types, [types, results, block](const fnd::Dictionary& changes,
                                                                  const fnd::Dictionary& deletes) {
        if (!block) return;
        // Deletions are checked before changes because one is enough to call the block, without
        // comparing any item with the result set. An empty deletion list does not count.
        for (const auto& type : types) {
            auto deleted = deletes.find(type);
            if (deleted != deletes.end() && deleted->second.isArray() && !deleted->second.array().empty()) {
                block();
                return;
            }
        }
        for (const auto& type : types) {
            auto changed = changes.find(type);
            if (changed == changes.end() || !changed->second.isDictionary()) continue;
            for (const auto& [clientId, value] : changed->second.dictionary()) {
                auto item = value.objectAs<TQMItem>();
                // Without a result set, the first changed item is enough. With one, items it
                // already holds at the same revision are skipped, so a notification that brings
                // nothing new to it stays silent. The return limits this to one call per
                // notification.
                if (item && (!results || !containsExactItem(*results, *item))) {
                    block();
                    return;
                }
            }
        }
    });
}

fnd::ObserverToken NotificationCenterTQMExtensions::addObserverForItemType(const std::string& type,
                                                                           const std::string& clientId,
                                                                           ItemBlock block) {
    return addObserverForItemType(
        type, [clientId, block](const fnd::Value& changed, const fnd::Value& deleted) {
            if (holdsKey(changed, clientId) && block) {
                // The return follows even when the entry is no item, so an id found among the
                // changes is never looked up among the deletions.
                if (auto item = changed.dictionary().at(clientId).objectAs<TQMItem>()) block(item);
                return;
            }
            if (listsId(deleted, clientId) && block) block(nullptr);
        });
}

fnd::ObserverToken NotificationCenterTQMExtensions::addObserverForItemType(const std::string& type,
                                                                           const std::string& clientId,
                                                                           const std::string& hId,
                                                                           ItemBlock block) {
    return addObserverForItemType(
        type, [clientId, hId, block](const fnd::Value& changed, const fnd::Value& deleted) {
            if (!block) return;
            // The client id is tried before the server id and the first hit ends the search, so an
            // item found under both keys is reported once. An empty server id is skipped by
            // holdsKey, leaving the client id to match alone.
            for (const auto& key : {clientId, hId}) {
                if (holdsKey(changed, key)) {
                    block(changed.dictionary().at(key).objectAs<TQMItem>());
                    return;
                }
            }
            if (listsId(deleted, clientId) || listsId(deleted, hId)) block(nullptr);
        });
}

fnd::ObserverToken NotificationCenterTQMExtensions::addObserverForItem(const std::shared_ptr<TQMItem>& item,
                                                                       ItemBlock block) {
    if (!item) return addObserverForItemType("", "", "", nullptr);  // never calls anything
    // The type and both ids are read once, at registration. An item that gets its server id later
    // is still followed by its client id, but not by the new server id.
    const auto& header = *item->header();
    return addObserverForItemType(header.type(), header.clientId(), header.id(), std::move(block));
}

fnd::ObserverToken NotificationCenterTQMExtensions::addObserverOnField(const std::string& fieldName,
                                                                       const fnd::Value& value,
                                                                       ItemBlock block) {
    return observe([fieldName, value, block](const fnd::Value& object) {
        const auto* changes = partOf(object, "changes");
        if (!changes || !block) return;
        // The item reported is the first in the dictionaries' iteration order, which need not be
        // the order in which the items changed.
        for (const auto& [type, changed] : *changes) {
            if (!changed.isDictionary()) continue;
            for (const auto& [clientId, entry] : changed.dictionary()) {
                auto item = entry.objectAs<TQMItem>();
                if (!item) continue;
                const fnd::Value read = fieldOf(*item, fieldName);
                // Two strings match by their text; other pairs are left to the equality of
                // fnd::Value.
                const bool sameText = read.isString() && value.isString() && read.string() == value.string();
                if (sameText || value == read) {
                    block(item);
                    return;
                }
            }
        }
    });
}

fnd::ObserverToken NotificationCenterTQMExtensions::addObserverForClientId(const std::string& clientId,
                                                                           ItemBlock block) {
    // The client id is read from each item's header, not from the key it is filed under, so
    // changes of all types are searched.
    return addObserverOnField("h_clientId", fnd::Value(clientId), std::move(block));
}

fnd::ObserverToken NotificationCenterTQMExtensions::addObserverForItemTypeAndClientIds(
    const std::string&, const std::vector<std::string>& clientIds, ItemsBlock block) {
    return observe([clientIds, block](const fnd::Value& object) {
        const auto* changes = partOf(object, "changes");
        if (!changes || !block) return;
        // Each notification starts from the full list, and a match uses up its id. With a and b
        // listed and a, b and c changed, the block gets two items, and the next notification can
        // match a and b again.
        std::vector<std::string> remaining = clientIds;
        fnd::Array matched;
        for (const auto& [type, changed] : *changes) {
            if (!changed.isDictionary()) continue;
            for (const auto& [key, entry] : changed.dictionary()) {
                auto item = entry.objectAs<TQMItem>();
                if (!item) continue;
                auto found = std::find(remaining.begin(), remaining.end(), item->header()->clientId());
                if (found == remaining.end()) continue;
                remaining.erase(found);
                matched.push_back(entry);
            }
        }
        // The queued call has its own copies of the block and the items, because it runs after
        // this filter has returned. Removing the observer in between does not call it back.
        if (!matched.empty()) fnd::DispatchQueue::main()->async([block, matched] { block(matched); });
    });
}

fnd::ObserverToken NotificationCenterTQMExtensions::addObserverForItems(const fnd::Array& items,
                                                                        const std::string& type,
                                                                        ItemsBlock block) {
    // Only the client ids are kept, so the observer does not hold the items themselves. Elements
    // that are no items are left out.
    std::vector<std::string> clientIds;
    for (const auto& value : items) {
        if (auto item = value.objectAs<TQMItem>()) clientIds.push_back(item->header()->clientId());
    }
    return addObserverForItemTypeAndClientIds(type, clientIds, std::move(block));
}

}  // namespace tq

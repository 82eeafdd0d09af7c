/*
 * Carries an edge between two items from its first request to its final row. createEdgeOfType is
 * the centre: it either completes the edge at once or records it, watches an end and saves a
 * temporary row. Item observers and change batches both lead to createEdgeFromUpdateItem, which
 * finds the recorded edges of the changed item, loads the other end and calls createEdgeOfType
 * again. The maps keyed by identity and the index by client id describe the same pending edges and
 * must change together under the lock.
 */
#include "store/model/TQMClientEdgeHelper.h"

#include <algorithm>

#include "core/TQCLog.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "store/NotificationCenterTQMExtensions.h"
#include "store/TQMChangeNotificationManager.h"
#include "store/TQMDataManager.h"
#include "store/model/TQMItemEdgeExtensions.h"

namespace tq {

namespace {
constexpr unsigned kPendingEdgeEquals = 8;

std::mutex& pendingEdgeSharedMutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<TQMClientEdgeHelper>& pendingEdgeSharedHelper() {
    // Never destroyed: the library's threads may use it past the end of main.
    static std::shared_ptr<TQMClientEdgeHelper>& helper = *new std::shared_ptr<TQMClientEdgeHelper>();
    return helper;
}

// Null when no store is installed or the installed services are not a TQMDataManager; callers
// check for it.
std::shared_ptr<TQMDataManager> pendingEdgeStore() {
    return std::dynamic_pointer_cast<TQMDataManager>(StoreServices::shared());
}

bool isNonEmptyText(const fnd::Value& value) { return value.isString() && !value.string().empty(); }
}  // namespace

// One end of an edge: where its key lives and whether the key is real.
struct TQMClientEdgeHelper::End {
    std::string primaryField;  // empty: the schema has none
    fnd::Value key;
    std::string temporaryKey;
    // With temporary key "T1", a key still reading "T1" is not real; once it is replaced by "A7"
    // it is. An item that was never given a temporary key is real as soon as its key is a
    // non-empty text.
    bool real() const { return isNonEmptyText(key) && key.string() != temporaryKey; }
};

std::shared_ptr<TQMClientEdgeHelper> TQMClientEdgeHelper::sharedInstance() {
    std::lock_guard lock(pendingEdgeSharedMutex());
    auto& helper = pendingEdgeSharedHelper();
    if (!helper) {
        // It must be owned by a shared_ptr, because keepPending takes weak_from_this() for its
        // observers.
        helper = std::make_shared<TQMClientEdgeHelper>();
        // The creator holds a weak pointer so that the change manager does not keep the helper
        // alive after resetForTesting drops it.
        std::weak_ptr<TQMClientEdgeHelper> weak = helper;
        TQMChangeNotificationManager::sharedInstance()->setPendingEdgeCreator([weak](const fnd::Dictionary& changes) {
            if (auto strong = weak.lock()) strong->createPendingEdgesForChangeSet(changes);
        });
    }
    return helper;
}

void TQMClientEdgeHelper::resetForTesting() {
    // Declared outside the inner block so that the last reference goes after the shared mutex is
    // released; the destructor, which calls into the notification centre, then does not run under
    // it.
    std::shared_ptr<TQMClientEdgeHelper> released;
    {
        std::lock_guard lock(pendingEdgeSharedMutex());
        released.swap(pendingEdgeSharedHelper());
    }
    TQMChangeNotificationManager::sharedInstance()->setPendingEdgeCreator(nullptr);
}

TQMClientEdgeHelper::TQMClientEdgeHelper() = default;

TQMClientEdgeHelper::~TQMClientEdgeHelper() {
    // The observer blocks hold weak pointers, so one that still runs during or after this finds no
    // helper and does nothing.
    fnd::NotificationCenter::defaultCenter().removeObservers(observers_);
}

std::string TQMClientEdgeHelper::edgeItemsIdWithFromItem(const TQMItemPtr& from, const TQMItemPtr& to) {
    // Items with client ids "c1" and "c2" give "c1~c2", the other direction "c2~c1". A null item
    // leaves its part empty. The edge type is not part of the identity.
    return (from ? from->header()->clientId() : std::string()) + "~" + (to ? to->header()->clientId() : std::string());
}

TQMClientEdgeHelper::End TQMClientEdgeHelper::endOf(const TQMItemPtr& item) const {
    End end;
    const auto field = item->itemSchema() ? item->itemSchema()->primaryFieldName() : std::nullopt;
    if (!field || field->empty()) return end;
    end.primaryField = *field;
    end.key = item->valueForKey(*field);
    // Looked up by client id, not by object, so another instance of the same item is also
    // recognised as still carrying its temporary key.
    if (auto it = temporaryKeysById_.find(item->header()->clientId()); it != temporaryKeysById_.end())
        end.temporaryKey = it->second;
    return end;
}

// Called for new edges and for retries alike; the state of the two keys at this moment decides
// which path is taken.
void TQMClientEdgeHelper::createEdgeOfType(const fnd::Value& edgeType, const TQMItemPtr& from, const TQMItemPtr& to,
                                           const std::string& mapItemType) {
    if (!from || !to) return;
    // createEdgeFromUpdateItem calls this while it already holds the lock, which is why the mutex
    // is recursive.
    std::lock_guard lock(mutex_);
    End fromEnd = endOf(from);
    End toEnd = endOf(to);
    // Both ends are checked before anything is recorded or written, so a refused edge leaves no
    // observer, temporary key or row behind.
    for (const auto* end : {&fromEnd, &toEnd}) {
        if (end->primaryField.empty()) {
            TQLog("Cannot keep a pending edge for %@: no primary field",
                  (end == &fromEnd ? from : to)->header()->type());
            return;
        }
    }
    const std::string identity = edgeItemsIdWithFromItem(from, to);
    // This also serves an edge that was never pending: completeEdge then finds nothing to clean up
    // under the identity.
    if (fromEnd.real() && toEnd.real()) {
        completeEdge(identity, edgeType, from, to, mapItemType, fromEnd, toEnd);
        return;
    }
    fnd::Dictionary record;
    record["edgeType"] = edgeType;
    record["fromItem"] = fnd::Value(from->header()->clientId());
    record["fromType"] = fnd::Value(from->header()->type());
    record["toItem"] = fnd::Value(to->header()->clientId());
    record["toType"] = fnd::Value(to->header()->type());
    record["mapType"] = fnd::Value(mapItemType);
    // The start side goes first; once it watches the identity the target side
    // finds the observer recorded and does nothing.
    if (!fromEnd.real()) keepPending(identity, record, from, fromEnd);
    if (!toEnd.real()) keepPending(identity, record, to, toEnd);

    // One temporary row is made per identity, so retries do not add more. The check of the start's
    // key comes after keepPending, which may just have given it a temporary one.
    if (temporaryEdgesById_.count(identity) || !from->primaryKeyWithNoDefault()) return;
    auto row = TQMItemEdgeExtensions::mapItemForEdgeFromItemToItem(from, to, mapItemType, edgeType);
    const auto store = pendingEdgeStore();
    if (!row || !store) return;
    if (!store->persistItem(row)) TQLogWithFlag(kTQCLogFlagError, "The temporary edge row of %@ could not be saved", identity);
    // Remembered even when the save failed, so that later retries do not build the row again.
    temporaryEdgesById_[identity] = row;
}

void TQMClientEdgeHelper::keepPending(const std::string& identity, const fnd::Dictionary& record,
                                      const TQMItemPtr& item, End& end) {
    // A retry of an edge that is already watched stops here and keeps its first record and
    // observer.
    if (observersById_.count(identity)) return;
    std::weak_ptr<TQMClientEdgeHelper> weak = weak_from_this();
    // The block holds the helper weakly; a strong pointer would keep it alive through its own
    // observer, and the destructor that removes the observers would not run.
    auto token = NotificationCenterTQMExtensions::addObserverForItem(item, [weak](const TQMItemPtr& changed) {
        if (auto strong = weak.lock()) strong->createEdgeFromUpdateItem(changed);
    });
    // An end that comes here with a text in its key carries the temporary key of an earlier edge.
    // It is kept, so pending edges of one item share one temporary key.
    if (!isNonEmptyText(end.key)) {
        const std::string temporaryKey = TQMItem::generateId();
        item->setValueForComplexKey(fnd::Value(temporaryKey), end.primaryField);
        temporaryKeysById_[item->header()->clientId()] = temporaryKey;
        end.key = fnd::Value(temporaryKey);
        end.temporaryKey = temporaryKey;
    }
    observers_.push_back(token);
    observersById_[identity] = token;
    edgeDictsById_[identity] = record;
    // Indexed under both ends, although the observer watches one item: a change batch that holds
    // the other end must find the edge too.
    for (const char* key : {"fromItem", "toItem"}) identitiesByClientId_[record.at(key).stringValue()].insert(identity);
}

void TQMClientEdgeHelper::completeEdge(const std::string& identity, const fnd::Value& edgeType,
                                       const TQMItemPtr& from, const TQMItemPtr& to, const std::string& mapItemType,
                                       const End& fromEnd, const End& toEnd) {
    const auto store = pendingEdgeStore();
    // Without a store nothing is cleaned up either, so a pending edge stays as it is for a later
    // retry.
    if (!store) return;
    auto existing = TQMQueryFilter::queryFilter();
    existing->addClausesForFilters({TQMFilter::initWithField("toId", toEnd.key, kPendingEdgeEquals),
                                    TQMFilter::initWithField("fromId", fromEnd.key, kPendingEdgeEquals)});
    // Only a lookup that read to its end may say no such row exists: a cut
    // one would write a second row for the same keys.
    const auto schema = store->itemSchemaByNameForItemType(mapItemType);
    const auto sql = schema ? store->queryForAllItemsOfType(mapItemType, existing, {}, true) : std::nullopt;
    const auto found = sql ? store->fetchItemsFromSqlQueryOrFailure(*sql, schema, nullptr, false) : std::nullopt;
    if (!found) {
        TQLogWithFlag(kTQCLogFlagError, "The edge rows of %@ could not be read; it stays pending", identity);
        return;
    }
    // A row that already exists is left untouched, and the clean-up below still runs, since the
    // edge has what it was waiting for.
    if (found->empty()) {
        if (auto row = TQMItemEdgeExtensions::mapItemForEdgeFromItemToItem(from, to, mapItemType, edgeType))
            if (!store->transactCreateOrUpdateWithItem(row)) {
                // Not written: the edge stays pending, its temporary row and
                // watch with it, for the next change of an end.
                TQLogWithFlag(kTQCLogFlagError, "The edge row of %@ could not be saved; it stays pending", identity);
                return;
            }
    }
    // The temporary row goes after the final one is known to be stored; the other order could
    // leave the edge with no row at all if the write failed.
    if (auto it = temporaryEdgesById_.find(identity); it != temporaryEdgesById_.end()) {
        // A temporary row that stays is only a stale pending mark (logged).
        if (!store->transactDeleteWithItem(it->second))
            TQLogWithFlag(kTQCLogFlagError, "The temporary edge row of %@ could not be deleted", identity);
        temporaryEdgesById_.erase(it);
    }
    if (auto it = observersById_.find(identity); it != observersById_.end()) {
        // Copied before the map entry is erased, because it is still needed to clear the list and
        // the notification centre.
        const fnd::ObserverToken token = it->second;
        observers_.erase(std::remove(observers_.begin(), observers_.end(), token), observers_.end());
        observersById_.erase(it);
        fnd::NotificationCenter::defaultCenter().removeObserver(token);
    }
    // The index is cleared before the record, since the record holds the client ids under which
    // the identity is filed.
    if (auto it = edgeDictsById_.find(identity); it != edgeDictsById_.end()) {
        for (const char* key : {"fromItem", "toItem"}) {
            const auto ends = identitiesByClientId_.find(it->second.at(key).stringValue());
            if (ends == identitiesByClientId_.end()) continue;
            ends->second.erase(identity);
            if (ends->second.empty()) identitiesByClientId_.erase(ends);
        }
        edgeDictsById_.erase(it);
    }
}

void TQMClientEdgeHelper::createEdgeFromUpdateItem(const TQMItemPtr& item) {
    if (!item) return;  // the watched item was deleted
    std::lock_guard lock(mutex_);
    const std::string clientId = item->header()->clientId();
    // Caching first replaces an older copy or a remembered miss, so that a later load of this item
    // as the other end of an edge sees the change.
    itemCache_.set(clientId, item);
    if (clientId.empty()) return;
    // The pending edges whose start or target is this item, in identity order.
    const auto ends = identitiesByClientId_.find(clientId);
    if (ends == identitiesByClientId_.end()) return;
    // A copy, because createEdgeOfType can complete an edge, which erases from this set and may
    // remove the set itself.
    const std::vector<std::string> identities(ends->second.begin(), ends->second.end());
    for (const auto& identity : identities) {
        const auto it = edgeDictsById_.find(identity);
        if (it == edgeDictsById_.end()) break;
        // Also a copy: completing the edge erases the stored record while its texts are still in
        // use here.
        const fnd::Dictionary record = it->second;
        const auto text = [&record](const char* key) {
            const auto found = record.find(key);
            return found == record.end() ? std::string() : found->second.stringValue();
        };
        // The changed item is used as it came, with its newest key; the other end comes from the
        // cache or the store.
        const TQMItemPtr from =
            text("fromItem") == clientId ? item : loadItemOfType(text("fromType"), text("fromItem"));
        const TQMItemPtr to = text("toItem") == clientId ? item : loadItemOfType(text("toType"), text("toItem"));
        // When the other end cannot be loaded the edge simply stays recorded for the next change.
        if (from && to) createEdgeOfType(record.at("edgeType"), from, to, text("mapType"));
    }
}

void TQMClientEdgeHelper::createPendingEdgesForChangeSet(const fnd::Dictionary& changes) {
    std::lock_guard lock(mutex_);
    // When both ends of an edge are in one batch, the first may still be paired with an older copy
    // of the second. The second's own turn then tries again with both new copies, the first being
    // cached by then.
    for (const auto& [type, items] : changes) {
        if (!items.isDictionary()) continue;
        for (const auto& [clientId, value] : items.dictionary()) {
            if (auto item = value.objectAs<TQMItem>()) createEdgeFromUpdateItem(item);
        }
    }
}

TQMItemPtr TQMClientEdgeHelper::loadItemOfType(const std::string& type, const std::string& clientId) {
    std::lock_guard lock(mutex_);
    // A cached null pointer is returned as it is: it is a remembered miss and saves another read.
    if (auto cached = itemCache_.get(clientId)) return *cached;
    const auto store = pendingEdgeStore();
    // Two kinds of nothing are told apart here: an empty optional is a failed read, an optional
    // holding null means there is no such item.
    const auto read = store ? store->itemOfTypeOrFailure(type, clientId) : std::optional<TQMItemPtr>(nullptr);
    // A failed read is not remembered as a miss: it is read again next time.
    if (!read) return nullptr;
    itemCache_.set(clientId, *read);
    return *read;
}

std::size_t TQMClientEdgeHelper::pendingEdgeCount() const {
    std::lock_guard lock(mutex_);
    return edgeDictsById_.size();
}

std::size_t TQMClientEdgeHelper::observerCount() const {
    std::lock_guard lock(mutex_);
    return observers_.size();
}

std::string TQMClientEdgeHelper::temporaryKeyForClientId(const std::string& clientId) const {
    std::lock_guard lock(mutex_);
    const auto it = temporaryKeysById_.find(clientId);
    return it == temporaryKeysById_.end() ? std::string() : it->second;
}

}  // namespace tq

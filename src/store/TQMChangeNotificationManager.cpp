/*
 * Gathers changed and deleted items by type and posts them as one notification on the main thread
 * when a broadcast is asked for. The two pending sets are touched only on the serial queue, so
 * they need no lock, and a batch holds what was queued before its broadcast. Taking a batch
 * empties both sets. The edge creator is set outside that queue and has its own mutex.
 */
#include "store/TQMChangeNotificationManager.h"

#include "core/TQCLog.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Thread.h"

namespace tq {

std::shared_ptr<TQMChangeNotificationManager> TQMChangeNotificationManager::sharedInstance() {
    // Never destroyed: the dispatch pool's threads outlive main().
    static auto& instance = *new std::shared_ptr<TQMChangeNotificationManager>();
    static std::once_flag once;
    std::call_once(once, [] { instance = std::make_shared<TQMChangeNotificationManager>(); });
    return instance;
}

TQMChangeNotificationManager::TQMChangeNotificationManager()
    : queue_(fnd::DispatchQueue::serial("com.tarvexlabs.tq.tqmChangeNotificationQueue")) {}

void TQMChangeNotificationManager::itemChanged(const std::shared_ptr<TQMItem>& item) {
    if (!item) return;
    // The block keeps a plain this, so the manager must outlive its queued work; the shared
    // instance is never destroyed.
    queue_->async([this, item] { record(item); });
}

void TQMChangeNotificationManager::record(const std::shared_ptr<TQMItem>& item) {
    const std::string type = item->header()->type();
    if (type.empty()) return;
    fnd::Value& inner = changeSet_[type];
    if (!inner.isDictionary()) inner = fnd::Value(fnd::Dictionary{});
    const std::string clientId = item->header()->clientId();
    // Keyed by client id, a second change of an item replaces the first. Without a client id the
    // type's entry stays, possibly empty, and observers of the type are still called.
    if (!clientId.empty()) inner.mutableDictionary()[clientId] = fnd::Value(item);
}

void TQMChangeNotificationManager::itemsChanged(const fnd::Array& items) {
    // One block for the whole batch: a block per item costs a queue hand-off
    // each, which dominated the saving of large pages.
    if (items.empty()) return;
    queue_->async([this, items] {
        for (const auto& v : items) {
            if (auto item = v.objectAs<TQMItem>()) record(item);
        }
    });
}

void TQMChangeNotificationManager::deletedItem(const std::shared_ptr<TQMItem>& item) {
    // The type and client id are read here, on the caller's thread, while a changed item's header
    // is read later on the queue.
    if (item) deletedItemOfType(item->header()->type(), item->header()->clientId());
}

void TQMChangeNotificationManager::deletedItemOfType(const std::string& type, const std::string& clientId) {
    queue_->async([this, type, clientId] {
        fnd::Value& list = deleteSet_[type];
        if (!list.isArray()) list = fnd::Value(fnd::Array{});
        if (!clientId.empty()) list.mutableArray().push_back(fnd::Value(clientId));
    });
}

void TQMChangeNotificationManager::deletedItems(const fnd::Array& items) {
    for (const auto& v : items) deletedItem(v.objectAs<TQMItem>());
}

void TQMChangeNotificationManager::deletedItemsOfType(const std::string& type,
                                                      const std::vector<std::string>& clientIds) {
    for (const auto& id : clientIds) deletedItemOfType(type, id);
}

void TQMChangeNotificationManager::broadcast() {
    broadcastFromSource(std::string("Zelmore"), false);
}

void TQMChangeNotificationManager::setPendingEdgeCreator(PendingEdgeCreator creator) {
    std::lock_guard lock(creatorMutex_);
    creator_ = std::move(creator);
}

std::optional<fnd::Dictionary> TQMChangeNotificationManager::takeBatch(
    const std::optional<std::string>& source) {
    // Must run on queue_. With nothing pending there is no batch, so the second of two broadcasts
    // in a row posts nothing.
    if (changeSet_.empty() && deleteSet_.empty()) return std::nullopt;
    fnd::Dictionary deletes;
    deletes.swap(deleteSet_);
    fnd::Dictionary changes;
    changes.swap(changeSet_);
    PendingEdgeCreator creator;
    {
        std::lock_guard lock(creatorMutex_);
        // Copied under the lock and called after it is released, so the creator may itself call
        // setPendingEdgeCreator. Items it reports through itemChanged are queued behind this turn
        // and go into a later batch.
        creator = creator_;
    }
    if (creator) creator(changes);
    fnd::Dictionary object;
    object["changes"] = fnd::Value(std::move(changes));
    object["deletes"] = fnd::Value(std::move(deletes));
    if (source) object["source"] = fnd::Value(*source);
    return object;
}

void TQMChangeNotificationManager::post(const fnd::Dictionary& object) {
    TQLog("sending item change notification");
    fnd::NotificationCenter::defaultCenter().post(kTQMItemsChangeNotification, fnd::Value(object));
}

void TQMChangeNotificationManager::broadcastFromSource(const std::optional<std::string>& source,
                                                       bool synchronous) {
    if (!synchronous) {
        queue_->async([this, source] {
            // The batch is taken behind all recordings queued earlier, and only the posting moves
            // to the main queue.
            if (auto object = takeBatch(source)) {
                fnd::DispatchQueue::main()->async([object = std::move(*object)] { post(object); });
            }
        });
        return;
    }
    std::optional<fnd::Dictionary> object;
    if (fnd::Thread::isMainThread()) {
        // The main queue cannot wait for itself: take the batch in turn, then
        // post here.
        queue_->sync([&] { object = takeBatch(source); });
        if (object) post(*object);
        return;
    }
    // Returns only after the observers have run. The posting happens within the queue's turn, so
    // recordings made meanwhile wait for the next batch.
    queue_->sync([&] {
        object = takeBatch(source);
        if (object) fnd::DispatchQueue::main()->sync([&] { post(*object); });
    });
}

}  // namespace tq

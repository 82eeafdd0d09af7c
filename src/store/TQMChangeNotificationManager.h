#pragma once
// The one collector of item changes. Writers record the items they changed
// and deleted after their transaction has committed, then ask for a
// broadcast; a broadcast takes both pending sets, clears them and posts
// "TQMItemsChangeNotification" once on the main queue with the dictionary
//   {"changes": {type: {clientId: item}}, "deletes": {type: [clientId, ...]},
//    "source": source (only when given)}
// as the notification's object (there is no user info).
//
// Every recording call and every broadcast is queued in call order on one
// serial queue, so a broadcast holds everything recorded before it by the
// same thread and nothing recorded after. The waiting broadcast returns once
// the observers that run on posting have returned; called on the main thread
// it posts inline instead of waiting for itself.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Value.h"

namespace fnd {
class DispatchQueue;
}

namespace tq {

class TQMItem;

inline constexpr const char* kTQMItemsChangeNotification = "TQMItemsChangeNotification";

class TQMChangeNotificationManager {
public:
    // Sees each change set before it is posted (the edge helper installs
    // itself here). Runs on the collector's queue; it may record and
    // broadcast again, which only queues more work.
    using PendingEdgeCreator = std::function<void(const fnd::Dictionary& changes)>;

    static std::shared_ptr<TQMChangeNotificationManager> sharedInstance();
    TQMChangeNotificationManager();  // a collector of its own (tests)

    // Recording.
    void itemChanged(const std::shared_ptr<TQMItem>& item);
    void itemsChanged(const fnd::Array& items);  // values holding items
    void deletedItem(const std::shared_ptr<TQMItem>& item);
    void deletedItemOfType(const std::string& type, const std::string& clientId);
    void deletedItems(const fnd::Array& items);
    void deletedItemsOfType(const std::string& type, const std::vector<std::string>& clientIds);

    // Broadcasting; a broadcast with nothing pending posts nothing.
    void broadcast();  // source "Zelmore"
    void broadcastFromSource(const std::optional<std::string>& source, bool synchronous = false);

    void setPendingEdgeCreator(PendingEdgeCreator creator);

private:
    void record(const std::shared_ptr<TQMItem>& item);
    // On the queue: takes the pending sets; none when both are empty.
    std::optional<fnd::Dictionary> takeBatch(const std::optional<std::string>& source);
    static void post(const fnd::Dictionary& object);

    std::shared_ptr<fnd::DispatchQueue> queue_;
    fnd::Dictionary changeSet_;  // only touched on queue_
    fnd::Dictionary deleteSet_;  // only touched on queue_
    std::mutex creatorMutex_;
    PendingEdgeCreator creator_;
};

}  // namespace tq

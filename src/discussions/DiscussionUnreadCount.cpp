#include "discussions/DiscussionUnreadCount.h"

#include "discussions/NotificationCenterDiscussionExtensions.h"
#include "foundation/NotificationCenter.h"

namespace tq {

fnd::ObserverToken DiscussionUnreadCount::addDiscussionObserver(Handler handler) {
    return NotificationCenterDiscussionExtensions::addDiscussionObserver(std::move(handler));
}

void DiscussionUnreadCount::removeDiscussionObserver(const fnd::ObserverToken& token) {
    fnd::NotificationCenter::defaultCenter().removeObserver(token);
}

void DiscussionUnreadCount::beginFiringLabeledDiscussionNotifications() {
    NotificationCenterDiscussionExtensions::beginFiringLabeledDiscussionNotifications();
}

}  // namespace tq

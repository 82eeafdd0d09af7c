#pragma once
// The two ways the rest of the application hears of discussion changes
// without knowing the discussion records:
//
// - The unread count: a handler registered with addDiscussionObserver gets
//   the number of discussions with unread messages at once and after every
//   change of Message or MessageReport items, on the main queue, whenever it
//   differs from the number last delivered to that handler (each
//   registration keeps its own, so every observer hears the current count
//   when it registers, and counts reach it in the order they were taken).
//   Remove the answered token from fnd::NotificationCenter::defaultCenter()
//   to stop.
// - The change notification: after beginFiringLabeledDiscussionNotifications
//   every change of messages, read reports and discussions posts
//   "discussion_message_modified_notification" on the main queue, its object
//   {"changeSet": {key: LabeledDiscussion item}, "deleteSet": [discussion
//   client ids]}. The process holds one registration however often it is
//   called (the menu bar calls it at every login): each change is announced
//   once.
#include <functional>
#include <string>

#include "foundation/Date.h"
#include "foundation/ObserverToken.h"
#include "foundation/Value.h"

namespace tq {

class NotificationCenterDiscussionExtensions {
  public:
    static constexpr const char* kDiscussionMessageModifiedNotification = "discussion_message_modified_notification";
    using CountHandler = std::function<void(long unreadCount)>;

    static fnd::ObserverToken addDiscussionObserver(CountHandler handler);
    // Counts on the store's background queue and calls the handler with the
    // count on the main queue; the two change dictionaries are not read. A
    // call on its own has heard nothing before, so it always delivers.
    static void notifyDiscussionObserver(const CountHandler& handler, const fnd::Dictionary& updates,
                                         const fnd::Dictionary& deletes);
    static void beginFiringLabeledDiscussionNotifications();

    // The count statement for a moment: discussions other than personal and
    // tag ones with a message processed in the last 50 days that has no read
    // report from the last 100 days. A message belongs to the discussions its
    // "discussions" list names, exactly and case as stored; values of its
    // other list fields count for none.
    static std::string unreadCountStatement(fnd::Date now);
    // Ends the change-notification registrations (tests only).
    static void resetForTesting();
};

}  // namespace tq

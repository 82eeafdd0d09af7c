#pragma once
// The navigation shell's badge seam answered by the discussions' unread count
// and change notification.
#include "navigation/TQKDiscussionCount.h"

namespace tq {

class DiscussionUnreadCount : public TQKDiscussionCount {
  public:
    fnd::ObserverToken addDiscussionObserver(Handler handler) override;
    void removeDiscussionObserver(const fnd::ObserverToken& token) override;
    void beginFiringLabeledDiscussionNotifications() override;
};

}  // namespace tq

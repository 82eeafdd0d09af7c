#pragma once
// Seam to the discussions, which count unread discussions. They install it at
// start-up; with none nothing is observed and the shell's badge stays clear.
#include <functional>
#include <memory>

#include "foundation/ObserverToken.h"

namespace tq {

class TQKDiscussionCount {
  public:
    using Handler = std::function<void(long unreadCount)>;
    virtual ~TQKDiscussionCount() = default;
    // The handler runs on the main queue with the unread count; the token
    // ends the observation.
    virtual fnd::ObserverToken addDiscussionObserver(Handler handler) = 0;
    virtual void removeDiscussionObserver(const fnd::ObserverToken& token) = 0;
    // Turns message changes into labelled discussion notifications.
    virtual void beginFiringLabeledDiscussionNotifications() = 0;

    static std::shared_ptr<TQKDiscussionCount> shared();
    static void setShared(std::shared_ptr<TQKDiscussionCount> count);
};

}  // namespace tq

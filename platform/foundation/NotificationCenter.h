#pragma once
// Named notifications from posters to observers.
//
// Observers register from any thread and may add or remove observers (their
// own included) from inside a handler. An empty name observes every
// notification. A sender filters by identity for objects and by value for
// other kinds; nil means any sender.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Executor.h"
#include "foundation/Notification.h"
#include "foundation/ObserverList.h"

namespace fnd {

class NotificationCenter {
  public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // With no executor the handler runs inside post(), on the poster's thread;
    // otherwise it is posted to the executor (e.g. the main queue).
    ObserverToken addObserver(std::string name, Value sender, ExecutorPtr executor, Handler handler);
    // Runs synchronously while the owner lives; dropped once it has died.
    ObserverToken addObserver(std::weak_ptr<const void> owner, std::string name, Handler handler);
    void removeObserver(const ObserverToken& token);
    void removeObservers(const std::vector<ObserverToken>& tokens);

    // Delivers to the matching observers, in the order they were added.
    void post(const Notification& notification);
    void post(std::string name, Value object = {}, Value userInfo = {});
    // Posts from the main thread, later, as a block on the main queue.
    void postOnMain(std::string name, Value object = {}, Value userInfo = {});

    std::size_t observerCount() const { return observers_.size(); }
    void resetForTesting() { observers_.clear(); }

  private:
    struct Observer {
        std::string name;
        Value sender;
        ExecutorPtr executor;
        bool hasOwner = false;
        std::weak_ptr<const void> owner;
        Handler handler;
    };

    ObserverList<Observer> observers_;
};

}  // namespace fnd

/*
 * Keeps the registered observers in one list; each post walks it, filters by name and sender, and
 * then calls the handler directly or hands it to the observer's executor. Both ways of registering
 * fill the same record, one with a sender and an executor, the other with a weak owner.
 */
#include "foundation/NotificationCenter.h"

#include "foundation/DispatchQueue.h"

namespace fnd {

namespace {
bool senderMatches(const Value& filter, const Value& object) {
    if (filter.isNil()) return true;
    // If either side is an object, the filter must be one too and identity decides; Value's own
    // equality is left for two non-objects.
    if (filter.isObject() || object.isObject())
        return filter.isObject() && filter.object() == object.object();
    return filter == object;
}
}  // namespace

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never deleted, so it can still be used while static objects are destroyed at exit.
    static auto* center = new NotificationCenter();
    return *center;
}

ObserverToken NotificationCenter::addObserver(std::string name, Value sender, ExecutorPtr executor,
                                              Handler handler) {
    // Calling an empty std::function would throw inside post(), so none is stored; the default
    // token returned matches no observer.
    if (!handler) return {};
    return observers_.add(
        Observer{std::move(name), std::move(sender), std::move(executor), false, {}, std::move(handler)});
}

ObserverToken NotificationCenter::addObserver(std::weak_ptr<const void> owner, std::string name,
                                              Handler handler) {
    if (!handler) return {};
    return observers_.add(
        Observer{std::move(name), Value(), nullptr, true, std::move(owner), std::move(handler)});
}

void NotificationCenter::removeObserver(const ObserverToken& token) {
    observers_.remove(token);
}

void NotificationCenter::removeObservers(const std::vector<ObserverToken>& tokens) {
    for (const auto& token : tokens) observers_.remove(token);
}

void NotificationCenter::post(std::string name, Value object, Value userInfo) {
    post(Notification{std::move(name), std::move(object), std::move(userInfo)});
}

void NotificationCenter::post(const Notification& notification) {
    std::vector<ObserverToken> ownerGone;
    observers_.forEach([&](const ObserverToken& token, const Observer& observer) {
        if (!observer.name.empty() && observer.name != notification.name) return;
        if (!senderMatches(observer.sender, notification.object)) return;
        if (observer.hasOwner) {
            auto owner = observer.owner.lock();  // holds the owner for the call
            if (!owner) {
                // Only noted here and removed after the walk, in one go.
                ownerGone.push_back(token);
                return;
            }
            observer.handler(notification);
            return;
        }
        if (observer.executor) {
            // The block carries its own copies, since the caller's notification may be gone when
            // it runs. Removing the observer does not recall a block already posted.
            observer.executor->post([handler = observer.handler, notification] { handler(notification); });
        } else {
            observer.handler(notification);
        }
    });
    removeObservers(ownerGone);
}

void NotificationCenter::postOnMain(std::string name, Value object, Value userInfo) {
    // The block holds a plain pointer to this center, which must therefore outlive it.
    DispatchQueue::main()->async(
        [this, n = Notification{std::move(name), std::move(object), std::move(userInfo)}] { post(n); });
}

}  // namespace fnd

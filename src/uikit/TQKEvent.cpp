/*
 * Registrations live in one map from event name to a list of tokens, and each access to that map
 * happens under one mutex. Adding and removing edit the map in place, while a post copies the
 * tokens out under the lock and calls them once it is released. Reading or replacing the whole
 * store goes through a separate copy of the groups.
 */
#include "uikit/TQKEvent.h"

#include <vector>

namespace tq {

TQKEvent& TQKEvent::sharedInstance() {
    static std::once_flag once;
    static TQKEvent* instance = nullptr;
    // The instance is built once even when the first calls race, and it is not deleted, so code
    // running at process exit can still reach it.
    std::call_once(once, [] { instance = new TQKEvent(); });
    return *instance;
}

TQKEvent::Token TQKEvent::addListener(ListenerBlock listener, const std::string& eventName) {
    return addListener(std::make_shared<Listener>(std::move(listener)), eventName);
}

TQKEvent::Token TQKEvent::addListener(const Token& token, const std::string& eventName) {
    if (!token) return token;
    std::lock_guard lock(mutex_);
    events_.addValue(fnd::Value(token), eventName, true);
    return token;
}

void TQKEvent::removeListener(const Token& token, const std::string& eventName) {
    if (!token) return;
    std::lock_guard lock(mutex_);
    if (!events_.valuesForKey(eventName)) return;
    events_.removeValue(fnd::Value(token), eventName);
    const auto* rest = events_.valuesForKey(eventName);
    // The list is looked up again, since the removal above may have changed or dropped it.
    if (rest && rest->empty()) events_.removeValuesForKey(eventName);
}

void TQKEvent::removeAllEventsForKey(const std::string& eventName) {
    std::lock_guard lock(mutex_);
    events_.removeValuesForKey(eventName);
}

fnd::Array TQKEvent::postEventName(const std::string& eventName, const fnd::Value& arguments) {
    // The strong tokens keep a listener alive through its call even if another listener removes it
    // meanwhile. Calling under the lock would deadlock as soon as a listener used the bus, because
    // std::mutex is not recursive.
    std::vector<Token> snapshot;
    {
        std::lock_guard lock(mutex_);
        if (const auto* listeners = events_.valuesForKey(eventName))
            for (const auto& value : *listeners)
                if (auto listener = value.objectAs<Listener>()) snapshot.push_back(listener);
    }
    fnd::Array answers;
    for (const auto& listener : snapshot) {
        auto answer = listener->call(arguments);
        // Answers do not line up with listeners: three listeners answering "a", nil and "b" give
        // two entries.
        if (!answer.isNil()) answers.push_back(std::move(answer));
    }
    return answers;
}

namespace {

// The map shares its groups between copies; the bus hands out and takes in
// separate ones so that nobody changes its lists behind the mutex.
TQKIndexedMapArrays eventCopyOfMap(const TQKIndexedMapArrays& map) {
    TQKIndexedMapArrays copy;
    for (const auto& key : map.allKeys())
        if (const auto* values = map.valuesForKey(key); values && !values->empty()) copy.setValues(*values, key);
    return copy;
}

}  // namespace

TQKIndexedMapArrays TQKEvent::events() const {
    std::lock_guard lock(mutex_);
    return eventCopyOfMap(events_);
}

void TQKEvent::setEvents(const TQKIndexedMapArrays& events) {
    // Copied before the lock is taken, so the bus is held up only for the move.
    auto copy = eventCopyOfMap(events);
    std::lock_guard lock(mutex_);
    events_ = std::move(copy);
}

void TQKEvent::resetForTesting() {
    auto& bus = sharedInstance();
    std::lock_guard lock(bus.mutex_);
    bus.events_.clear();
}

}  // namespace tq

#pragma once
// A thread-safe list of observers, each known by its token.
//
// Changing the list while it notifies is safe: a notify works on a snapshot;
// an observer removed meanwhile is skipped (unless its call already began on
// another thread); one added meanwhile is first called on the next notify.
// Removing an unknown token does nothing.
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/ObserverToken.h"

namespace fnd {

template <class F>
class ObserverList {
  public:
    ObserverToken add(F observer) {
        auto entry = std::make_shared<Entry>(ObserverToken::make(), std::move(observer));
        std::lock_guard lock(mutex_);
        entries_.push_back(entry);
        return entry->token;
    }

    // Answers whether the token was in the list.
    bool remove(const ObserverToken& token) {
        std::shared_ptr<Entry> removed;  // released outside the lock
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if ((*it)->token == token) {
                (*it)->removed = true;
                removed = std::move(*it);
                entries_.erase(it);
                return true;
            }
        }
        return false;
    }

    void clear() {
        std::vector<std::shared_ptr<Entry>> removed;
        std::lock_guard lock(mutex_);
        for (auto& entry : entries_) entry->removed = true;
        removed.swap(entries_);
    }

    // Calls each observer with the arguments.
    template <class... Args>
    void notify(const Args&... args) const {
        forEach([&](const ObserverToken&, const F& observer) { observer(args...); });
    }

    // Calls visit(token, observer) for each observer in the snapshot.
    template <class Visit>
    void forEach(Visit&& visit) const {
        for (const auto& entry : snapshot()) {
            if (entry->removed) continue;
            visit(entry->token, entry->observer);
        }
    }

    bool contains(const ObserverToken& token) const {
        std::lock_guard lock(mutex_);
        for (const auto& entry : entries_)
            if (entry->token == token) return true;
        return false;
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }
    bool empty() const { return size() == 0; }

  private:
    struct Entry {
        Entry(ObserverToken t, F o) : token(t), observer(std::move(o)) {}
        const ObserverToken token;
        const F observer;
        std::atomic<bool> removed{false};
    };

    std::vector<std::shared_ptr<Entry>> snapshot() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace fnd

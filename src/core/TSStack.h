#pragma once
// A thread-safe first-in first-out queue; despite its name, pop() takes the
// oldest element. It has no bound.
#include <deque>
#include <mutex>
#include <optional>

namespace tq {

template <class T>
class TSStack {
public:
    void push(T element) {
        std::lock_guard lock(threadLock_);
        contents_.push_back(std::move(element));
    }
    // The oldest element, or nullopt when empty.
    std::optional<T> pop() {
        std::lock_guard lock(threadLock_);
        if (contents_.empty()) return std::nullopt;
        T element = std::move(contents_.front());
        contents_.pop_front();
        return element;
    }
    std::size_t count() const {
        std::lock_guard lock(threadLock_);
        return contents_.size();
    }

private:
    mutable std::mutex threadLock_;
    std::deque<T> contents_;
};

}  // namespace tq

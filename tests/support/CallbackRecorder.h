#pragma once
// Hands what callbacks report from their threads to the test's thread. A
// callback records; the test waits for a number of calls and reads copies.
// Both sides go through one lock, so the handoff is ordered: a plain bool or
// optional written on one thread and polled on another is a data race, and
// an object handed over that way may be used before it is fully made.
//
// A callback that may still come after the test has stopped waiting needs a
// recorder it keeps alive (hold it in a shared_ptr and capture that).
#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/testing/RunLoopTesting.h"

namespace tqtest {

template <typename T>
class CallbackRecorder {
  public:
    void record(T value) {
        std::lock_guard lock(mutex_);
        values_.push_back(std::move(value));
    }
    std::size_t calls() const {
        std::lock_guard lock(mutex_);
        return values_.size();
    }
    // Runs the calling thread's run loop (the main queue on the main thread)
    // until `count` calls are in or the time (real seconds) is up.
    bool waitForCalls(std::size_t count = 1, double seconds = 5.0) const {
        return fnd::testing::runUntil([&] { return calls() >= count; }, seconds);
    }
    // The latest value recorded; none before the first call.
    std::optional<T> last() const {
        std::lock_guard lock(mutex_);
        if (values_.empty()) return std::nullopt;
        return values_.back();
    }
    // Every value recorded, in order.
    std::vector<T> all() const {
        std::lock_guard lock(mutex_);
        return values_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        values_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<T> values_;
};

}  // namespace tqtest

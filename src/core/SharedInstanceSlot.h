#pragma once
// One process-wide shared instance of T behind a mutex: the storage behind a
// seam's shared()/setShared() pair, which a higher subsystem fills at start-up
// on any thread and the main thread reads.
#include <memory>
#include <mutex>
#include <utility>

namespace tq {

template <class T>
class SharedInstanceSlot {
  public:
    // The slot of T (one per type for the whole process).
    // Never destroyed: the library's threads read it until the process ends,
    // past the end of main.
    static SharedInstanceSlot& ofType() {
        static SharedInstanceSlot& slot = *new SharedInstanceSlot();
        return slot;
    }
    std::shared_ptr<T> get() {
        std::lock_guard lock(mutex_);
        return value_;
    }
    void set(std::shared_ptr<T> value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    // Sets the value only while the slot is empty (checked and set under one
    // lock); answers whether it did.
    bool setIfEmpty(std::shared_ptr<T> value) {
        std::lock_guard lock(mutex_);
        if (value_) return false;
        value_ = std::move(value);
        return true;
    }

  private:
    std::mutex mutex_;
    std::shared_ptr<T> value_;
};

}  // namespace tq

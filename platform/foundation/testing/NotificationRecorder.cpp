/*
 * Feeds notifications from an observer block into a mutex-guarded list that the recorder reads, so
 * posts and reads may come from different threads.
 */
#include "foundation/testing/NotificationRecorder.h"

#include "foundation/Thread.h"

namespace fnd::testing {

NotificationRecorder::NotificationRecorder(std::string name, NotificationCenter& center) : center_(center) {
    // The block captures the shared state and not this, and reads the thread facts itself, so they
    // describe the thread it runs on.
    token_ = center_.addObserver(std::move(name), Value(), nullptr, [state = state_](const Notification& n) {
        std::lock_guard lock(state->mutex);
        state->records.push_back(
            Record{n.name, n.object, n.userInfo, Thread::currentThreadId(), Thread::isMainThread()});
    });
}

NotificationRecorder::~NotificationRecorder() {
    center_.removeObserver(token_);
}

std::vector<NotificationRecorder::Record> NotificationRecorder::records() const {
    std::lock_guard lock(state_->mutex);
    return state_->records;
}

std::size_t NotificationRecorder::count() const {
    std::lock_guard lock(state_->mutex);
    return state_->records.size();
}

void NotificationRecorder::clear() {
    std::lock_guard lock(state_->mutex);
    state_->records.clear();
}

}  // namespace fnd::testing

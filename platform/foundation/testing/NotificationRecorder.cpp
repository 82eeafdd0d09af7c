#include "foundation/testing/NotificationRecorder.h"

#include "foundation/Thread.h"

namespace fnd::testing {

NotificationRecorder::NotificationRecorder(std::string name, NotificationCenter& center) : center_(center) {
    token_ = center_.addObserver(std::move(name), Value(), nullptr, [this](const Notification& n) {
        std::lock_guard lock(mutex_);
        records_.push_back(
            Record{n.name, n.object, n.userInfo, Thread::currentThreadId(), Thread::isMainThread()});
    });
}

NotificationRecorder::~NotificationRecorder() {
    center_.removeObserver(token_);
}

std::vector<NotificationRecorder::Record> NotificationRecorder::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

std::size_t NotificationRecorder::count() const {
    std::lock_guard lock(mutex_);
    return records_.size();
}

void NotificationRecorder::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

}  // namespace fnd::testing

/*
 * Runs posted blocks in order on one thread, which takes each from the deque under the mutex and
 * calls it with the mutex released, so a block may itself post more. The mutex, deque and stop
 * flag live in a shared state that the thread co-owns.
 */
#include "foundation/LogDispatcherQueue.h"

#include <future>

namespace fnd {

std::shared_ptr<LogDispatcherQueue> LogDispatcherQueue::make(std::string label) {
    return std::shared_ptr<LogDispatcherQueue>(new LogDispatcherQueue(std::move(label)));
}

LogDispatcherQueue::LogDispatcherQueue(std::string label)
    : label_(std::move(label)), state_(std::make_shared<State>()) {
    thread_ = std::thread([state = state_] { run(state); });
    threadId_ = thread_.get_id();
}

LogDispatcherQueue::~LogDispatcherQueue() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_one();
    // A block may drop the last reference on this very thread, which cannot join itself; detached,
    // it still drains the deque.
    if (isCurrent()) {
        thread_.detach();
    } else if (thread_.joinable()) {
        thread_.join();
    }
}

void LogDispatcherQueue::post(std::function<void()> block) {
    {
        std::lock_guard lock(state_->mutex);
        state_->blocks.push_back(std::move(block));
    }
    state_->wake.notify_one();
}

bool LogDispatcherQueue::isCurrent() const { return threadId_ == std::this_thread::get_id(); }

void LogDispatcherQueue::sync(const std::function<void()>& block) {
    // Posting and waiting from the queue's own thread would never end, as the new block would sit
    // behind the running one.
    if (isCurrent()) {
        block();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    post([&] {
        // A throw is swallowed so that the waiting caller is released either way.
        try {
            block();
        } catch (...) {
        }
        done.set_value();
    });
    finished.wait();
}

void LogDispatcherQueue::run(const std::shared_ptr<State>& state) {
    for (;;) {
        std::function<void()> block;
        {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock, [&] { return state->stopping || !state->blocks.empty(); });
            // Tests the deque, not stopping, so blocks queued before the stop still run.
            if (state->blocks.empty()) return;
            block = std::move(state->blocks.front());
            state->blocks.pop_front();
        }
        try {
            block();
        } catch (...) {
            // A logger that throws loses its line; the queue keeps serving the others.
        }
    }
}

}  // namespace fnd

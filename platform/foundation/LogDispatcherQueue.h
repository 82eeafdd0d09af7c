#pragma once
// A serial queue on one thread of its own, for the log dispatcher and its
// loggers. Logging keeps its own threads so that a log line can be written from
// anywhere, including from inside the dispatch queues and run loops it reports
// on, without waiting for them.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/Executor.h"

namespace fnd {

class LogDispatcherQueue : public Executor {
public:
    static std::shared_ptr<LogDispatcherQueue> make(std::string label);
    ~LogDispatcherQueue() override;  // runs what is queued, then joins the thread

    const std::string& label() const { return label_; }

    void post(std::function<void()> block) override;
    bool isCurrent() const override;
    // Runs the block on the queue after everything queued before it and waits
    // for it; runs inline when called from the queue itself.
    void sync(const std::function<void()>& block);

    std::string description() const override { return "<LogDispatcherQueue " + label_ + ">"; }

private:
    // Shared with the thread, so a queue released from one of its own blocks
    // lets the thread finish safely after the object is gone.
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> blocks;
        bool stopping = false;
    };
    explicit LogDispatcherQueue(std::string label);
    static void run(const std::shared_ptr<State>& state);

    std::string label_;
    std::shared_ptr<State> state_;
    std::thread thread_;
    std::thread::id threadId_;
};

}  // namespace fnd

#include "core/BackgroundTasks.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace tq {

fnd::DispatchQueuePtr backgroundQueue() {
    static std::once_flag once;
    // Never destroyed: the library's threads may use it past the end of main.
    static fnd::DispatchQueuePtr& queue = *new fnd::DispatchQueuePtr();
    std::call_once(once, [] { queue = fnd::DispatchQueue::concurrent("com.tarvexlabs.tq.tqkbackground"); });
    return queue;
}

void backgroundAsyncWithBlock(std::function<void()> block) { backgroundQueue()->async(std::move(block)); }

void performConcurrentAsyncTasks(const std::vector<AsyncTask>& tasks, std::function<void()> completion) {
    if (tasks.empty()) {
        if (completion) completion();
        return;
    }
    // Set before any task starts, so an early callback cannot reach zero.
    auto remaining = std::make_shared<std::atomic<std::size_t>>(tasks.size());
    auto finish = std::make_shared<std::function<void()>>(std::move(completion));
    const std::function<void()> done = [remaining, finish] {
        if (remaining->fetch_sub(1) == 1 && *finish) (*finish)();
    };
    for (const AsyncTask& task : tasks) {
        backgroundAsyncWithBlock([task, done] {
            if (task) {
                task(done);
            } else {
                done();  // a missing task has nothing to wait for
            }
        });
    }
}

}  // namespace tq

/*
 * Checks the shared dispatch queues, a helper that starts several asynchronous tasks and reports
 * when all are done, and a token that lets a block run once. Threads race for the queues and the
 * token to show that one instance is made and one block runs. Each task receives a done callback
 * that it may keep and call later from another thread, and the completion runs on the thread that
 * makes the last of these calls.
 */
#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/BackgroundTasks.h"
#include "core/TQKThreadController.h"

namespace tq {
namespace {

TEST(SharedQueues, MadeOnceWithTheirLabels) {
    std::vector<std::thread> threads;
    // Sized up front, so each thread writes its own element and no lock is needed.
    std::vector<fnd::DispatchQueuePtr> seen(8);
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] { seen[i] = i % 2 ? TQKThreadController::queue() : backgroundQueue(); });
    }
    for (auto& t : threads) t.join();
    // Odd slots hold the controller queue and even ones the background queue, so each is compared
    // with the first of its kind: seen[5] with seen[1], seen[6] with seen[0].
    for (int i = 2; i < 8; ++i) EXPECT_EQ(seen[i], seen[i % 2]);
    EXPECT_EQ(TQKThreadController::queue()->label(), "com.tarvexlabs.tq.tqkThreadControllerQueue");
    EXPECT_EQ(backgroundQueue()->label(), "com.tarvexlabs.tq.tqkbackground");
    EXPECT_FALSE(TQKThreadController::queue()->isSerial());
    EXPECT_FALSE(backgroundQueue()->isSerial());
    EXPECT_EQ(TQKThreadController::sharedInstance(), TQKThreadController::sharedInstance());
}

TEST(PerformConcurrentAsyncTasks, NoTasksCompletesBeforeReturning) {
    int completions = 0;
    // With no tasks the completion runs inside the call, which is why a plain int can be read
    // straight afterwards.
    performConcurrentAsyncTasks({}, [&] { ++completions; });
    EXPECT_EQ(completions, 1);
    performConcurrentAsyncTasks({}, nullptr);  // nothing to call
}

TEST(PerformConcurrentAsyncTasks, CompletesOnceAfterTheLastCallback) {
    std::mutex mutex;
    std::vector<std::function<void()>> callbacks(3);
    std::promise<void> allStarted;
    int started = 0;
    std::vector<AsyncTask> tasks;
    for (int i = 0; i < 3; ++i) {
        // Tasks only store their callback, leaving the test to decide when each one finishes. They
        // may run at the same time, so the lock covers both the slots and the started count.
        tasks.push_back([&, i](std::function<void()> done) {
            std::lock_guard lock(mutex);
            callbacks[i] = std::move(done);
            if (++started == 3) allStarted.set_value();
        });
    }
    std::atomic<int> completions{0};
    std::promise<std::thread::id> completedOn;
    performConcurrentAsyncTasks(tasks, [&] {
        // Setting a promise twice throws, so only the first completion sets it. A surplus one then
        // shows up in the count checked below.
        if (++completions == 1) completedOn.set_value(std::this_thread::get_id());
    });
    // Stops the test if a task never starts, since calling its empty callback below would throw.
    ASSERT_EQ(allStarted.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);

    std::thread::id lastCaller;
    // Each thread is joined before the next round, so the count must still be 0 ahead of the final
    // callback, and lastCaller can be read without a lock.
    for (int i = 2; i >= 0; --i) {  // reverse order, each from its own thread
        EXPECT_EQ(completions.load(), 0);
        std::thread t([&, i] {
            callbacks[i]();
            if (i == 0) lastCaller = std::this_thread::get_id();
        });
        t.join();
    }
    EXPECT_EQ(completions.load(), 1);
    EXPECT_EQ(completedOn.get_future().get(), lastCaller);
}

TEST(PerformConcurrentAsyncTasks, EmptyTaskCountsAsDone) {
    std::promise<void> completed;
    // An empty task has nothing that could call done, so it has to count as finished by itself or
    // the completion would never come.
    performConcurrentAsyncTasks({AsyncTask(), [](std::function<void()> done) { done(); }},
                                [&] { completed.set_value(); });
    EXPECT_EQ(completed.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST(DispatchOnce, RacedTokenRunsOnceAndNestedTokensRun) {
    fnd::OnceToken outer, inner;  // once per token lifetime, so each run of the test starts fresh
    std::atomic<int> outerRuns{0}, innerRuns{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            fnd::DispatchQueue::once(outer, [&] {
                ++outerRuns;
                // Only the thread that wins the outer token gets here. The inner token is a
                // separate one, so using it inside the outer block must not deadlock.
                fnd::DispatchQueue::once(inner, [&] { ++innerRuns; });
            });
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(outerRuns.load(), 1);
    EXPECT_EQ(innerRuns.load(), 1);
}

}  // namespace
}  // namespace tq

/*
 * Checks ordering, mutual exclusion and reentrancy for serial, concurrent and main queues, for
 * queues bound to one thread and for once tokens. Blocks write what they saw into the test's
 * locals, so a test has to wait for them before it reads the results or returns: by a closing sync
 * or barrier, by a join, or by waiting until all queues are idle. The tests run on the main
 * thread, so main-queue blocks run only while the test pumps the main loop. A worker that syncs to
 * main must therefore be awaited with runUntil before it is joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "foundation/DispatchQueue.h"
#include "foundation/RunLoop.h"
#include "foundation/Thread.h"
#include "foundation/testing/RunLoopTesting.h"

namespace fnd {
namespace {

using fnd::testing::runUntil;
using fnd::testing::waitUntilIdle;

TEST(DispatchQueueTest, SerialQueueRunsBlocksInOrderOneAtATime) {
    auto queue = DispatchQueue::serial("test.serial");
    std::vector<int> order;  // written only by the queue's blocks
    std::atomic<int> running{0}, maxRunning{0};
    for (int i = 0; i < 200; ++i) {
        queue->async([&, i] {
            int now = ++running;
            maxRunning = std::max(maxRunning.load(), now);
            order.push_back(i);
            --running;
        });
    }
    // The empty block goes behind the 200 others, so once it returns they have all finished and
    // order can be read without a lock.
    queue->sync([] {});
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
    EXPECT_EQ(maxRunning.load(), 1);
}

TEST(DispatchQueueTest, SyncOnTheQueueAlreadyRunningRunsInlineInsteadOfDeadlocking) {
    auto a = DispatchQueue::serial("test.a");
    auto b = DispatchQueue::serial("test.b");
    std::vector<std::string> steps;
    a->sync([&] {
        steps.push_back("a");
        // Waiting here would mean waiting for the block that makes the call, so the inner block
        // has to run inline.
        a->sync([&] { steps.push_back("a-in-a"); });
        b->sync([&] {
            steps.push_back("b");
            // The innermost queue is now b, but a is still held further down the same call stack.
            // The check for a queue already running must therefore look through the whole chain of
            // nested syncs, not just at the current queue.
            a->sync([&] { steps.push_back("a-in-b-in-a"); });
        });
    });
    EXPECT_EQ(steps, (std::vector<std::string>{"a", "a-in-a", "b", "a-in-b-in-a"}));
}

TEST(DispatchQueueTest, SyncWaitsForEarlierBlocksOfASerialQueue) {
    auto queue = DispatchQueue::serial("test.sync");
    std::atomic<bool> release{false};
    std::vector<int> order;
    queue->async([&] {
        while (!release) std::this_thread::yield();
        order.push_back(1);
    });
    // The test thread is about to block in sync, so another thread has to let the first block go.
    std::thread releaser([&] { release = true; });
    queue->sync([&] { order.push_back(2); });
    releaser.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(DispatchQueueTest, ConcurrentQueueRunsBlocksTogetherAndBarriersAlone) {
    auto queue = DispatchQueue::concurrent("test.concurrent");
    std::mutex m;
    std::vector<std::string> events;
    auto log = [&](std::string e) {
        std::lock_guard lock(m);
        events.push_back(std::move(e));
    };
    // Two readers that each wait until both are running: passes only if they overlap.
    std::atomic<int> started{0};
    auto reader = [&](std::string name) {
        // The returned block runs after this call has ended, so it needs its own copy of name. The
        // other captures refer to locals of the test.
        return [&, name] {
            ++started;
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // only a failure waits it out
            while (started < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
            log(name + (started >= 2 ? " overlapped" : " alone"));
        };
    };
    queue->async(reader("r1"));
    queue->async(reader("r2"));
    std::atomic<int> duringBarrier{0};
    // The barrier waits for both readers queued before it and holds back the block queued after
    // it, which fixes the last two events.
    queue->barrierAsync([&] { log("barrier"); });
    queue->async([&] { log("after"); });
    // This barrier is last and blocks the caller, so everything before it is finished and events
    // can be read without the mutex.
    queue->barrierSync([&] { duringBarrier = 1; });
    ASSERT_EQ(events.size(), 4u);
    // Either reader may log first, so the two-character name is cut off and only the rest is
    // compared.
    EXPECT_EQ(events[0].substr(2), " overlapped");
    EXPECT_EQ(events[1].substr(2), " overlapped");
    EXPECT_EQ(events[2], "barrier");
    EXPECT_EQ(events[3], "after");
    EXPECT_EQ(duringBarrier.load(), 1);
}

TEST(DispatchQueueTest, CurrentIsTheQueueOrRunLoopIAmCalledFrom) {
    // No queue block is running here, so the main thread itself decides the answer.
    EXPECT_EQ(DispatchQueue::current(), DispatchQueue::main());

    auto queue = DispatchQueue::serial("test.current");
    std::shared_ptr<Executor> inQueue;
    queue->sync([&] { inQueue = DispatchQueue::current(); });
    EXPECT_EQ(inQueue, queue);
    std::shared_ptr<Executor> inAsync;
    queue->async([&] { inAsync = DispatchQueue::current(); });
    queue->sync([] {});
    EXPECT_EQ(inAsync, queue);

    std::shared_ptr<Executor> onPlainThread;
    // A plain thread that has no run loop falls back to the default global queue.
    std::thread([&] { onPlainThread = DispatchQueue::current(); }).join();
    EXPECT_EQ(onPlainThread, DispatchQueue::global());

    std::shared_ptr<Executor> onLoopThread;
    std::shared_ptr<RunLoop> loop;
    std::thread([&] {
        // Asking for the current run loop gives this thread one, and the next line then reports
        // that loop. Without this call first, the answer would be the global queue, as for the
        // plain thread above.
        loop = RunLoop::current();
        onLoopThread = DispatchQueue::current();
    }).join();
    EXPECT_EQ(onLoopThread, loop);
}

TEST(DispatchQueueTest, MainQueueBlocksRunOnTheMainThread) {
    std::atomic<bool> asyncOnMain{false}, syncOnMain{false};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        DispatchQueue::main()->async([&] { asyncOnMain = Thread::isMainThread(); });
        // This blocks the worker until the main thread runs the block. The async block was queued
        // earlier, so it has run too by the time done is set.
        DispatchQueue::main()->sync([&] { syncOnMain = Thread::isMainThread(); });
        done = true;
    });
    // Joining first would deadlock: main would wait for the worker while the worker waits for
    // main.
    ASSERT_TRUE(runUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(asyncOnMain);
    EXPECT_TRUE(syncOnMain);

    bool ranInline = false;
    DispatchQueue::main()->sync([&] { ranInline = true; });  // on main: inline
    EXPECT_TRUE(ranInline);
}

TEST(DispatchQueueTest, AsyncNeverRunsInsideTheCall) {
    bool ran = false;
    DispatchQueue::main()->async([&] { ran = true; });
    EXPECT_FALSE(ran);
    // The result is the number of blocks run. It is exactly 1 only if nothing else was waiting on
    // the main queue.
    EXPECT_EQ(fnd::testing::drainMainQueue(), 1u);
    EXPECT_TRUE(ran);
}

TEST(DispatchQueueTest, ABlockThatThrowsDoesNotStopTheQueue) {
    auto queue = DispatchQueue::serial("test.throw");
    bool after = false;
    queue->async([] { throw std::runtime_error("boom"); });
    // The thrown value is not a std::exception, so a handler for that type alone would miss it.
    // The sync must also not pass it on to the caller, or this test would end here.
    queue->sync([] { throw 42; });
    queue->sync([&] { after = true; });
    EXPECT_TRUE(after);
}

TEST(DispatchQueueTest, WaitUntilIdleSeesChainedWork) {
    auto first = DispatchQueue::serial("test.idle1");
    auto second = DispatchQueue::concurrent("test.idle2");
    std::atomic<int> steps{0};
    first->async([&] {
        ++steps;
        second->async([&] {
            ++steps;
            DispatchQueue::main()->async([&] { ++steps; });
        });
    });
    // Each step queues the next one only when it runs, so a queue seen empty once proves nothing:
    // first may be done while second or main has just received work. The wait also has to run the
    // main queue itself, since it occupies the main thread.
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(steps.load(), 3);
}

TEST(DispatchQueueTest, OnceRunsOncePerTokenUnderRaces) {
    OnceToken token;
    std::atomic<int> runs{0};
    std::vector<std::thread> threads;
    // Eight threads race for one token, and just one of them may run its block.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { DispatchQueue::once(token, [&] { ++runs; }); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(runs.load(), 1);
}

TEST(DispatchQueueTest, OnceInsideOnceRunsBothWithoutDeadlock) {
    OnceToken outer, inner;
    std::vector<std::string> runs;
    DispatchQueue::once(outer, [&] {
        runs.push_back("outer");
        DispatchQueue::once(inner, [&] { runs.push_back("inner"); });
        // The outer token is still in progress on this very thread, so waiting for it would never
        // end. The call returns without running its block, and "outer again" is missing from the
        // result.
        DispatchQueue::once(outer, [&] { runs.push_back("outer again"); });
    });
    DispatchQueue::once(inner, [&] { runs.push_back("inner again"); });
    EXPECT_EQ(runs, (std::vector<std::string>{"outer", "inner"}));
}

// Blocks of a queue on its own thread, and of the serial queues that target
// it, all run on that one thread, each queue in its own order, one at a time.
TEST(DispatchQueueTest, QueueOnItsOwnThreadAndQueuesTargetingItRunOnThatThread) {
    auto owner = DispatchQueue::serialOnOwnThread("test.own");
    auto first = DispatchQueue::serial("test.own.first", owner);
    auto second = DispatchQueue::serial("test.own.second", owner);
    EXPECT_TRUE(first->isSerial());
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::vector<int> firstOrder, secondOrder;
    std::atomic<int> running{0}, maxRunning{0};
    auto block = [&](std::vector<int>& order, int i, const DispatchQueuePtr& queue) {
        // The number i is a parameter that is gone when the block runs, so it is copied. The
        // parameter order is a reference to one of the test's vectors, so capturing it by
        // reference reaches that vector and stays valid after this call.
        return [&, i, queue] {
            const int now = ++running;
            maxRunning = std::max(maxRunning.load(), now);
            // A block of a targeting queue counts as running on its own queue and on the owner at
            // the same time.
            EXPECT_TRUE(queue->isCurrent());
            EXPECT_TRUE(owner->isCurrent());
            {
                std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
                order.push_back(i);
            }
            --running;
        };
    };
    for (int i = 0; i < 100; ++i) {
        first->async(block(firstOrder, i, first));
        second->async(block(secondOrder, i, second));
        owner->async([&] {
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        });
    }
    ASSERT_TRUE(waitUntilIdle());
    EXPECT_EQ(threads.size(), 1u);
    // The one thread is not the test's own, so the wait did not run these blocks itself.
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
    EXPECT_EQ(maxRunning.load(), 1);
    ASSERT_EQ(firstOrder.size(), 100u);
    ASSERT_EQ(secondOrder.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(firstOrder[i], i);
        EXPECT_EQ(secondOrder[i], i);
    }
}

// sync on such a queue waits for the earlier blocks and runs on the caller,
// so a block of the owner may sync onto a queue that targets it.
TEST(DispatchQueueTest, SyncOnAQueueOnItsOwnThreadWaitsAndNeverDeadlocks) {
    auto owner = DispatchQueue::serialOnOwnThread("test.own.sync");
    auto inner = DispatchQueue::serial("test.own.inner", owner);
    std::atomic<bool> earlier{false};
    owner->async([&] { earlier = true; });
    bool sawEarlier = false;
    owner->sync([&] { sawEarlier = earlier; });
    EXPECT_TRUE(sawEarlier);
    std::atomic<bool> nested{false};
    // This block already occupies the owner's thread. If inner handed its block to that thread,
    // the sync would wait for itself.
    owner->async([&] { inner->sync([&] { nested = true; }); });
    ASSERT_TRUE(runUntil([&] { return nested.load(); }));
    // The flag is set while the owner's block is still on its way out, so the test waits for that
    // block to end before its locals go away.
    ASSERT_TRUE(waitUntilIdle());
}

TEST(DispatchQueueTest, LabelsAndKinds) {
    EXPECT_EQ(DispatchQueue::serial("com.tarvexlabs.tq.tqkbackground")->label(),
              "com.tarvexlabs.tq.tqkbackground");
    EXPECT_TRUE(DispatchQueue::main()->isMain());
    EXPECT_TRUE(DispatchQueue::main()->isSerial());
    EXPECT_FALSE(DispatchQueue::concurrent("c")->isSerial());
    // Asking twice for the same priority gives the same queue object, and no argument means
    // Default.
    EXPECT_EQ(DispatchQueue::global(), DispatchQueue::global(DispatchQueue::Priority::Default));
    EXPECT_NE(DispatchQueue::global(DispatchQueue::Priority::High),
              DispatchQueue::global(DispatchQueue::Priority::Background));
}

}  // namespace
}  // namespace fnd

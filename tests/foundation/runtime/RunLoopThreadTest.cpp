/*
 * Checks run loops, the threads that own them, the timers attached to them and the manual clock
 * that decides when timers fire and sleepers wake. Work posted to a loop runs only on that loop's
 * thread: the main loop moves while the test pumps it, and other loops run on threads made by a
 * helper. Results from another thread are therefore awaited with runUntil or a join before they
 * are read. The main loop, the current clock and the main thread's values are shared by the whole
 * process, so the tests clean up what they leave there.
 */
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/ManualClock.h"
#include "foundation/RunLoop.h"
#include "foundation/Thread.h"
#include "foundation/Timer.h"
#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "support/SpinWait.h"

namespace fnd {
namespace {

using fnd::testing::runUntil;
using fnd::testing::ScopedManualClock;

// A thread that runs its run loop until stopped, as the sync threads do.
std::shared_ptr<Thread> startLoopThread(const std::string& name) {
    // A stop makes run return, so the thread enters it again until the thread is cancelled.
    auto thread = Thread::create(name, [] {
        while (!Thread::current()->isCancelled()) RunLoop::current()->run();
    });
    thread->start();
    // The loop is null until the new thread first asks for it, so the helper waits and callers can
    // use runLoop straight away. This is an EXPECT because an ASSERT cannot be used in a function
    // that returns a value.
    EXPECT_TRUE(runUntil([&] { return thread->runLoop() != nullptr; }));
    return thread;
}

TEST(RunLoopTest, PerformRunsBlocksOnTheLoopsThreadInOrder) {
    auto thread = startLoopThread("Zelmore");
    auto loop = thread->runLoop();
    std::mutex m;
    std::vector<int> order;
    std::vector<pid_t> threads;
    for (int i = 0; i < 20; ++i) {
        loop->perform([&, i] {
            // The test thread reads the size while the loop's thread is still appending, so both
            // sides take the lock.
            std::lock_guard lock(m);
            order.push_back(i);
            threads.push_back(Thread::currentThreadId());
        });
    }
    ASSERT_TRUE(runUntil([&] {
        std::lock_guard lock(m);
        return order.size() == 20;
    }));
    for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
    for (pid_t t : threads) EXPECT_EQ(t, thread->threadId());
    thread->stopAndJoinForTesting();
    EXPECT_FALSE(thread->isExecuting());
    EXPECT_TRUE(thread->isFinished());
}

// A loop ends with its thread: a block still queued then can never run, so it
// is dropped with its captures, and so is one posted later. Kept, a block that
// captures an owner of the loop would keep both alive for ever.
TEST(RunLoopTest, AnEndedThreadsLoopDropsItsQueuedBlocksAndRefusesNewOnes) {
    // Stands for an object that holds a loop. Captured by a block queued on that loop, it closes a
    // cycle of loop, block, owner and loop.
    struct LoopOwner {
        std::shared_ptr<RunLoop> loop;
    };
    auto thread = Thread::create("Ending", [] { RunLoop::current()->run(); });
    thread->start();
    // The busy block is released and the thread ended on every way out, a
    // failed ASSERT's too; the block holds its flags, not the test's stack.
    auto busy = std::make_shared<std::atomic<bool>>(false);
    auto release = std::make_shared<std::atomic<bool>>(false);
    // The flag must be set before the join, since the thread may still be spinning in the busy
    // block and would never end. On the normal way out the test has already done both, so this
    // stops the thread a second time.
    const tqtest::ScopeGuard ended([&] {
        *release = true;
        thread->stopAndJoinForTesting();
    });
    ASSERT_TRUE(runUntil([&] { return thread->runLoop() != nullptr; }));
    auto loop = thread->runLoop();

    // The thread is busy while a stop and then a block arrive: run() returns
    // after the busy block, leaving the other queued.
    auto queuedRan = std::make_shared<std::atomic<bool>>(false);
    loop->perform([busy, release] {
        *busy = true;
        tqtest::spinUntil([&] { return release->load(); });
    });
    ASSERT_TRUE(runUntil([&] { return busy->load(); }));
    loop->stop();
    auto queued = std::make_shared<LoopOwner>(LoopOwner{loop});
    std::weak_ptr<LoopOwner> queuedWeak = queued;
    loop->perform([queuedRan, queued] { *queuedRan = true; });
    // The queued block now has the only strong reference. If the test kept its own, the weak
    // pointer could not show whether the loop dropped the block.
    queued.reset();
    // The busy block has already left the queue, so only the waiting one is counted.
    EXPECT_EQ(loop->pendingCount(), 1u);
    *release = true;
    // After the join the loop can no longer change, so the checks below see its final state.
    thread->stopAndJoinForTesting();

    EXPECT_TRUE(loop->hasEnded());
    EXPECT_FALSE(*queuedRan);
    EXPECT_EQ(loop->pendingCount(), 0u);
    EXPECT_TRUE(queuedWeak.expired());

    auto late = std::make_shared<LoopOwner>(LoopOwner{loop});
    std::weak_ptr<LoopOwner> lateWeak = late;
    // The loop has ended, so the block is destroyed instead of queued, and its copy of late goes
    // with it.
    loop->perform([late] {});
    late.reset();
    EXPECT_TRUE(lateWeak.expired());
    EXPECT_EQ(loop->pendingCount(), 0u);
    EXPECT_FALSE(loop->isCurrent());
    EXPECT_FALSE(RunLoop::main()->hasEnded());
}

TEST(RunLoopTest, StopBeforeRunMakesRunReturnAtOnce) {
    std::atomic<bool> returned{false};
    std::thread t([&] {
        auto loop = RunLoop::current();
        // A stop given before run has to be remembered. If it were lost, run would wait for work
        // that never comes and the join would hang.
        loop->stop();
        loop->run();
        returned = true;
    });
    t.join();
    EXPECT_TRUE(returned);
}

TEST(RunLoopTest, RunUntilRunsBlocksAndGivesUpAtTheTimeout) {
    auto loop = RunLoop::main();
    int ran = 0;
    loop->perform([&] { ++ran; });
    loop->perform([&] { ++ran; });
    // The blocks run on this thread inside the call, so ran can be a plain int.
    EXPECT_TRUE(loop->runUntil([&] { return ran == 2; }, 5));
    // The timeout is what is under test here, so a short real wait is expected.
    EXPECT_FALSE(loop->runUntil([] { return false; }, 0.02));
}

TEST(RunLoopTest, BlockingCallsOffTheLoopsThreadDoNothing) {
    auto loop = RunLoop::main();
    bool ran = false;
    loop->perform([&] { ran = true; });
    // Starting from 99 and true makes sure the 0 and false checked below really came from the
    // calls.
    std::size_t pendingRan = 99;
    bool until = true;
    std::thread([&] {
        pendingRan = loop->runPending();
        // The condition holds at once, yet the result is false: off the loop's own thread the call
        // refuses whatever the condition says.
        until = loop->runUntil([] { return true; }, 1);
        loop->run();  // returns at once off its thread
    }).join();
    EXPECT_EQ(pendingRan, 0u);
    EXPECT_FALSE(until);
    EXPECT_FALSE(ran);
    // The block was still queued after all three calls and runs only now, on the loop's own
    // thread.
    EXPECT_EQ(loop->runPending(), 1u);
    EXPECT_TRUE(ran);
}

TEST(RunLoopTest, RunPendingLeavesBlocksQueuedMeanwhileForLater) {
    auto loop = RunLoop::main();
    std::vector<int> order;
    loop->perform([&] {
        order.push_back(1);
        loop->perform([&] { order.push_back(2); });
    });
    // Only what was queued when the call began is run. The block added meanwhile waits for the
    // next call, so a block that keeps queuing itself cannot hold this one up for ever.
    EXPECT_EQ(loop->runPending(), 1u);
    EXPECT_EQ(order, std::vector<int>{1});
    EXPECT_EQ(fnd::testing::drainMainQueue(), 1u);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(TimerTest, TimerOnAnotherThreadsLoopFiresThereWhenTheClockAdvances) {
    ScopedManualClock clock;
    auto thread = startLoopThread("ZelmoreSyncSocket");
    std::atomic<int> fired{0};
    std::atomic<pid_t> firedOn{0};
    auto timer = Timer::create(60, true, [&](Timer&) {
        // The thread id is stored before the count goes up, so it can be read once the count has
        // reached 3.
        firedOn = Thread::currentThreadId();
        ++fired;
    });
    timer->schedule(thread->runLoop(), RunLoop::Mode::Common);
    EXPECT_EQ(timer->mode(), RunLoop::Mode::Common);
    // One second short of the first firing, so the timer is still waiting in the clock.
    clock->advance(59);
    EXPECT_EQ(clock->pendingSchedules(), 1u);
    clock->advance(121);  // t = 180: three heartbeats
    ASSERT_TRUE(runUntil([&] { return fired == 3; }));
    EXPECT_EQ(firedOn.load(), thread->threadId());
    // The last firing was at 180 seconds, which puts the next one at 240.
    EXPECT_EQ(timer->fireDate(), clock->now().byAdding(60));
    timer->invalidate();
    thread->stopAndJoinForTesting();
}

TEST(TimerTest, InvalidateIsIdempotentAndReleasesTheHandlersCaptures) {
    ScopedManualClock clock;
    auto target = std::make_shared<int>(7);
    std::weak_ptr<int> weakTarget = target;
    int fired = 0;
    auto timer = Timer::scheduled(1, true, [target, &fired](Timer&) { fired += *target; });
    target.reset();
    EXPECT_FALSE(weakTarget.expired());  // the scheduled timer keeps it
    clock->advance(1);
    EXPECT_EQ(fired, 7);
    // Invalidating frees the handler together with its copy of target, even though the timer
    // object itself is still held here. The second call finds nothing left to do.
    timer->invalidate();
    timer->invalidate();
    EXPECT_TRUE(weakTarget.expired());
    EXPECT_FALSE(timer->isValid());
    EXPECT_EQ(timer->fireDate(), Date::distantPast());
    clock->advance(5);
    EXPECT_EQ(fired, 7);
    EXPECT_EQ(clock->pendingSchedules(), 0u);
}

TEST(TimerTest, ScheduledTimerStaysAliveWithoutOwnersUntilItFires) {
    ScopedManualClock clock;
    int fired = 0;
    Value seen;
    // The returned pointer is thrown away, so the pending schedule alone must keep the timer alive
    // until it fires.
    Timer::scheduled(
        2, false,
        [&](Timer& t) {
            ++fired;
            seen = t.userInfo();
        },
        Value("payload"));
    clock->advance(2);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(seen, Value("payload"));
    EXPECT_EQ(clock->pendingSchedules(), 0u);
}

TEST(TimerTest, RemovingTheClockReleasesTimersLeftRunning) {
    std::weak_ptr<Timer> weak;
    {
        ScopedManualClock clock;
        // The weak pointer adds no owner, so the timer lives through the clock's schedule and goes
        // when the scoped clock ends.
        weak = Timer::scheduled(1, true, [](Timer&) {});
        EXPECT_FALSE(weak.expired());
    }
    EXPECT_TRUE(weak.expired());
}

TEST(TimerTest, ZeroIntervalRepeatingTimerDoesNotFireForever) {
    ScopedManualClock clock;
    int fired = 0;
    auto timer = Timer::scheduled(0, true, [&](Timer&) { ++fired; });
    // At 0.0001 seconds apart, 0.00105 seconds hold ten firings and half a step, and the half
    // keeps rounding from changing the count. With no lower limit the next deadline would never
    // pass the current time and this call would not end.
    clock->advance(0.00105);
    EXPECT_EQ(fired, 10);  // clamped to 0.1 ms
    timer->invalidate();
}

TEST(TimerTest, SystemClockTimerFiresInRealTime) {
    int fired = 0;
    auto timer = Timer::scheduled(0.001, false, [&](Timer&) { ++fired; });
    EXPECT_TRUE(runUntil([&] { return fired == 1; }));
    EXPECT_FALSE(timer->isValid());
}

TEST(ManualClockTest, AdvanceMovesNowAndMonotonicTogether) {
    ManualClock clock(Date(500.0));
    clock.advance(2.5);
    clock.advance(-10);  // ignored
    // The date started at 500 and the monotonic time at 0, and both moved by the same 2.5 seconds.
    EXPECT_EQ(clock.now(), Date(502.5));
    EXPECT_DOUBLE_EQ(clock.monotonic(), 2.5);
}

TEST(ManualClockTest, SleepOnTheTestThreadAdvancesTheClockAndFiresWhatFallsDue) {
    ScopedManualClock clock(Date(0.0));
    std::vector<double> firedAt;
    auto timer = Timer::scheduled(1, true, [&](Timer&) { firedAt.push_back(Clock::current().monotonic()); });
    // In the clock's default mode a sleep on this thread moves time forward instead of blocking.
    // The timer fires on the way, at 1, 2 and 3 seconds.
    Clock::current().sleepFor(3);
    EXPECT_EQ(firedAt, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(clock->now(), Date(3.0));
    timer->invalidate();
}

TEST(ManualClockTest, WaitingSleeperWakesOnlyOnceTheClockPassesItsDeadline) {
    ScopedManualClock clock(Date(0.0));
    clock->setSleepMode(ManualClock::SleepMode::Wait);
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        Clock::current().sleepFor(1);
        woke = true;
    });
    // The sleeper must have taken its deadline before the clock moves. If the clock advanced
    // first, the deadline would lie one second after the new time and the two half steps would not
    // reach it.
    ASSERT_TRUE(runUntil([&] { return clock->sleepingCount() == 1; }));
    clock->advance(0.5);
    EXPECT_EQ(clock->sleepingCount(), 1u);
    clock->advance(0.5);
    EXPECT_TRUE(runUntil([&] { return woke.load(); }));
    sleeper.join();
}

TEST(ManualClockTest, ReplacingTheClockWakesItsWaitingSleepers) {
    auto clock = std::make_shared<ManualClock>();
    clock->setSleepMode(ManualClock::SleepMode::Wait);
    Clock::setCurrent(clock);
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        Clock::current().sleepFor(3600);
        woke = true;
    });
    ASSERT_TRUE(runUntil([&] { return clock->sleepingCount() == 1; }));
    clock.reset();  // the sleeper's thread still holds it
    // Nobody can advance a clock that has been replaced, so unless this wakes its sleepers the
    // thread would never return from its hour of sleep and the join would hang.
    Clock::setCurrent(nullptr);
    EXPECT_TRUE(runUntil([&] { return woke.load(); }));
    sleeper.join();
}

TEST(ThreadTest, NamesIdsAndPerThreadValues) {
    Thread::current()->threadDictionary()["key"] = Value("main value");
    std::atomic<pid_t> idInside{0};
    std::atomic<bool> mainInside{true}, sameObject{false}, dictionaryFresh{false};
    std::string nameInside;
    auto thread = Thread::create("ZelmoreGetItems", [&] {
        // The kernel is asked directly, so the id that Thread reports is compared with an
        // independent value.
        idInside = static_cast<pid_t>(syscall(SYS_gettid));
        mainInside = Thread::isMainThread();
        nameInside = Thread::current()->name();
        sameObject = true;
        dictionaryFresh = Thread::current()->threadDictionary().count("key") == 0;
        Thread::current()->threadDictionary()["key"] = Value("thread value");
    });
    EXPECT_FALSE(thread->isExecuting());
    // The id is 0 until the thread has been started.
    EXPECT_EQ(thread->threadId(), 0);
    thread->start();
    // The stop follows the start at once, yet the body still has to run in full for the checks
    // below. The join also makes it possible to read nameInside, a plain string, without a lock.
    thread->stopAndJoinForTesting();
    EXPECT_EQ(nameInside, "ZelmoreGetItems");
    EXPECT_EQ(thread->threadId(), idInside.load());
    EXPECT_FALSE(mainInside);
    EXPECT_TRUE(dictionaryFresh);
    EXPECT_TRUE(Thread::isMainThread());
    EXPECT_EQ(Thread::current()->name(), "main");
    // The other thread stored its own value under the same key, and this one is unchanged.
    EXPECT_EQ(Thread::current()->threadDictionary()["key"], Value("main value"));
    // The main thread outlives this test, so its entry is taken out by hand.
    Thread::current()->threadDictionary().erase("key");
}

TEST(ThreadTest, StopThreadsForTestingStopsEveryLoopThread) {
    auto a = startLoopThread("Zelmore");
    auto b = startLoopThread("ZelmoreTransaction");
    // The threads are not passed in, so they must be tracked centrally. Stopping their loops would
    // not be enough, because each body enters run again until its thread is cancelled.
    Thread::stopThreadsForTesting();
    EXPECT_TRUE(a->isFinished());
    EXPECT_TRUE(b->isFinished());
    EXPECT_TRUE(a->isCancelled());
}

}  // namespace
}  // namespace fnd

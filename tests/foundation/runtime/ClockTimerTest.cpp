/*
 * Drives timers, delayed queue blocks and the limits on delays from a manual clock, so firing
 * times are exact and do not depend on real time. The fixture installs the clock as the
 * process-wide current one; advancing it then fires what falls due on the way. Main-queue work
 * runs on the test thread, while a block for a background queue is only handed over when due, so
 * that test has to wait for it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/DispatchQueue.h"
#include "foundation/ManualClock.h"
#include "foundation/RunLoop.h"
#include "foundation/Timer.h"

namespace fnd {
namespace {

class ClockTimerTest : public ::testing::Test {
  protected:
    void SetUp() override { Clock::setCurrent(clock); }
    void TearDown() override {
        Clock::setCurrent(nullptr);
        // The main loop outlives each test, so blocks still queued are run off here instead of in
        // the middle of the next test.
        RunLoop::main()->runPending();
    }
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Date(1000.0));
};

TEST_F(ClockTimerTest, RepeatingTimerFiresEachIntervalWithTheSameTimerUntilItInvalidatesItself) {
    std::vector<Timer*> fired;
    std::vector<double> times;
    auto timer = Timer::scheduled(5, true, [&](Timer& t) {
        fired.push_back(&t);
        times.push_back(Clock::current().now().timeIntervalSince1970());
        if (fired.size() == 3) t.invalidate();
    });
    // One advance covers three deadlines. The clock stops at each on the way, so the handler reads
    // 1005, 1010 and 1015 and not 1015 three times.
    clock->advance(15);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(times, (std::vector<double>{1005, 1010, 1015}));
    for (auto* t : fired) EXPECT_EQ(t, timer.get());
    EXPECT_FALSE(timer->isValid());
    clock->advance(20);
    EXPECT_EQ(fired.size(), 3u);
}

TEST_F(ClockTimerTest, OneShotTimerFiresOnceAndThenIsInvalid) {
    int count = 0;
    auto timer = Timer::scheduled(2, false, [&](Timer&) { ++count; });
    EXPECT_EQ(timer->fireDate(), Date(1002.0));
    // The clock started at 1000, so this leaves it just short of the deadline at 1002. The next
    // step lands on the deadline, which already counts as due.
    clock->advance(1.999);
    EXPECT_EQ(count, 0);
    clock->advance(0.001);
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(timer->isValid());
    clock->advance(10);
    EXPECT_EQ(count, 1);
}

TEST_F(ClockTimerTest, TimersAndAfterBlocksFireInTimeOrder) {
    std::vector<std::string> order;
    auto a = Timer::scheduled(3, false, [&](Timer&) { order.push_back("timer3"); });
    DispatchQueue::main()->after(1, [&] { order.push_back("after1"); });
    auto b = Timer::scheduled(2, true, [&](Timer&) { order.push_back("repeat2"); });
    DispatchQueue::main()->after(3, [&] { order.push_back("after3"); });
    clock->advance(4);
    // The repeating timer fires at 2 and 4 seconds. At 3 seconds two entries are due together, and
    // the one scheduled first goes first.
    EXPECT_EQ(order, (std::vector<std::string>{"after1", "repeat2", "timer3", "after3", "repeat2"}));
    b->invalidate();
}

TEST_F(ClockTimerTest, NaNAndInfiniteDelaysGiveDeadlinesInRange) {
    constexpr double kHundredYears = 100 * 365.25 * 86400;
    const double nan = std::nan("");
    std::vector<std::string> order;
    DispatchQueue::main()->after(nan, [&] { order.push_back("after NaN"); });
    DispatchQueue::main()->after(HUGE_VAL, [&] { order.push_back("after infinity"); });
    auto once = Timer::scheduled(nan, false, [&](Timer&) { order.push_back("timer NaN"); });
    auto repeating = Timer::scheduled(HUGE_VAL, true, [&](Timer&) { order.push_back("timer infinity"); });
    EXPECT_EQ(once->interval(), 0);
    // An infinite delay is cut to 100 years, 3155760000 seconds, which keeps the date arithmetic
    // finite.
    EXPECT_EQ(repeating->interval(), kHundredYears);
    EXPECT_EQ(clock->schedule(nan, nan, nullptr, [] {}) != 0, true);  // a NaN deadline is due now
    clock->advance(1);
    RunLoop::main()->runPending();
    // A NaN delay counts as 0, so both NaN entries are due by now, in the order they were
    // scheduled.
    EXPECT_EQ(order, (std::vector<std::string>{"after NaN", "timer NaN"}));
    // This goes one second past the capped deadline. The repeating timer's second firing is
    // another century away, so its name appears once.
    clock->advance(kHundredYears);
    RunLoop::main()->runPending();
    EXPECT_EQ(order, (std::vector<std::string>{"after NaN", "timer NaN", "after infinity", "timer infinity"}));
    repeating->invalidate();
    EXPECT_EQ(Clock::boundedDelay(-1), 0);
    EXPECT_EQ(Clock::boundedDelay(2.5), 2.5);
}

TEST_F(ClockTimerTest, AfterOnABackgroundQueueRunsThere) {
    auto queue = DispatchQueue::serial("test.after");
    std::atomic<bool> ran{false};
    std::shared_ptr<Executor> seen;
    queue->after(0.5, [&] {
        seen = DispatchQueue::current();
        ran = true;
    });
    clock->advance(0.4);
    EXPECT_EQ(clock->pendingSchedules(), 1u);  // not yet handed to the queue
    clock->advance(0.1);
    // Advancing only hands the block to the queue, whose own thread may run it later. The block
    // sets seen before ran, so seen can be read once ran is true.
    ASSERT_TRUE(RunLoop::main()->runUntil([&] { return ran.load(); }, 5));
    EXPECT_EQ(seen, queue);
}

}  // namespace
}  // namespace fnd

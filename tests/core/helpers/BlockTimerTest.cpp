/*
 * Drives block-based timers on a manual clock that starts at 1000 s, so they fire only when a test
 * advances time, and checks how often they fire and when they turn invalid. The blocks record into
 * local variables by reference, so the tests read results right after each advance. A separate
 * test, without the fixture, registers three observers on the process-wide notification center and
 * checks bulk removal by token.
 */
#include "core/BlockTimer.h"

#include <vector>

#include <gtest/gtest.h>

#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/testing/ScopedManualClock.h"

namespace tq {
namespace {

class BlockTimerTest : public ::testing::Test {
protected:
    // Runs before the clock member is destroyed, so leftover main-loop work still sees the manual
    // clock.
    void TearDown() override { fnd::RunLoop::main()->runPending(); }
    fnd::testing::ScopedManualClock clock{fnd::Date(1000.0)};
};

TEST_F(BlockTimerTest, RepeatingBlockGetsTheSameTimerUntilItInvalidates) {
    std::vector<fnd::Timer*> fired;
    std::vector<double> times;
    auto timer = BlockTimer::scheduledTimerWithTimeInterval(5, true, [&](fnd::Timer& t) {
        fired.push_back(&t);
        times.push_back(fnd::Clock::current().now().timeIntervalSince1970());
        if (fired.size() == 3) t.invalidate();
    });
    ASSERT_TRUE(timer);
    EXPECT_TRUE(timer->userInfo()["block"].isObject());
    clock->advance(15);
    EXPECT_EQ(times, (std::vector<double>{1005, 1010, 1015}));
    for (auto* t : fired) EXPECT_EQ(t, timer.get());
    EXPECT_FALSE(timer->isValid());
    // Thirty seconds would hold six more 5 s firings; the count stays at 3 because the block
    // invalidated the timer.
    clock->advance(30);
    EXPECT_EQ(fired.size(), 3u);
}

TEST_F(BlockTimerTest, OneShotRunsOnceThenIsInvalid) {
    int runs = 0;
    auto timer = BlockTimer::scheduledTimerWithTimeInterval(2, false, [&](fnd::Timer&) { ++runs; });
    clock->advance(1.5);
    EXPECT_EQ(runs, 0);
    // 1.5 + 0.5 lands exactly on the 2 s due time, which already counts as due.
    clock->advance(0.5);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(timer->isValid());
    clock->advance(10);
    EXPECT_EQ(runs, 1);
}

TEST_F(BlockTimerTest, HandleTimeoutWithoutABlockDoesNothing) {
    auto plain = fnd::Timer::create(1, false, [](fnd::Timer&) {});
    BlockTimer::handleTimeout(*plain);  // no "block" in its user info
    // A null block must not stop the timer from firing and ending as a normal one-shot does.
    auto empty = BlockTimer::scheduledTimerWithTimeInterval(1, false, nullptr);
    clock->advance(1);
    EXPECT_FALSE(empty->isValid());
}

TEST(RemoveObservers, RemovesExactlyTheGivenTokens) {
    fnd::NotificationCenter& center = fnd::NotificationCenter::defaultCenter();
    std::vector<int> got;
    auto a = center.addObserver("BlockTimerTest.note", {}, nullptr, [&](const fnd::Notification&) { got.push_back(1); });
    auto b = center.addObserver("BlockTimerTest.note", {}, nullptr, [&](const fnd::Notification&) { got.push_back(2); });
    auto c = center.addObserver("BlockTimerTest.note", {}, nullptr, [&](const fnd::Notification&) { got.push_back(3); });
    center.removeObservers({});
    center.post("BlockTimerTest.note");
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3}));
    got.clear();
    center.removeObservers({a, b});
    center.post("BlockTimerTest.note");
    EXPECT_EQ(got, std::vector<int>{3});
    // The center outlives this test, and the remaining block refers to the local vector.
    center.removeObserver(c);
}

}  // namespace
}  // namespace tq

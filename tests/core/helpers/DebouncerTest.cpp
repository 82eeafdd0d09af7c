/*
 * Exercises the two modes of one call limiter on a manual clock: debounce, which waits for calls
 * to stop, and throttle, which fires first and then ignores calls for a while. The fixture turns
 * absolute test times into clock steps, and its callback stores the elapsed time with the argument
 * text, so each test compares a timeline. A last test checks the console line of a breakpoint
 * helper.
 */
#include "core/Debouncer.h"

#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/RunLoop.h"
#include "foundation/testing/ConsoleCapture.h"
#include "foundation/testing/ScopedManualClock.h"

namespace tq {
namespace {

class DebouncerTest : public ::testing::Test {
protected:
    void TearDown() override { fnd::RunLoop::main()->runPending(); }
    // Advances the clock to an absolute time in seconds from the start.
    void at(double seconds) { clock->advance(seconds - elapsed()); }
    double elapsed() { return clock->now().timeIntervalSince(start); }
    Debouncer::Callback recorder() {
        return [this](const fnd::Value& caller) { fired.emplace_back(elapsed(), caller.stringValue()); };
    }

    // Must stay declared before the clock, whose initializer reads it.
    const fnd::Date start{1000.0};
    fnd::testing::ScopedManualClock clock{start};
    std::vector<std::pair<double, std::string>> fired;
};

using Fired = std::vector<std::pair<double, std::string>>;

TEST_F(DebouncerTest, DebounceFiresOnceAfterTheCallsStopWithTheLastArgument) {
    auto debouncer = Debouncer::debouncer(0.5, recorder());
    debouncer->call("first");
    at(0.4);
    debouncer->call("second");
    // Each call restarts the 0.5 s delay, so the last one at 0.8 is due at 1.3; the checks at 1.29
    // and 1.31 bracket that moment.
    at(0.8);
    debouncer->call("third");
    at(1.29);
    EXPECT_TRUE(fired.empty());
    at(1.31);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_NEAR(fired[0].first, 1.3, 0.011);
    EXPECT_EQ(fired[0].second, "third");
    EXPECT_FALSE(debouncer->isThrottleMode());
    at(5);
    EXPECT_EQ(fired.size(), 1u);
}

TEST_F(DebouncerTest, ThrottleFiresAtOnceAndDropsCallsDuringItsDelay) {
    auto throttle = Debouncer::throttle(2, recorder());
    throttle->call("a");
    at(1);
    throttle->call("b");
    at(1.9);
    throttle->call("c");
    at(2.4);
    EXPECT_EQ(fired, (Fired{{0, "a"}}));
    // The delay runs from the accepted call at 0 to 2. Had the dropped call at 1.9 restarted it,
    // it would last until 3.9 and "d" would be lost.
    at(2.5);
    throttle->call("d");
    EXPECT_EQ(fired, (Fired{{0, "a"}, {2.5, "d"}}));
}

TEST_F(DebouncerTest, InvalidateStopsEveryCallbackAndReleasesTheTimer) {
    auto debouncer = Debouncer::debouncer(0.5, recorder());
    std::weak_ptr<Debouncer> watch = debouncer;
    debouncer->call("x");
    debouncer->invalidate();
    debouncer->call("y");
    at(1);
    EXPECT_TRUE(fired.empty());
    // A pending timer keeps the debouncer alive until it fires.
    debouncer->call("z");
    // Only the pending timer now holds the object. Invalidation is lasting, so that timer releases
    // it without delivering "z".
    debouncer.reset();
    EXPECT_FALSE(watch.expired());
    at(2);
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(fired.empty());
}

TEST(Breakpoint, WritesTheFixedLine) {
    fnd::testing::ConsoleCapture console;
    Breakpoint({1, "two"});
    Breakpoint({});
    EXPECT_EQ(console.lines(fnd::Console::Channel::StandardOutput),
              (std::vector<std::string>{"Breakpoint hit!", "Breakpoint hit!"}));
}

}  // namespace
}  // namespace tq

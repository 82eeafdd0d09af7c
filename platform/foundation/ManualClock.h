#pragma once
// A clock that moves only when told to. advance() hands every timer and
// `after` block that falls due to its run loop or queue, in time order; one
// whose executor is the calling thread's own (its run loop, or the main queue
// on the main thread) runs inside advance(), so a test sees it at once.
// Blocks for other threads are posted; drain or wait for them as usual.
#include <condition_variable>
#include <mutex>
#include <optional>

#include "foundation/Clock.h"
#include "foundation/ClockSchedule.h"

namespace fnd {

class ManualClock : public Clock {
  public:
    // What sleepFor does. Advance (the default): the sleeper moves the clock
    // itself, so code that sleeps on the test's own thread returns at once.
    // Wait: the sleeper blocks until another thread advances past its deadline,
    // or until another clock replaces this one (so a finished test cannot
    // leave a thread asleep for ever).
    enum class SleepMode { Advance, Wait };

    explicit ManualClock(Date start = Date(1'600'000'000.0));

    Date now() const override;
    double monotonic() const override;
    void sleepFor(double seconds) override;

    ScheduleId schedule(double deadline, double repeatInterval, std::shared_ptr<Executor> executor,
                        std::function<void()> block) override;
    void cancel(ScheduleId id) override;

    // Moves time forward by `seconds` (negative is ignored), firing what falls
    // due on the way with the clock set to each one's own deadline. A fired
    // block may advance again; it then fires what falls due in its own span.
    void advance(double seconds);
    // Sets the wall clock (now()) forward or, with a negative value, back by
    // `seconds`, as a user or a time server does: monotonic() and every
    // schedule stay where they are.
    void jumpWallClock(double seconds);
    void setSleepMode(SleepMode mode);
    std::size_t pendingSchedules() const { return schedule_.size(); }
    // The earliest pending deadline (on the monotonic() scale), so a test can
    // move the clock to the timer it waits for instead of stepping blindly.
    std::optional<double> nextDeadline() const { return schedule_.nextDeadline(); }
    // Threads blocked in sleepFor (Wait mode), for tests to wait on.
    std::size_t sleepingCount() const;

  protected:
    void uninstalled() override;

  private:
    void deliver(ClockSchedule::Due& due);

    const Date start_;
    mutable std::mutex mutex_;
    std::condition_variable timeMoved_;
    double elapsed_ = 0;
    double wallJump_ = 0;
    SleepMode sleepMode_ = SleepMode::Advance;
    std::uint64_t uninstalls_ = 0;
    std::size_t sleeping_ = 0;
    ClockSchedule schedule_;
};

}  // namespace fnd

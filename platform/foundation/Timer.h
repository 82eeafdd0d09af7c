#pragma once
// A one-shot or repeating timer on a run loop. Firing times come from the
// current Clock, so a manual clock's advance() fires it. A scheduled timer is
// kept alive (with whatever its handler captures) until it is invalidated; a
// one-shot timer invalidates itself after it fires.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "foundation/Value.h"

namespace fnd {

class Timer : public Object {
  public:
    // The handler gets the timer itself, so it can read userInfo or invalidate it.
    using Handler = std::function<void(Timer&)>;

    // Made and scheduled on the calling thread's run loop in the default mode.
    static std::shared_ptr<Timer> scheduled(double interval, bool repeats, Handler handler,
                                            Value userInfo = {});
    // Made but not yet scheduled.
    static std::shared_ptr<Timer> create(double interval, bool repeats, Handler handler, Value userInfo = {});

    // Schedules the timer on a run loop; the first firing is one interval from
    // now. A timer is scheduled once: later calls and calls after invalidate()
    // do nothing.
    void schedule(const std::shared_ptr<RunLoop>& runLoop, RunLoop::Mode mode = RunLoop::Mode::Default);
    // Stops the timer for good and releases its handler; safe to call again.
    void invalidate();
    bool isValid() const { return valid_; }
    // When it fires next (by the current clock); distant past once invalid.
    Date fireDate() const;

    double interval() const { return interval_; }
    bool repeats() const { return repeats_; }
    const Value& userInfo() const { return userInfo_; }
    RunLoop::Mode mode() const { return mode_; }
    std::shared_ptr<RunLoop> runLoop() const;

    std::string className() const override { return "Timer"; }

    Timer(double interval, bool repeats, Handler handler, Value userInfo);  // use create()

  private:
    void fire();

    const double interval_;
    const bool repeats_;
    const Value userInfo_;
    std::atomic<bool> valid_{true};
    RunLoop::Mode mode_ = RunLoop::Mode::Default;
    mutable std::mutex mutex_;
    Handler handler_;
    // Weak: the clock's schedule holds the timer, and must not be held back by it.
    std::weak_ptr<Clock> clock_;
    std::weak_ptr<RunLoop> runLoop_;
    Clock::ScheduleId scheduleId_ = 0;
    double nextDeadline_ = 0;
    bool scheduledOnce_ = false;
};

using TimerPtr = std::shared_ptr<Timer>;

}  // namespace fnd

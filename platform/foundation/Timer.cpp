/*
 * Fires a handler once or repeatedly through a schedule on the clock that was current when the
 * timer was scheduled. The schedule owns the timer and calls fire(); invalidate() ends it by
 * cancelling and dropping the handler. mutex_ guards the schedule's state, and handlers run
 * outside it.
 */
#include "foundation/Timer.h"

#include <algorithm>

namespace fnd {

namespace {
// The shortest repeat interval a timer accepts; a zero interval would fire
// without end.
constexpr double kMinimumRepeatInterval = 0.0001;
}  // namespace

Timer::Timer(double interval, bool repeats, Handler handler, Value userInfo)
    : interval_(repeats ? std::max(Clock::boundedDelay(interval), kMinimumRepeatInterval)
                        : Clock::boundedDelay(interval)),
      repeats_(repeats),
      userInfo_(std::move(userInfo)),
      handler_(std::move(handler)) {}

std::shared_ptr<Timer> Timer::create(double interval, bool repeats, Handler handler, Value userInfo) {
    return std::make_shared<Timer>(interval, repeats, std::move(handler), std::move(userInfo));
}

std::shared_ptr<Timer> Timer::scheduled(double interval, bool repeats, Handler handler, Value userInfo) {
    auto timer = create(interval, repeats, std::move(handler), std::move(userInfo));
    timer->schedule(RunLoop::current());
    return timer;
}

void Timer::schedule(const std::shared_ptr<RunLoop>& runLoop, RunLoop::Mode mode) {
    if (!runLoop) return;
    // Held until scheduleId_ is stored: an invalidate() on another thread either makes the valid_
    // check fail or waits and then finds the id to cancel.
    std::lock_guard lock(mutex_);
    if (scheduledOnce_ || !valid_) return;
    scheduledOnce_ = true;
    mode_ = mode;
    runLoop_ = runLoop;
    auto clock = Clock::currentShared();
    clock_ = clock;
    nextDeadline_ = clock->monotonic() + interval_;
    auto self = std::static_pointer_cast<Timer>(shared_from_this());
    // The schedule holds the timer (and so the handler's captures) until it is
    // cancelled by invalidate() or, for a one-shot timer, has fired.
    scheduleId_ = clock->schedule(nextDeadline_, repeats_ ? interval_ : 0, runLoop, [self] { self->fire(); });
}

void Timer::fire() {
    if (!valid_) return;
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        // Counted from the last deadline, not from now, so late firings do not add up: 105, 110,
        // 115 for an interval of 5.
        if (repeats_) nextDeadline_ += interval_;
        // A copy, so the handler can call invalidate() without destroying the function being run.
        handler = handler_;
    }
    if (handler) handler(*this);
    if (!repeats_) invalidate();
}

void Timer::invalidate() {
    if (!valid_.exchange(false)) return;
    std::shared_ptr<Clock> clock;
    Clock::ScheduleId id = 0;
    Handler released;
    {
        std::lock_guard lock(mutex_);
        clock = clock_.lock();
        clock_.reset();
        id = scheduleId_;
        // Moved to a local that outlives the lock, so destructors of captured objects may call
        // back into this timer.
        released = std::move(handler_);
    }
    if (clock && id) clock->cancel(id);
}

Date Timer::fireDate() const {
    std::lock_guard lock(mutex_);
    auto clock = clock_.lock();
    if (!valid_ || !clock) return Date::distantPast();
    // Turns the monotonic deadline into a date: deadline 105 at monotonic time 102 is three
    // seconds from now.
    return clock->now().byAdding(nextDeadline_ - clock->monotonic());
}

std::shared_ptr<RunLoop> Timer::runLoop() const {
    std::lock_guard lock(mutex_);
    return runLoop_.lock();
}

}  // namespace fnd

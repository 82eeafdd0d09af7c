/*
 * Thins out repeated calls with a single one-shot timer. When debouncing, each call restarts the
 * timer and the callback waits for it to fire; when throttling, the callback runs inside the call
 * and the timer only marks when the next one may run. With a delay of 0.3 seconds and calls at 0,
 * 0.2 and 0.4, a debouncer calls back at about 0.7, a throttle at 0 and 0.4.
 */
#include "core/Debouncer.h"

#include "foundation/Console.h"
#include "foundation/RunLoop.h"

namespace tq {

std::shared_ptr<Debouncer> Debouncer::debouncer(double delay, Callback callback) {
    return std::shared_ptr<Debouncer>(new Debouncer(delay, std::move(callback), false));
}

std::shared_ptr<Debouncer> Debouncer::throttle(double delay, Callback callback) {
    return std::shared_ptr<Debouncer>(new Debouncer(delay, std::move(callback), true));
}

void Debouncer::call(const fnd::Value& caller) {
    caller_ = caller;
    if (!isThrottleMode_) {
        scheduleTimer();
        return;
    }
    if (!didPerform_) {
        // Set before the callback, so a callback that calls in again is not run a second time.
        didPerform_ = true;
        if (callback_) callback_(caller_);
    }
    auto current = timer_.lock();
    // A running timer is left alone, so dropped calls do not lengthen the pause.
    if (current && current->isValid()) return;
    scheduleTimer();
}

void Debouncer::fireNow(fnd::Timer&) {
    didPerform_ = false;
    if (!isThrottleMode_ && callback_) callback_(caller_);
}

void Debouncer::scheduleTimer() {
    if (auto current = timer_.lock()) current->invalidate();
    // The timer's block owns the debouncer, while timer_ is weak, so the two do not keep each
    // other alive.
    auto self = shared_from_this();
    auto timer = fnd::Timer::create(
        delay_, false, [self](fnd::Timer& fired) { self->fireNow(fired); }, caller_);
    timer_ = timer;
    timer->schedule(fnd::RunLoop::main(), fnd::RunLoop::Mode::Common);
}

void Debouncer::invalidate() {
    if (auto current = timer_.lock()) current->invalidate();
    caller_ = fnd::Value();
    // An empty block replaces the callback, so later calls still run but reach nothing, and
    // whatever the old callback captured is released.
    callback_ = [](const fnd::Value&) {};
}

void Breakpoint(const fnd::Array&) { fnd::Console::standardOutput("Breakpoint hit!"); }

}  // namespace tq

#pragma once
// Calms a stream of calls down to few callbacks. A debouncer calls back once
// the calls have stopped for `delay` seconds, with the last call's argument.
// A throttle calls back at once on the first call, then drops the calls made
// during the next `delay` seconds.
//
// Timers run on the main run loop (common modes), so callbacks run on the main
// thread; calls are meant to come from it too. A pending timer keeps the
// debouncer alive until it fires or is invalidated. After invalidate() nothing
// is ever called back.
#include <functional>
#include <memory>

#include "foundation/Timer.h"
#include "foundation/Value.h"

namespace tq {

class Debouncer : public std::enable_shared_from_this<Debouncer> {
public:
    using Callback = std::function<void(const fnd::Value& caller)>;

    static std::shared_ptr<Debouncer> debouncer(double delay, Callback callback);
    static std::shared_ptr<Debouncer> throttle(double delay, Callback callback);

    void call(const fnd::Value& caller = {});
    void fireNow(fnd::Timer& timer);
    void scheduleTimer();
    void invalidate();

    double delay() const { return delay_; }
    void setDelay(double delay) { delay_ = delay; }
    const fnd::Value& caller() const { return caller_; }
    bool didPerform() const { return didPerform_; }
    bool isThrottleMode() const { return isThrottleMode_; }
    std::shared_ptr<fnd::Timer> timer() const { return timer_.lock(); }
    void setCallback(Callback callback) { callback_ = std::move(callback); }

private:
    Debouncer(double delay, Callback callback, bool throttleMode)
        : callback_(std::move(callback)), delay_(delay), isThrottleMode_(throttleMode) {}

    Callback callback_;
    double delay_;
    std::weak_ptr<fnd::Timer> timer_;
    fnd::Value caller_;
    bool didPerform_ = false;
    bool isThrottleMode_;
};

// A debugging aid: writes "Breakpoint hit!" to standard output; the argument
// is ignored.
void Breakpoint(const fnd::Array& objects);

}  // namespace tq

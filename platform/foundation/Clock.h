#pragma once
// Every "now", sleep, timer and schedule of the system reads the current clock.
// Tests install a manual clock and advance it instead of sleeping.
#include <memory>

#include "foundation/Date.h"

namespace fnd {

class Clock {
public:
    virtual ~Clock() = default;
    virtual Date now() const = 0;
    // Seconds on a monotonic scale, for measuring elapsed time.
    virtual double monotonic() const = 0;
    // Blocks the calling thread until the clock has passed now + seconds.
    virtual void sleepFor(double seconds) = 0;

    // The process-wide clock: the system clock unless a test installed another.
    static Clock& current();
    static std::shared_ptr<Clock> currentShared();
    static void setCurrent(std::shared_ptr<Clock> clock);  // nullptr restores the system clock
};

class SystemClock : public Clock {
public:
    Date now() const override;
    double monotonic() const override;
    void sleepFor(double seconds) override;
};

}  // namespace fnd

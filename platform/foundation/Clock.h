#pragma once
// Every "now", sleep, timer and schedule of the system reads the current clock.
// Tests install a manual clock and advance it instead of sleeping.
#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/Date.h"

namespace fnd {

class Executor;

class Clock {
  public:
    using ScheduleId = std::uint64_t;

    virtual ~Clock() = default;
    virtual Date now() const = 0;
    // Seconds on a monotonic scale, for measuring elapsed time.
    virtual double monotonic() const = 0;
    // Blocks the calling thread until the clock has passed now + seconds.
    virtual void sleepFor(double seconds) = 0;

    // Hands `block` to `executor` once monotonic() reaches `deadline`. With a
    // repeat interval > 0 it is handed over again every interval until
    // cancelled. Timers and `after` blocks are built on this. The default
    // implementation waits in real time on a scheduler thread of its own.
    virtual ScheduleId schedule(double deadline, double repeatInterval, std::shared_ptr<Executor> executor,
                                std::function<void()> block);
    // Drops a schedule; unknown or finished ids are ignored.
    virtual void cancel(ScheduleId id);

    // A delay or interval as timers and queues take it: NaN and negatives
    // are 0, anything beyond a hundred years (infinity too) is a hundred
    // years, so no deadline is NaN or overflows a wait.
    static double boundedDelay(double seconds);

    // The process-wide clock: the system clock unless a test installed another.
    // The reference stays valid until the calling thread asks again, even if
    // another thread installs a different clock meanwhile.
    static Clock& current();
    static std::shared_ptr<Clock> currentShared();
    static void setCurrent(std::shared_ptr<Clock> clock);  // nullptr restores the system clock

  protected:
    // Called when another clock replaces this one as the current clock.
    virtual void uninstalled() {}
};

class SystemClock : public Clock {
  public:
    Date now() const override;
    double monotonic() const override;
    void sleepFor(double seconds) override;
};

}  // namespace fnd

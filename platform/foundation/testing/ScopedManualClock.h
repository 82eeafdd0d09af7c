#pragma once
// Installs a manual clock as the current clock for its lifetime and puts the
// previous clock back afterwards. The library never includes this header.
#include <memory>

#include "foundation/ManualClock.h"

namespace fnd::testing {

class ScopedManualClock {
  public:
    explicit ScopedManualClock(Date start = Date(1'600'000'000.0))
        : previous_(Clock::currentShared()), clock_(std::make_shared<ManualClock>(start)) {
        Clock::setCurrent(clock_);
    }
    ~ScopedManualClock() { Clock::setCurrent(previous_); }
    ScopedManualClock(const ScopedManualClock&) = delete;
    ScopedManualClock& operator=(const ScopedManualClock&) = delete;

    ManualClock& clock() { return *clock_; }
    ManualClock* operator->() { return clock_.get(); }
    const std::shared_ptr<ManualClock>& shared() const { return clock_; }

  private:
    std::shared_ptr<Clock> previous_;
    std::shared_ptr<ManualClock> clock_;
};

}  // namespace fnd::testing

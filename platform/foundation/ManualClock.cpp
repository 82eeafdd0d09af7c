/*
 * Keeps time as a number that moves only in advance, which steps from one due deadline to the
 * next, wakes sleepers and delivers each block before going on. Wall clock jumps are kept apart,
 * so they show in now but not in monotonic. The mutex is released before a block is delivered, so
 * the block may read or advance the clock.
 */
#include "foundation/ManualClock.h"

#include <cmath>

#include "foundation/Executor.h"

namespace fnd {

ManualClock::ManualClock(Date start) : start_(start) {}

Date ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return start_.byAdding(elapsed_ + wallJump_);
}

void ManualClock::jumpWallClock(double seconds) {
    if (!std::isfinite(seconds)) return;
    std::lock_guard lock(mutex_);
    wallJump_ += seconds;
}

double ManualClock::monotonic() const {
    std::lock_guard lock(mutex_);
    return elapsed_;
}

void ManualClock::setSleepMode(SleepMode mode) {
    std::lock_guard lock(mutex_);
    sleepMode_ = mode;
}

void ManualClock::sleepFor(double seconds) {
    // Negated so that NaN returns here too.
    if (!(seconds > 0)) return;
    std::unique_lock lock(mutex_);
    if (sleepMode_ == SleepMode::Advance) {
        lock.unlock();
        advance(seconds);
        return;
    }
    double deadline = elapsed_ + seconds;
    // Comparing counts ends only sleeps begun before the clock was replaced; a later one waits
    // afresh.
    std::uint64_t uninstalls = uninstalls_;
    ++sleeping_;
    timeMoved_.wait(lock, [&] { return elapsed_ >= deadline || uninstalls_ != uninstalls; });
    --sleeping_;
}

std::size_t ManualClock::sleepingCount() const {
    std::lock_guard lock(mutex_);
    return sleeping_;
}

void ManualClock::uninstalled() {
    {
        std::lock_guard lock(mutex_);
        ++uninstalls_;
    }
    timeMoved_.notify_all();
}

Clock::ScheduleId ManualClock::schedule(double deadline, double repeatInterval,
                                        std::shared_ptr<Executor> executor, std::function<void()> block) {
    return schedule_.add(deadline, repeatInterval, std::move(executor), std::move(block));
}

void ManualClock::cancel(ScheduleId id) {
    schedule_.cancel(id);
}

void ManualClock::advance(double seconds) {
    if (!(seconds > 0)) return;
    double target;
    {
        std::lock_guard lock(mutex_);
        target = elapsed_ + seconds;
    }
    for (;;) {
        // From 10, advance(5) with deadlines at 12 and 14 stops at 12, then 14, and ends at 15.
        auto due = schedule_.takeDue(target);
        {
            std::lock_guard lock(mutex_);
            double reached = due ? due->deadline : target;
            // A delivered block may have advanced past this point already, so time is never set
            // back.
            if (reached > elapsed_) elapsed_ = reached;
        }
        timeMoved_.notify_all();
        if (!due) break;
        deliver(*due);
    }
}

void ManualClock::deliver(ClockSchedule::Due& due) {
    if (!due.executor) return;
    if (due.executor->isCurrent()) {
        (*due.block)();
    } else {
        // The posted block needs its own copy, since due is gone once the loop moves on.
        auto block = due.block;
        due.executor->post([block] { (*block)(); });
    }
}

}  // namespace fnd

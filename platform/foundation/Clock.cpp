#include "foundation/Clock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "foundation/ClockSchedule.h"
#include "foundation/Executor.h"

namespace fnd {

namespace {
std::mutex gClockMutex;
std::shared_ptr<Clock>& installedClock() {
    // Never destroyed: the library's threads read the time until the
    // process ends, past the end of main.
    static auto& clock = *new std::shared_ptr<Clock>(std::make_shared<SystemClock>());
    return clock;
}

double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Waits in real time for the earliest schedule and hands it to its executor.
// One for the process, started on first use; like the library's other threads
// it never stops, so it is never destroyed.
class RealTimeScheduler {
  public:
    static RealTimeScheduler& shared() {
        static RealTimeScheduler* scheduler = new RealTimeScheduler();
        return *scheduler;
    }

    Clock::ScheduleId add(double deadline, double interval, std::shared_ptr<Executor> executor,
                          std::function<void()> block) {
        auto id = schedule_.add(deadline, interval, std::move(executor), std::move(block));
        {
            std::lock_guard lock(mutex_);
            changed_ = true;
        }
        wake_.notify_one();
        return id;
    }

    void cancel(Clock::ScheduleId id) { schedule_.cancel(id); }

  private:
    RealTimeScheduler() : thread_([this] { loop(); }) { thread_.detach(); }

    void loop() {
        for (;;) {
            while (auto due = schedule_.takeDue(steadySeconds(), true)) {
                if (due->executor) {
                    auto block = due->block;
                    due->executor->post([block] { (*block)(); });
                }
            }
            std::unique_lock lock(mutex_);
            auto next = schedule_.nextDeadline();
            auto ready = [this] { return changed_; };
            if (next) {
                auto wait = std::chrono::duration<double>(*next - steadySeconds());
                wake_.wait_for(lock, std::chrono::duration_cast<std::chrono::nanoseconds>(wait), ready);
            } else {
                wake_.wait(lock, ready);
            }
            changed_ = false;
        }
    }

    ClockSchedule schedule_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool changed_ = false;
    std::thread thread_;
};
}  // namespace

Clock::ScheduleId Clock::schedule(double deadline, double repeatInterval, std::shared_ptr<Executor> executor,
                                  std::function<void()> block) {
    // The real-time scheduler runs on the steady clock; translate the deadline
    // from this clock's own monotonic scale.
    double delay = boundedDelay(deadline - monotonic());
    if (repeatInterval > 0) repeatInterval = boundedDelay(repeatInterval);
    return RealTimeScheduler::shared().add(steadySeconds() + delay, repeatInterval, std::move(executor),
                                           std::move(block));
}

double Clock::boundedDelay(double seconds) {
    constexpr double kLongest = 100 * 365.25 * 86400;
    if (!(seconds > 0)) return 0;
    return seconds < kLongest ? seconds : kLongest;
}

void Clock::cancel(ScheduleId id) {
    RealTimeScheduler::shared().cancel(id);
}

Clock& Clock::current() {
    // Holding the clock here keeps `Clock::current().sleepFor(...)` safe while a
    // test on another thread swaps clocks.
    thread_local std::shared_ptr<Clock> held;
    held = currentShared();
    return *held;
}

std::shared_ptr<Clock> Clock::currentShared() {
    std::lock_guard lock(gClockMutex);
    return installedClock();
}

void Clock::setCurrent(std::shared_ptr<Clock> clock) {
    std::shared_ptr<Clock> previous;
    {
        std::lock_guard lock(gClockMutex);
        previous = std::move(installedClock());
        installedClock() = clock ? std::move(clock) : std::make_shared<SystemClock>();
        if (previous == installedClock()) return;
    }
    if (previous) previous->uninstalled();
}

Date SystemClock::now() const {
    using namespace std::chrono;
    return Date(duration<double>(system_clock::now().time_since_epoch()).count());
}

double SystemClock::monotonic() const {
    return steadySeconds();
}

void SystemClock::sleepFor(double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace fnd

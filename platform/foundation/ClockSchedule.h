#pragma once
// The pending schedules of a clock, ordered by deadline (ties in the order they
// were added). Shared by the system and the manual clock; thread-safe.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>

namespace fnd {

class Executor;

class ClockSchedule {
  public:
    using Id = std::uint64_t;

    struct Due {
        Id id = 0;
        double deadline = 0;
        std::shared_ptr<Executor> executor;
        std::shared_ptr<std::function<void()>> block;
    };

    Id add(double deadline, double repeatInterval, std::shared_ptr<Executor> executor,
           std::function<void()> block);
    void cancel(Id id);

    std::optional<double> nextDeadline() const;
    // Takes the earliest schedule whose deadline is at or before `time`. A
    // repeating one stays, re-armed one interval later; when `skipMissed` is set
    // its next deadline is moved past `time` instead of catching up.
    std::optional<Due> takeDue(double time, bool skipMissed = false);
    std::size_t size() const;
    void clear();

  private:
    struct Entry {
        double deadline;
        std::uint64_t order;
        double interval;
        std::shared_ptr<Executor> executor;
        std::shared_ptr<std::function<void()>> block;
    };
    mutable std::mutex mutex_;
    std::map<Id, Entry> entries_;
    std::set<std::tuple<double, std::uint64_t, Id>> byDeadline_;
    Id nextId_ = 1;
    std::uint64_t nextOrder_ = 1;
};

}  // namespace fnd

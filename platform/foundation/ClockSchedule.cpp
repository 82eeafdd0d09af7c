/*
 * Keeps pending blocks in two containers, one by id for cancelling and one sorted by deadline and
 * order for finding the next. Both change together under one mutex, so an entry and its sorted key
 * must agree. The schedule runs no block itself: takeDue hands one out at a time, and the caller
 * loops until it gets nothing.
 */
#include "foundation/ClockSchedule.h"

#include <algorithm>
#include <cmath>

namespace fnd {

namespace {
// A repeat faster than this would keep a manual clock firing forever.
constexpr double kMinimumInterval = 0.0001;
}  // namespace

ClockSchedule::Id ClockSchedule::add(double deadline, double repeatInterval,
                                     std::shared_ptr<Executor> executor, std::function<void()> block) {
    // A NaN deadline would break the order of the schedule: it is due now.
    if (std::isnan(deadline)) deadline = -HUGE_VAL;
    // An interval that is NaN, infinite, zero or negative makes a one-shot schedule.
    if (!(repeatInterval > 0) || !std::isfinite(repeatInterval)) repeatInterval = 0;
    std::lock_guard lock(mutex_);
    Id id = nextId_++;
    std::uint64_t order = nextOrder_++;
    entries_.emplace(
        id, Entry{deadline, order, repeatInterval > 0 ? std::max(repeatInterval, kMinimumInterval) : 0,
                  std::move(executor), std::make_shared<std::function<void()>>(std::move(block))});
    byDeadline_.emplace(deadline, order, id);
    return id;
}

void ClockSchedule::cancel(Id id) {
    std::shared_ptr<std::function<void()>> released;  // destroyed outside the lock
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(id);
        if (it == entries_.end()) return;
        // The key must repeat the entry's current deadline and order exactly, or the erase finds
        // nothing.
        byDeadline_.erase({it->second.deadline, it->second.order, id});
        released = std::move(it->second.block);
        entries_.erase(it);
    }
}

std::optional<double> ClockSchedule::nextDeadline() const {
    std::lock_guard lock(mutex_);
    if (byDeadline_.empty()) return std::nullopt;
    return std::get<0>(*byDeadline_.begin());
}

std::optional<ClockSchedule::Due> ClockSchedule::takeDue(double time, bool skipMissed) {
    std::unique_lock lock(mutex_);
    if (byDeadline_.empty()) return std::nullopt;
    auto first = byDeadline_.begin();
    if (std::get<0>(*first) > time) return std::nullopt;
    Id id = std::get<2>(*first);
    byDeadline_.erase(first);
    auto it = entries_.find(id);
    Entry& entry = it->second;
    // Sharing the block keeps it alive for the caller when its entry is erased below or cancelled
    // later.
    Due due{id, entry.deadline, entry.executor, entry.block};
    if (entry.interval > 0) {
        double next = entry.deadline + entry.interval;
        if (skipMissed && next <= time) {
            // With deadline 10, interval 2 and time 15, next is 12; 1.5 is cut to 1, plus 1 makes
            // 2, so next becomes 16.
            double missed = static_cast<double>(static_cast<long long>((time - next) / entry.interval)) + 1;
            next += missed * entry.interval;
        }
        entry.deadline = next;
        // A fresh order number puts it behind schedules already waiting for the same deadline.
        entry.order = nextOrder_++;
        byDeadline_.emplace(entry.deadline, entry.order, id);
    } else {
        entries_.erase(it);
    }
    return due;
}

std::size_t ClockSchedule::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void ClockSchedule::clear() {
    // Declared before the lock, so the entries are destroyed after the mutex is released.
    std::map<Id, Entry> released;
    std::lock_guard lock(mutex_);
    released.swap(entries_);
    byDeadline_.clear();
}

}  // namespace fnd

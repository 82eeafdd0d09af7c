/*
 * Measures named intervals: a start date is stored under each name and later subtracted from the
 * clock's current date. Ending a timer removes it and passes the result to the observer registered
 * under the same name, while peeking only reads. Timers and observers have a mutex each; code that
 * needs both takes the timers' one first.
 */
#include "zelmore/TZCTimeTracker.h"

#include "foundation/Clock.h"

namespace tq {

TZCTimeTracker& TZCTimeTracker::sharedInstance() {
    // Without a destructor run at exit, static objects torn down late can still use the tracker.
    static TZCTimeTracker* tracker = new TZCTimeTracker();  // never released
    return *tracker;
}

double TZCTimeTracker::getTimeStamp() {
    return fnd::Clock::current().now().timeIntervalSince1970();
}

void TZCTimeTracker::start(const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(trackersMutex_);
    // Assignment replaces an earlier start: started at 100 and again at 105, a timer ended at 112
    // gives 7.
    trackers_[name] = fnd::Clock::current().now();
}

double TZCTimeTracker::end(const std::string& name) {
    std::lock_guard<std::recursive_mutex> trackersLock(trackersMutex_);
    auto it = trackers_.find(name);
    if (it == trackers_.end()) return 0;
    const fnd::Date endTime = fnd::Clock::current().now();
    const double duration = endTime.timeIntervalSince(it->second);
    // Erased only after its date was read, and before the observer runs, so a timer the observer
    // starts under this name survives.
    trackers_.erase(it);
    std::lock_guard<std::recursive_mutex> delegatesLock(delegatesMutex_);
    auto observer = delegates_.find(name);
    if (observer != delegates_.end() && observer->second)
        observer->second->trackEndedForKey(name, endTime, duration);
    return duration;
}

double TZCTimeTracker::peek(const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(trackersMutex_);
    auto it = trackers_.find(name);
    if (it == trackers_.end()) return 0;
    return fnd::Clock::current().now().timeIntervalSince(it->second);
}

void TZCTimeTracker::registerDelegate(std::shared_ptr<TZCTimeTrackerDelegate> observer,
                                      const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(delegatesMutex_);
    delegates_[name] = std::move(observer);
}

void TZCTimeTracker::unregisterDelegateForKey(const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(delegatesMutex_);
    delegates_.erase(name);
}

void TZCTimeTracker::resetForTesting() {
    // Same lock order as in end; the reverse could deadlock with it.
    std::lock_guard<std::recursive_mutex> trackersLock(trackersMutex_);
    std::lock_guard<std::recursive_mutex> delegatesLock(delegatesMutex_);
    trackers_.clear();
    delegates_.clear();
}

}  // namespace tq

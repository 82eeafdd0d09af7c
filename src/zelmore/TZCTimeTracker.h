#pragma once
// Named stopwatches, one process-wide set, with one observer per name that
// hears each ended timer. Times come from fnd::Clock.
//
// Rules a caller keeps: an observer is called on the thread that ends the
// timer, while the tracker's locks are held; it may use the tracker again
// (the locks are recursive) but must not wait for another thread that does.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/Date.h"

namespace tq {

class TZCTimeTrackerDelegate {
  public:
    virtual ~TZCTimeTrackerDelegate() = default;
    virtual void trackEndedForKey(const std::string& key, fnd::Date endTime, double duration) = 0;
};

class TZCTimeTracker {
  public:
    static TZCTimeTracker& sharedInstance();
    // Seconds since 1970, with fractions.
    static double getTimeStamp();

    // Starts (or restarts) the timer of that name.
    void start(const std::string& name);
    // Seconds since start, and the timer is gone; 0 for a name not running,
    // which calls nobody.
    double end(const std::string& name);
    // Seconds since start; the timer keeps running. 0 for a name not running.
    double peek(const std::string& name);

    // One observer per name, held strongly.
    void registerDelegate(std::shared_ptr<TZCTimeTrackerDelegate> observer, const std::string& name);
    void unregisterDelegateForKey(const std::string& name);

    // Tests: forgets every timer and observer.
    void resetForTesting();

    TZCTimeTracker(const TZCTimeTracker&) = delete;
    TZCTimeTracker& operator=(const TZCTimeTracker&) = delete;

  private:
    TZCTimeTracker() = default;
    std::recursive_mutex trackersMutex_;
    std::recursive_mutex delegatesMutex_;
    std::map<std::string, fnd::Date> trackers_;
    std::map<std::string, std::shared_ptr<TZCTimeTrackerDelegate>> delegates_;
};

}  // namespace tq

#pragma once
// Watches the store for the current appointment: every 300 seconds (a
// one-shot timer on the main run loop, armed again after each check) it takes
// the Activity appointment that ends soonest and has not ended yet, and posts
// "CalendarEventCurrentAppointmentChanged" on the main queue when its data's
// checksum differs from the last one seen. The first appointment ever seen
// only sets the checksum. The host starts and stops it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace fnd {
class DispatchQueue;
class Timer;
}  // namespace fnd

namespace tq {

class TQMCalendarEventManager : public std::enable_shared_from_this<TQMCalendarEventManager> {
  public:
    static constexpr const char* kCurrentAppointmentChangedNotification = "CalendarEventCurrentAppointmentChanged";
    static constexpr double kCheckInterval = 300;

    static std::shared_ptr<TQMCalendarEventManager> sharedInstance();
    static void resetForTesting();

    void setup();
    void start() { scheduleNextIteration(); }
    // Cancels a pending timer; a check already running still arms the next.
    void stop();
    void scheduleNextIteration();
    void eventIteration();
    void performTasks() { checkCurrentAppointment(); }
    void checkCurrentAppointment();

    std::uint64_t lastAppointmentCrc() const { return lastAppointmentCrc_; }
    // Checks finished, for tests that wait on the background queue.
    int checksDone() const { return checksDone_; }

  private:
    TQMCalendarEventManager() = default;
    std::mutex timerMutex_;
    std::shared_ptr<fnd::Timer> timer_;
    std::atomic<std::uint64_t> lastAppointmentCrc_{0};
    std::atomic<int> checksDone_{0};
    std::shared_ptr<fnd::DispatchQueue> backgroundQueue_;
};

}  // namespace tq

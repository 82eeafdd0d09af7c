#pragma once
// Base of loggers that collect messages and save them in batches. Subclasses
// implement the hooks; this class decides when to save:
// - when the save threshold of accepted messages has gathered since the last save,
// - when the save interval has passed (on fnd::Clock) since the first unsaved
//   accepted message,
// - when the log is flushed,
// and never when nothing was accepted since the last save.
//
// Every hook runs on the logger's own serial queue, one at a time, so hooks
// need no lock of their own. Own the logger through a shared_ptr.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "foundation/Clock.h"
#include "foundation/LogDispatcher.h"

namespace fnd {

class Executor;
class LogDispatcherQueue;

class DatabaseLogger : public Logger, public std::enable_shared_from_this<DatabaseLogger> {
public:
    DatabaseLogger();
    ~DatabaseLogger() override;

    // 0 turns saving by count off.
    void setSaveThreshold(std::size_t messages);
    std::size_t saveThreshold() const { return saveThreshold_; }
    // Seconds; 0 or less turns saving by time off.
    void setSaveInterval(double seconds);
    double saveInterval() const { return saveInterval_; }

    // Offers the message to dbLog on the logger's queue.
    void logMessage(const LogMessage& message) final;
    // Saves what was accepted since the last save, on the logger's queue, and
    // waits for it.
    void flush() final;

protected:
    // Answers whether the message is kept for the next save.
    virtual bool dbLog(const LogMessage& message) = 0;
    virtual void dbSave() = 0;
    virtual void dbDelete() {}
    virtual void dbSaveAndDelete() {
        dbSave();
        dbDelete();
    }

    // The logger's serial queue, for subclasses that start work of their own.
    std::shared_ptr<Executor> loggerQueue() const;

private:
    void accept(const LogMessage& message);
    void save();
    void cancelTimer();

    std::shared_ptr<LogDispatcherQueue> queue_;
    std::atomic<std::size_t> saveThreshold_{0};
    std::atomic<double> saveInterval_{0};
    // Touched only on queue_.
    std::size_t unsaved_ = 0;
    std::uint64_t generation_ = 0;
    std::shared_ptr<Clock> timerClock_;
    Clock::ScheduleId timer_ = 0;
};

}  // namespace fnd

/*
 * Moves each message onto a serial queue, where accept offers it to dbLog and counts the kept ones
 * until the count, the timer or a flush leads to save. The count, generation and timer need no
 * lock while the logger lives, because they are used only by blocks on that queue.
 */
#include "foundation/LogDispatcherDatabaseLogger.h"

#include "foundation/LogDispatcherQueue.h"

namespace fnd {

DatabaseLogger::DatabaseLogger() : queue_(LogDispatcherQueue::make("fnd.logging.database")) {}

DatabaseLogger::~DatabaseLogger() {
    if (timerClock_) timerClock_->cancel(timer_);
}

void DatabaseLogger::setSaveThreshold(std::size_t messages) { saveThreshold_ = messages; }
void DatabaseLogger::setSaveInterval(double seconds) { saveInterval_ = seconds; }

std::shared_ptr<Executor> DatabaseLogger::loggerQueue() const { return queue_; }

void DatabaseLogger::logMessage(const LogMessage& message) {
    auto self = weak_from_this().lock();
    if (!self) return;  // not owned by a shared_ptr: nothing can keep it alive on the queue
    queue_->post([self, message] { self->accept(message); });
}

void DatabaseLogger::flush() {
    auto self = weak_from_this().lock();
    if (!self) return;
    // Waits behind messages already posted, so a line logged just before the flush is counted
    // first.
    queue_->sync([self] {
        if (self->unsaved_ > 0) self->save();
    });
}

void DatabaseLogger::accept(const LogMessage& message) {
    if (!dbLog(message)) return;
    ++unsaved_;
    // Read after dbLog: a subclass may set them there.
    std::size_t threshold = saveThreshold_;
    if (threshold > 0 && unsaved_ >= threshold) {
        save();
        return;
    }
    double interval = saveInterval_;
    // Only the first unsaved message starts the timer, so later ones do not put the save off: with
    // an interval of 5, messages at 0 and 3 are both saved at 5.
    if (unsaved_ == 1 && interval > 0) {
        // Held weakly so that a waiting timer does not keep the logger alive.
        std::weak_ptr<DatabaseLogger> weak = weak_from_this();
        std::uint64_t generation = generation_;
        timerClock_ = Clock::currentShared();
        timer_ = timerClock_->schedule(timerClock_->monotonic() + interval, 0, queue_, [weak, generation] {
            auto self = weak.lock();
            if (self && self->generation_ == generation && self->unsaved_ > 0) self->save();
        });
    }
}

void DatabaseLogger::save() {
    cancelTimer();
    unsaved_ = 0;
    ++generation_;  // a timer already handed to the queue finds itself stale
    dbSave();
}

void DatabaseLogger::cancelTimer() {
    if (timerClock_) timerClock_->cancel(timer_);
    timerClock_.reset();
    timer_ = 0;
}

}  // namespace fnd

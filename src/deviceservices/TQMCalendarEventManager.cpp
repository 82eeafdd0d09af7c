/*
 * Runs a repeating check that moves between two queues: a block on the main queue arms a one-shot
 * timer, its firing hands the check to a background queue, and the finished check asks the main
 * queue for the next timer. A slow check therefore delays the one after it. The mutex guards the
 * timer pointer, which both stop() and the main-queue block change; the checksum and the counter
 * are atomics.
 */
#include "deviceservices/TQMCalendarEventManager.h"

#include "datamodel/TQMItem.h"
#include "foundation/Clock.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RunLoop.h"
#include "foundation/Timer.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "store/TQMDataManager.h"

namespace tq {
namespace {

constexpr unsigned kGreaterThanOrEqualTo = 1;
constexpr unsigned kEquals = 8;

std::mutex& watcherSlotMutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<TQMCalendarEventManager>& watcherSlot() {
    static std::shared_ptr<TQMCalendarEventManager> manager;
    return manager;
}

}  // namespace

std::shared_ptr<TQMCalendarEventManager> TQMCalendarEventManager::sharedInstance() {
    std::lock_guard lock(watcherSlotMutex());
    auto& slot = watcherSlot();
    if (!slot) {
        // The private constructor rules out make_shared. A shared_ptr must own the object before
        // weak_from_this() and shared_from_this() can work.
        slot = std::shared_ptr<TQMCalendarEventManager>(new TQMCalendarEventManager());
        slot->setup();
    }
    return slot;
}

void TQMCalendarEventManager::resetForTesting() {
    std::shared_ptr<TQMCalendarEventManager> old;
    {
        std::lock_guard lock(watcherSlotMutex());
        old = std::move(watcherSlot());
    }
    // Called after the slot's lock is released, so neither stop() nor the old instance's
    // destruction runs under it.
    if (old) old->stop();
}

void TQMCalendarEventManager::setup() {
    backgroundQueue_ = fnd::DispatchQueue::concurrent("com.tarvexlabs.tq.tqmCalendarEventBackgroundQueue");
}

void TQMCalendarEventManager::stop() {
    std::lock_guard lock(timerMutex_);
    if (timer_) timer_->invalidate();
    timer_.reset();
}

void TQMCalendarEventManager::scheduleNextIteration() {
    std::weak_ptr<TQMCalendarEventManager> weak = weak_from_this();
    fnd::DispatchQueue::main()->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        // Repeated start() calls leave one pending timer, because the earlier one is cancelled
        // here. This must precede the lock below: stop() takes the same non-recursive mutex.
        self->stop();
        auto timer = fnd::Timer::create(kCheckInterval, false, [weak](fnd::Timer&) {
            if (auto manager = weak.lock()) manager->eventIteration();
        });
        timer->schedule(fnd::RunLoop::main());
        std::lock_guard lock(self->timerMutex_);
        self->timer_ = timer;
    });
}

void TQMCalendarEventManager::eventIteration() {
    auto self = shared_from_this();
    // The strong reference keeps the manager alive through the check and the re-arming; the timer
    // and main-queue blocks hold weak ones.
    backgroundQueue_->async([self] {
        self->performTasks();
        self->scheduleNextIteration();
    });
}

void TQMCalendarEventManager::checkCurrentAppointment() {
    // "now" in the form the store keeps dates, so an end equal to now counts.
    const fnd::Date now = fnd::Clock::current().now();
    auto filter = TQMQueryFilter::queryFilter();
    filter->addClausesForFilters({TQMFilter::initWithField("endDateTime", fnd::Value(now), kGreaterThanOrEqualTo),
                                  TQMFilter::initWithField("activityType",
                                                           fnd::Value("/Activity/activityType[Appointment]"), kEquals)});
    const fnd::Array items =
        TQMDataManager::sharedInstance()->allItemsOfType("Activity", filter, {"endDateTime"}, nullptr, false);
    if (!items.empty()) {
        if (auto first = items.front().objectAs<TQMItem>()) {
            const std::uint64_t crc = first->crc32(first->dataDict());
            const std::uint64_t last = lastAppointmentCrc_.exchange(crc);
            // Zero means nothing seen yet. With checksums 7, 7, 9 in turn, only the 9 posts. An
            // empty result keeps the old value, so the next appointment is compared with the one
            // before the gap.
            if (last != 0 && last != crc) {
                fnd::DispatchQueue::main()->async([] {
                    fnd::NotificationCenter::defaultCenter().post(kCurrentAppointmentChangedNotification);
                });
            }
        }
    }
    ++checksDone_;
}

}  // namespace tq

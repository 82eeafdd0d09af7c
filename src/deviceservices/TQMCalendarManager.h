#pragma once
// Writes appointments (Activity items) into the device calendar: finds the
// event already made for the item (by its "appleEventId", else by searching
// its time span) or makes one, copies title, times, all-day flag, location
// and alert, saves it into the chosen calendar and records the event's
// identifier in the item (not in the store: saving the item is the
// caller's). A new event's identifier replaces the one the item held when
// that event is gone from the calendar, so an item has at most one event.
// The chosen calendar is remembered in the user default "defaultCalendar".
//
// Event work runs on the main queue; the completion runs there too.
#include <functional>
#include <memory>
#include <string>

#include "foundation/Value.h"

namespace dev {
class Event;
class EventStore;
}  // namespace dev

namespace tq {

class TQMItem;

class TQMCalendarManager {
  public:
    static constexpr double kSearchWindowSeconds = 31536000;
    static constexpr double kSearchStepSeconds = 31536001;

    static TQMCalendarManager& sharedInstance();
    dev::EventStore& eventStore() { return *eventStore_; }

    // YES once the event was saved; NO when calendar access is refused or
    // the save failed (the item keeps its "appleEventId" then).
    void addOrUpdateActivityInCalendar(const std::shared_ptr<TQMItem>& item,
                                       std::function<void(bool)> completion);
    // The item's device event found by searching its stored time span.
    std::shared_ptr<dev::Event> findEventForCalenderIemId(const std::shared_ptr<TQMItem>& item);
    // Fills, saves and links the event; false when the save failed.
    bool createEvent(const std::shared_ptr<dev::Event>& event, dev::EventStore& store,
                     const std::shared_ptr<TQMItem>& item);
    // The alarm offset of a "reminder" dimension path.
    static double timeintervalForReason(const std::string& path);
    void findDefaultCalendarInEventStore(dev::EventStore& store);

  private:
    TQMCalendarManager();
    std::unique_ptr<dev::EventStore> eventStore_;
};

}  // namespace tq

#pragma once
// Writes appointments (Activity items) into the device calendar: finds the
// event already made for the item or makes one, copies title, times, all-day
// flag, location and alert, saves it into the chosen calendar and links it.
//
// The link from an appointment to this device's event is kept on the device:
// the user default "calendarEventIdentifiers" maps the appointment's client
// id to the event identifier, and is written to the file as soon as the
// event is saved, before the caller commits the item. So each device updates
// the one event it made, whatever other devices did, and a save cut between
// the calendar and the store finds its event at the next save. An event
// deleted in the calendar is made once again and linked anew.
//
// The item's synced field "appleEventId" is still written (in the item, not
// in the store: saving the item is the caller's) for peers that read it:
// when empty, or when this device made a new event in place of its own
// linked one (deleted in the calendar). A device holding no link leaves a
// field that names an event it cannot find as it is: that may be another
// device's event, which that device (its event saved before links were
// kept) finds only by the field. It is read only for an
// appointment this device holds no link for (linked before links were kept):
// by identifier, else by searching the item's stored time span; an event
// found so that another appointment is linked to (the field of a copied
// appointment) is not taken.
// The chosen calendar is remembered in the user default "defaultCalendar".
//
// Event work runs on the main queue; the completion runs there too.
#include <functional>
#include <memory>
#include <optional>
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

    // YES once the event was saved; NO when calendar access is refused, the
    // stored appointment could not be read, or the save failed (the item
    // keeps its "appleEventId" then).
    void addOrUpdateActivityInCalendar(const std::shared_ptr<TQMItem>& item,
                                       std::function<void(bool)> completion);
    // This device's event of the appointment as described above; a new,
    // unsaved event when there is none; nil when the stored appointment
    // could not be read to search for it (then nothing is saved: the write
    // answers NO).
    std::shared_ptr<dev::Event> eventForActivity(const std::shared_ptr<TQMItem>& item);
    // The item's device event found by searching its stored time span for
    // the calendar item identifier "appleEventId" names; nil when there is
    // none, none (nullopt) when the stored item could not be read.
    std::optional<std::shared_ptr<dev::Event>> findEventForCalenderIemId(const std::shared_ptr<TQMItem>& item);
    // Fills, saves and links the event (the device link, and "appleEventId"
    // as above); false when the save failed.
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

#pragma once
// Test hooks of the calendar store. The library never includes this header.
#include <memory>
#include <vector>

#include "device/EventStore.h"
#include "device/detail/CalendarDatabase.h"

namespace dev::testing {

// An event as it was saved, and the span it was saved with.
using SavedEvent = detail::SavedEvent;

// What requestAccess answers; the status follows the answer once asked.
void setCalendarAccess(bool granted);
// Grants access at once, without a request.
void grantCalendarAccess();
// The next save fails with this error and changes nothing.
void failNextSave(fnd::Error error);
void seedCalendar(std::shared_ptr<EventCalendar> calendar, bool isDefault = false);
// Stores the event as it is (a saved event keeps its identifiers; others get new ones).
void seedEvent(const Event& event);
std::vector<SavedEvent> savedEvents();
// Posts the significant time change notification on the calling thread.
void postSignificantTimeChange();
// No calendars, no events, access not determined (answered with a grant).
void resetEventStore();

}  // namespace dev::testing

#pragma once
// The device's one calendar database as the event store and the calendar test
// hooks share it: the access granted, the calendars and events, and what was
// saved.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device/EventStore.h"

namespace dev::detail {

struct SavedEvent {
    Event event;  // as it was saved
    EventStore::Span span;
};

struct CalendarDatabase {
    std::mutex mutex;
    EventStore::AuthorizationStatus status = EventStore::AuthorizationStatus::NotDetermined;
    bool answerGrants = true;
    std::vector<std::shared_ptr<EventCalendar>> calendars;
    std::string defaultCalendarId;
    std::map<std::string, Event> events;  // by event identifier
    std::vector<SavedEvent> saved;
    std::optional<fnd::Error> failNext;
};

CalendarDatabase& calendarDatabase();
// Stores the event as it is: a saved event keeps its identifiers, others get
// new ones. No access check, nothing recorded as saved.
void storeEvent(const Event& event);

}  // namespace dev::detail

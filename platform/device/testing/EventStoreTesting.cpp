/*
 * Sets up and inspects the shared calendar database directly, without going through an event
 * store. The hooks that touch its fields here hold its mutex while they do; seeding an event is
 * left to the database's own storing function.
 */
#include "device/testing/EventStoreTesting.h"

#include "foundation/NotificationCenter.h"

namespace dev::testing {

void setCalendarAccess(bool granted) {
    auto& db = detail::calendarDatabase();
    std::lock_guard lock(db.mutex);
    db.answerGrants = granted;
    // Also takes back an access granted earlier, so the new answer counts from the next request.
    db.status = EventStore::AuthorizationStatus::NotDetermined;
}

void grantCalendarAccess() {
    auto& db = detail::calendarDatabase();
    std::lock_guard lock(db.mutex);
    db.status = EventStore::AuthorizationStatus::Authorized;
}

void failNextSave(fnd::Error error) {
    auto& db = detail::calendarDatabase();
    std::lock_guard lock(db.mutex);
    db.failNext = std::move(error);
}

void seedCalendar(std::shared_ptr<EventCalendar> calendar, bool isDefault) {
    if (!calendar) return;
    auto& db = detail::calendarDatabase();
    std::lock_guard lock(db.mutex);
    // Reads the identifier before the move below leaves the pointer null. A later default replaces
    // an earlier one.
    if (isDefault) db.defaultCalendarId = calendar->identifier();
    db.calendars.push_back(std::move(calendar));
}

void seedEvent(const Event& event) { detail::storeEvent(event); }

std::vector<SavedEvent> savedEvents() {
    auto& db = detail::calendarDatabase();
    std::lock_guard lock(db.mutex);
    // The copy is made under the lock, so later saves do not change the caller's list.
    return db.saved;
}

void postSignificantTimeChange() {
    fnd::NotificationCenter::defaultCenter().post(EventStore::kSignificantTimeChangeNotification);
}

void resetEventStore() {
    auto& db = detail::calendarDatabase();
    std::lock_guard lock(db.mutex);
    db.status = EventStore::AuthorizationStatus::NotDetermined;
    db.answerGrants = true;
    db.calendars.clear();
    db.defaultCalendarId.clear();
    db.events.clear();
    db.saved.clear();
    db.failNext.reset();
}

}  // namespace dev::testing

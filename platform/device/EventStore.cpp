/*
 * Keeps calendars, events and the access status in one process-wide database, which all EventStore
 * objects share under its mutex. Reading answers nothing until access is authorized, and save and
 * remove then fail with an error. Events go in and come out as copies, so an edit on a fetched
 * event changes the database only when it is saved. Calendars, by contrast, are handed out as
 * shared pointers to the same objects.
 */
#include "device/EventStore.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "device/detail/CalendarDatabase.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Uuid.h"

namespace dev {
namespace detail {

CalendarDatabase& calendarDatabase() {
    static CalendarDatabase db;
    return db;
}

// Puts an event straight into the database, without the access, calendar and date checks of save
// and without a record in db.saved. New identifiers go to the copy only, so the caller's event
// does not learn them.
void storeEvent(const Event& event) {
    Event copy = event;
    EventStore::assignIdentifiers(copy);
    auto& db = calendarDatabase();
    std::lock_guard lock(db.mutex);
    db.events[copy.eventIdentifier()] = copy;
}

}  // namespace detail

namespace {

using Database = detail::CalendarDatabase;

Database& database() { return detail::calendarDatabase(); }

void setError(fnd::Error* error, long long code, const char* description) {
    if (error) *error = fnd::Error::withDescription(EventStore::kErrorDomain, code, description);
}

// Reads the calendars without locking, so the caller must hold db.mutex.
std::shared_ptr<EventCalendar> findCalendar(const Database& db, const std::string& identifier) {
    for (const auto& calendar : db.calendars) {
        if (calendar->identifier() == identifier) return calendar;
    }
    return nullptr;
}

bool authorized(const Database& db) { return db.status == EventStore::AuthorizationStatus::Authorized; }

}  // namespace

void EventStore::assignIdentifiers(Event& event) {
    // Identifiers already present are kept, so saving an event again replaces its entry instead of
    // adding a second one.
    if (event.eventIdentifier_.empty()) event.eventIdentifier_ = fnd::Uuid::make();
    if (event.calendarItemIdentifier_.empty()) event.calendarItemIdentifier_ = fnd::Uuid::make();
}

EventStore::AuthorizationStatus EventStore::authorizationStatus(EntityType) {
    auto& db = database();
    std::lock_guard lock(db.mutex);
    return db.status;
}

void EventStore::requestAccess(EntityType, AccessCompletion completion) {
    auto& db = database();
    bool granted;
    {
        std::lock_guard lock(db.mutex);
        // Only an undetermined status is decided here; once granted or denied, later requests
        // report the same answer until something else changes the status.
        if (db.status == AuthorizationStatus::NotDetermined) {
            db.status = db.answerGrants ? AuthorizationStatus::Authorized : AuthorizationStatus::Denied;
        }
        granted = authorized(db);
    }
    if (!completion) return;
    // The answer is fixed under the lock, but the completion runs later on the global queue, after
    // this method has released the mutex.
    fnd::DispatchQueue::global()->async([completion = std::move(completion), granted] {
        completion(granted, std::nullopt);
    });
}

std::vector<std::shared_ptr<EventCalendar>> EventStore::calendars() const {
    auto& db = database();
    std::lock_guard lock(db.mutex);
    if (!authorized(db)) return {};
    return db.calendars;
}

std::shared_ptr<EventCalendar> EventStore::calendar(const std::string& identifier) const {
    auto& db = database();
    std::lock_guard lock(db.mutex);
    if (!authorized(db)) return nullptr;
    return findCalendar(db, identifier);
}

std::shared_ptr<EventCalendar> EventStore::defaultCalendarForNewEvents() const {
    auto& db = database();
    std::lock_guard lock(db.mutex);
    if (!authorized(db)) return nullptr;
    // A default identifier that matches no calendar falls back to the first calendar, and to null
    // when there are none.
    if (auto calendar = findCalendar(db, db.defaultCalendarId)) return calendar;
    return db.calendars.empty() ? nullptr : db.calendars.front();
}

std::shared_ptr<Event> EventStore::event(const std::string& identifier) const {
    auto& db = database();
    std::lock_guard lock(db.mutex);
    if (!authorized(db)) return nullptr;
    auto found = db.events.find(identifier);
    if (found == db.events.end()) return nullptr;
    return std::make_shared<Event>(found->second);
}

std::vector<std::shared_ptr<Event>> EventStore::events(fnd::Date start, fnd::Date end,
                                                       const std::vector<std::shared_ptr<EventCalendar>>& calendars) const {
    auto& db = database();
    std::lock_guard lock(db.mutex);
    std::vector<std::shared_ptr<Event>> out;
    if (!authorized(db)) return out;
    for (const auto& entry : db.events) {
        const Event& event = entry.second;
        // Touching ends do not overlap: an event from 9 to 10 is outside a range from 10 to 11. An
        // event without length would fail that test at the start of the range, so it goes by its
        // start alone: one at 10 is inside 10 to 11, one at 11 is not.
        bool overlaps = event.endDate() > event.startDate()
                            ? event.startDate() < end && event.endDate() > start
                            : event.startDate() >= start && event.startDate() < end;
        if (!overlaps) continue;
        // An empty list means no filter. Otherwise calendars are compared by identifier, null
        // entries match nothing, and an event without a calendar is left out.
        if (!calendars.empty()) {
            bool inCalendars = std::any_of(calendars.begin(), calendars.end(), [&](const auto& calendar) {
                return calendar && event.calendar() && calendar->identifier() == event.calendar()->identifier();
            });
            if (!inCalendars) continue;
        }
        out.push_back(std::make_shared<Event>(event));
    }
    // Stable, so events with the same start keep the order in which the database was walked.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a->startDate() < b->startDate(); });
    return out;
}

bool EventStore::save(Event& event, Span span, fnd::Error* error) {
    auto& db = database();
    std::lock_guard lock(db.mutex);
    // A prepared failure comes before all other checks and is used up by one save, even one that
    // would have been refused anyway.
    if (db.failNext) {
        if (error) *error = *db.failNext;
        db.failNext.reset();
        return false;
    }
    if (!authorized(db)) {
        setError(error, kErrorAccessDenied, "Access to the calendar has not been granted.");
        return false;
    }
    // The calendar is looked up by identifier, so another object with the same identifier passes,
    // while one the database does not hold is refused like a missing one.
    if (!event.calendar() || !findCalendar(db, event.calendar()->identifier())) {
        setError(error, kErrorNoCalendar, "No calendar has been set.");
        return false;
    }
    // Equal dates pass, so an event without length can be saved.
    if (event.endDate() < event.startDate()) {
        setError(error, kErrorDatesInverted, "The start date must be before the end date.");
        return false;
    }
    // Done after the last check, so a refused event gets no identifiers, and before the next line,
    // which needs one as its key. The caller's event receives them too.
    assignIdentifiers(event);
    db.events[event.eventIdentifier()] = event;
    // One record per successful save with its span, so saving the same event twice leaves two
    // records but one entry in db.events.
    db.saved.push_back({event, span});
    return true;
}

bool EventStore::remove(Event& event, Span, fnd::Error* error) {
    auto& db = database();
    std::lock_guard lock(db.mutex);
    if (!authorized(db)) {
        setError(error, kErrorAccessDenied, "Access to the calendar has not been granted.");
        return false;
    }
    // An event that was never saved has an empty identifier and ends here as not found. After a
    // removal the caller's event keeps its identifiers, so saving it again stores it under the
    // same key.
    if (db.events.erase(event.eventIdentifier()) == 0) {
        setError(error, kErrorNotFound, "The event does not belong to this store.");
        return false;
    }
    return true;
}

}  // namespace dev

#pragma once
// The device's calendar store. Every EventStore instance works on the one
// calendar database of the device (in memory on Linux; tests seed it).
//
// Access must be granted (requestAccess) before the store answers: without
// it fetches are empty and saves and removals fail. Saves and removals that
// fail say why in the error and change nothing.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/Event.h"
#include "device/EventCalendar.h"
#include "foundation/Date.h"
#include "foundation/Error.h"

namespace dev {

class EventStore;
namespace detail {
void storeEvent(const Event& event);
}

class EventStore {
  public:
    enum class EntityType { Event = 0, Reminder = 1 };
    enum class Span { ThisEvent = 0, FutureEvents = 1 };
    enum class AuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

    static constexpr const char* kErrorDomain = "dev.EventStore";
    static constexpr long long kErrorAccessDenied = 1;
    static constexpr long long kErrorNoCalendar = 2;
    static constexpr long long kErrorDatesInverted = 3;
    static constexpr long long kErrorNotFound = 4;
    // Posted on the default notification centre when the day or the clock
    // changed under the application (midnight, a new time zone).
    static constexpr const char* kSignificantTimeChangeNotification = "SignificantTimeChangeNotification";

    using AccessCompletion = std::function<void(bool granted, std::optional<fnd::Error> error)>;

    // --- access
    static AuthorizationStatus authorizationStatus(EntityType type);
    // Answers later on a background queue, never inside the call.
    void requestAccess(EntityType type, AccessCompletion completion);

    // --- calendars
    std::vector<std::shared_ptr<EventCalendar>> calendars() const;
    std::shared_ptr<EventCalendar> calendar(const std::string& identifier) const;
    std::shared_ptr<EventCalendar> defaultCalendarForNewEvents() const;

    // --- events
    std::shared_ptr<Event> event(const std::string& identifier) const;
    // Events that overlap [start, end), by start date; no calendars means all.
    std::vector<std::shared_ptr<Event>> events(fnd::Date start, fnd::Date end,
                                               const std::vector<std::shared_ptr<EventCalendar>>& calendars = {}) const;
    // Saves a new event (giving it its identifiers) or replaces the saved one
    // of the same identifier. Fails without a known calendar or when the end
    // lies before the start.
    bool save(Event& event, Span span, fnd::Error* error);
    bool remove(Event& event, Span span, fnd::Error* error);

  private:
    friend void detail::storeEvent(const Event& event);
    static void assignIdentifiers(Event& event);
};

}  // namespace dev

#include "deviceservices/TQMCalendarManager.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "core/TQCLog.h"
#include "datamodel/TQMDefinition.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "device/Event.h"
#include "device/EventCalendar.h"
#include "device/EventStore.h"
#include "foundation/Calendar.h"
#include "foundation/DispatchQueue.h"
#include "foundation/UserDefaults.h"
#include "store/TQMDataManager.h"

namespace tq {
namespace {

constexpr const char* kDefaultCalendarKey = "defaultCalendar";
constexpr const char* kEventLinksKey = "calendarEventIdentifiers";
constexpr const char* kFallbackCalendarTitle = "Lotus Notes Traveler";

std::string textOf(const fnd::Value& value) {
    return value.isNilOrNull() ? std::string() : value.stringValue();
}

bool isEmptyValue(const fnd::Value& value) {
    return value.isNilOrNull() || (value.isString() && value.string().empty());
}

// The date of a field, or of its fallback when the field is missing or "".
fnd::Date dateOf(const TQMItem& item, const char* field, const char* fallback) {
    fnd::Value value = item.valueForKey(field);
    if (isEmptyValue(value)) value = item.valueForKey(fallback);
    return value.isDate() ? value.date() : fnd::Date();
}

std::string clientIdOf(const TQMItem& item) {
    return item.header() ? item.header()->clientId() : std::string();
}

// This device's event for the appointment, by the link kept on the device.
std::string linkedEventIdentifier(const std::string& clientId) {
    if (clientId.empty()) return {};
    const auto links = fnd::UserDefaults::standard().dictionaryForKey(kEventLinksKey);
    if (!links) return {};
    const auto found = links->find(clientId);
    return found == links->end() || !found->second.isString() ? std::string() : found->second.string();
}

// Whether some appointment of this device is linked to the event.
bool eventIsLinked(const std::string& eventIdentifier) {
    const auto links = fnd::UserDefaults::standard().dictionaryForKey(kEventLinksKey);
    if (!links || eventIdentifier.empty()) return false;
    return std::any_of(links->begin(), links->end(), [&](const auto& link) {
        return link.second.isString() && link.second.string() == eventIdentifier;
    });
}

// Records the link and writes it to the file before anyone goes on: the
// caller commits the item after this, and a save cut in between must find
// this event again rather than make another.
void linkEvent(const std::string& clientId, const std::string& eventIdentifier) {
    if (clientId.empty() || eventIdentifier.empty()) return;
    auto& defaults = fnd::UserDefaults::standard();
    auto links = defaults.dictionaryForKey(kEventLinksKey).value_or(fnd::Dictionary());
    links[clientId] = fnd::Value(eventIdentifier);
    defaults.setObject(kEventLinksKey, fnd::Value(std::move(links)));
    if (!defaults.synchronize()) TQLog("Could not keep the calendar event of appointment %@", fnd::Value(clientId));
}

std::optional<std::string> reminderPath(const fnd::Value& reminder) {
    if (auto dimension = reminder.objectAs<TQMDimension>()) return dimension->path();
    return std::nullopt;
}

}  // namespace

TQMCalendarManager& TQMCalendarManager::sharedInstance() {
    // Never destroyed: the dispatch pool's threads outlive main().
    static TQMCalendarManager& manager = *new TQMCalendarManager();
    return manager;
}

TQMCalendarManager::TQMCalendarManager() : eventStore_(std::make_unique<dev::EventStore>()) {}

double TQMCalendarManager::timeintervalForReason(const std::string& path) {
    static const std::map<std::string, double> offsets = {
        {"/Data/alert[AtTimeOfEvent]", 0},   {"/Data/alert[5MinBefore]", -300},
        {"/Data/alert[15MinBefore]", -900},  {"/Data/alert[30MinBefore]", -1800},
        {"/Data/alert[1HourBefore]", -3600}, {"/Data/alert[2HourBefore]", -7200},
        {"/Data/alert[1DayBefore]", -86400}, {"/Data/alert[2DaysBefore]", -172800}};
    const auto found = offsets.find(path);
    return found == offsets.end() ? 0 : found->second;
}

void TQMCalendarManager::addOrUpdateActivityInCalendar(const std::shared_ptr<TQMItem>& item,
                                                       std::function<void(bool)> completion) {
    eventStore_->requestAccess(dev::EventStore::EntityType::Event,
                               [this, item, completion](bool granted, std::optional<fnd::Error>) {
                                   fnd::DispatchQueue::main()->sync([&] {
                                       if (!granted || !item) {
                                           if (completion) completion(false);
                                           return;
                                       }
                                       auto event = eventForActivity(item);
                                       const bool saved = event && createEvent(event, *eventStore_, item);
                                       if (completion) completion(saved);
                                   });
                               });
}

std::shared_ptr<dev::Event> TQMCalendarManager::eventForActivity(const std::shared_ptr<TQMItem>& item) {
    const std::string clientId = clientIdOf(*item);
    const std::string linked = linkedEventIdentifier(clientId);
    if (!linked.empty()) {
        // The event this device made: "appleEventId" may name another
        // device's event by now, so it is not asked.
        if (auto event = eventStore_->event(linked)) return event;
        return dev::Event::make();  // deleted in the calendar: made again
    }
    // Not linked on this device (kept before links were, or an item without
    // a client id yet): the item's own field, as it was read then, unless it
    // names the event of another appointment (a copy keeps the field).
    auto event = eventStore_->event(textOf(item->valueForKey("appleEventId")));
    if (!event) {
        auto found = findEventForCalenderIemId(item);
        // Not searched: no event is made that may be one more.
        if (!found) return nullptr;
        event = *found;
    }
    if (event && eventIsLinked(event->eventIdentifier())) event.reset();
    return event ? event : dev::Event::make();
}

std::optional<std::shared_ptr<dev::Event>> TQMCalendarManager::findEventForCalenderIemId(
    const std::shared_ptr<TQMItem>& item) {
    if (!item || !item->itemSchema()) return nullptr;
    const auto read = TQMDataManager::sharedInstance()->itemOfTypeOrFailure(item->itemSchema()->type(),
                                                                            item->header()->clientId());
    if (!read) return std::nullopt;
    const auto& stored = *read;
    if (!stored) return nullptr;
    const bool byDay =
        stored->itemSchema() && stored->itemSchema()->schemaFieldForField("startDate") != nullptr;
    const fnd::Value startValue = stored->valueForKey(byDay ? "startDate" : "startDateTime");
    const fnd::Value endValue = stored->valueForKey(byDay ? "endDate" : "endDateTime");
    if (!startValue.isDate() || !endValue.isDate()) return nullptr;
    const double spanEnd = endValue.date().timeIntervalSince1970();
    std::map<std::string, std::shared_ptr<dev::Event>> found;
    for (double start = startValue.date().timeIntervalSince1970(); start < spanEnd;
         start += kSearchStepSeconds) {
        const double end = std::min(start + kSearchWindowSeconds, spanEnd);
        for (auto& event : eventStore_->events(fnd::Date(start), fnd::Date(end)))
            found[event->eventIdentifier()] = event;
    }
    const std::string appleEventId = textOf(item->valueForKey("appleEventId"));
    for (const auto& [identifier, event] : found)
        if (event->calendarItemIdentifier() == appleEventId) return event;
    return nullptr;
}

bool TQMCalendarManager::createEvent(const std::shared_ptr<dev::Event>& event, dev::EventStore& store,
                                     const std::shared_ptr<TQMItem>& item) {
    auto dataManager = TQMDataManager::sharedInstance();
    const std::string title = textOf(item->valueForKey("title"));
    const std::string referenceType = textOf(item->valueForKey("referenceObjectType"));
    const std::string referenceId = textOf(item->valueForKey("referenceObjectId"));
    std::shared_ptr<TQMItem> reference;
    if (!referenceType.empty() && !referenceId.empty())
        reference = dataManager->itemOfType(referenceType, referenceId);
    event->setTitle(reference ? textOf(reference->valueForKey("name")) + " - " + title : title);

    const fnd::Date start = dateOf(*item, "startDateTime", "startDate");
    const fnd::Date end = dateOf(*item, "endDateTime", "endDate");
    event->setStartDate(start);
    event->setEndDate(end);
    const fnd::Calendar calendar = fnd::Calendar::current();
    const auto startParts = calendar.components(fnd::Calendar::Hour | fnd::Calendar::Minute, start);
    const auto endParts = calendar.components(fnd::Calendar::Hour | fnd::Calendar::Minute, end);
    if (startParts.hour == 0 && startParts.minute == 0 && endParts.hour == 23 && endParts.minute == 59)
        event->setAllDay(true);
    event->setLocation(textOf(item->valueForKey("location")));

    // One alarm for the reminder: an update replaces the alarm it had.
    if (const auto path = reminderPath(item->valueForKey("reminder"))) {
        event->clearAlarms();
        if (*path != "/Data/alert[None]") event->addAlarm(dev::Alarm{timeintervalForReason(*path)});
    }

    auto& defaults = fnd::UserDefaults::standard();
    std::string identifier = defaults.stringForKey(kDefaultCalendarKey).value_or("");
    // A calendar no longer on the device is chosen again, like a missing one.
    if (identifier.empty() || !store.calendar(identifier)) {
        findDefaultCalendarInEventStore(store);
        identifier = defaults.stringForKey(kDefaultCalendarKey).value_or("");
    }
    std::shared_ptr<dev::EventCalendar> chosen = identifier.empty() ? nullptr : store.calendar(identifier);
    if (!chosen) chosen = store.defaultCalendarForNewEvents();
    event->setCalendar(chosen);

    // An event the store has never saved has no identifier yet. When the item
    // still names one, that event is gone (deleted in the calendar), and the
    // new event's identifier replaces the stale one: otherwise every later
    // save would look for the deleted event and make yet another.
    const bool made = event->eventIdentifier().empty();
    fnd::Error error;
    if (!store.save(*event, dev::EventStore::Span::ThisEvent, &error)) {
        TQLog("Could not save the calendar event: %@", error.description());
        return false;
    }
    const std::string clientId = clientIdOf(*item);
    // A new event replaces the item's identifier only in place of this
    // device's own linked (deleted) event: unlinked here, the identifier may
    // name another device's event, which that device, saved before links
    // were kept, still finds its event by.
    const bool replacesOwn = clientId.empty() || !linkedEventIdentifier(clientId).empty();
    linkEvent(clientId, event->eventIdentifier());
    if ((made && replacesOwn) || textOf(item->valueForKey("appleEventId")).empty()) {
        const bool calDav = chosen && chosen->type() == dev::EventCalendar::Type::CalDAV;
        item->setValueForKey("appleEventId",
                             fnd::Value(calDav ? event->calendarItemIdentifier() : event->eventIdentifier()));
    }
    TQLog("item is: %@", fnd::Value(item->dataDict()));
    return true;
}

void TQMCalendarManager::findDefaultCalendarInEventStore(dev::EventStore& store) {
    auto& defaults = fnd::UserDefaults::standard();
    const std::string current = defaults.stringForKey(kDefaultCalendarKey).value_or("");
    if (!current.empty() && store.calendar(current)) {
        defaults.synchronize();
        return;
    }
    std::vector<std::string> titles;
    if (auto definition = TQMDataManager::sharedInstance()->definitionOfType("appDef", "gadget")) {
        const std::string title = textOf(definition->valueForKey("defaultCalendar"));
        if (!title.empty()) titles.push_back(title);
    }
    titles.push_back(kFallbackCalendarTitle);
    std::shared_ptr<dev::EventCalendar> chosen;
    for (const auto& title : titles) {
        for (const auto& calendar : store.calendars())
            if (calendar->title() == title) chosen = calendar;
    }
    if (!chosen) chosen = store.defaultCalendarForNewEvents();
    if (chosen) defaults.setObject(kDefaultCalendarKey, fnd::Value(chosen->identifier()));
    defaults.synchronize();
}

}  // namespace tq

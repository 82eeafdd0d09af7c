/*
 * Calendars are equal when their identifiers match, whatever their titles or sources.
 */
#include "device/EventCalendar.h"

namespace dev {

bool EventCalendar::isEqual(const fnd::Object& other) const {
    auto* calendar = dynamic_cast<const EventCalendar*>(&other);
    return calendar && calendar->identifier_ == identifier_;
}

}  // namespace dev

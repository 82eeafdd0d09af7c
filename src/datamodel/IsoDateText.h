#pragma once
// The ISO 8601 text of item JSON: "yyyy-MM-dd'T'HH:mm:ss" in the device zone,
// then "Z" when the zone's offset is under one minute, else "+hhmm". Each
// thread uses its own formatter.
#include <optional>
#include <string>

#include "foundation/Date.h"

namespace tq {

std::string isoStringFromDate(fnd::Date date);
// Date and time with "T" and an optional offset ("Z", "+01", "+0100", "+01:00");
// without an offset the time is local to the device zone.
std::optional<fnd::Date> dateFromIsoString(const std::string& text);
// Exactly "dddd-dd-dd": that day at 00:00:00 in the device zone.
std::optional<fnd::Date> dateFromDayString(const std::string& text);

}  // namespace tq

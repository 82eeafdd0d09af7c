#pragma once
// The library's date and time functions: clock texts (epoch seconds), RDS
// texts ("yyyy-MM-dd HH:mm:ss"), display texts, relative texts, calendar
// components and the signed-in user's time zone. "Now" is fnd::Clock's;
// calendar arithmetic is Gregorian in the device zone (TQKDate).
//
// Display functions configure the manager's shared date formatter and leave
// it so: an attribute a function does not set keeps the previous call's value
// (the "held" time zone included), for every thread. GMT and ISO texts use
// the per-thread formatters.
#include <optional>
#include <string>

#include "foundation/Date.h"
#include "foundation/TimeZone.h"
#include "foundation/Value.h"

namespace tq {

class TQMFunctionManager;

class TQMDateFunctions {
  public:
    // Registers every date function in the manager's registry.
    static void registerIn(TQMFunctionManager& manager);

    // Support operations for direct callers.
    // The start of today (device calendar) plus n days.
    static fnd::Date dateWithDay(int n);
    // Now minus r1 days plus r2 hours plus r3 minutes (r1 < n, r2 < 23, r3 < 59),
    // drawn from fnd::Random::shared().
    static fnd::Date generateRandomDateWithinDaysBeforeToday(int n);
    // The zone named by the "timeZone" attribute of the dimension of the
    // user's position's orgPath, else the device zone.
    static fnd::TimeZone userTimeZone();

    // Single functions other parts of the system call directly.
    static fnd::Value dateInGMTWithTime(const fnd::Value& date);
    static fnd::Value toShortDate(const fnd::Value& date);
    static fnd::Value toShortDateWithTime(const fnd::Value& date);
    static std::optional<fnd::Date> parseDateFromObj(const fnd::Value& value);
};

}  // namespace tq

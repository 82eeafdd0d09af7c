#pragma once
// Date rules shared by the library: keyword dates ("today", "endOfDay" ...),
// the first days of weeks, months, quarters and years, calendar arithmetic,
// the millisecond text of a date and a few display texts.
//
// Every operation works in a Gregorian calendar in the device's current time
// zone (fnd::TimeZone::defaultZone()) and locale, read at each call, so tests
// pin both. Results named "day" are at 00:00:00. Building from fields is
// lenient (day 31 of April is May 1); adding days keeps the wall-clock time,
// adding hours adds elapsed time.
#include <functional>
#include <optional>
#include <string>

#include "foundation/Calendar.h"
#include "foundation/Date.h"
#include "foundation/DateFormatter.h"

namespace tq {

class TQKDate {
public:
    // Computed from now (fnd::Date::now()).
    // "startOfDay"/"today", "endOfDay" (today + 24 elapsed hours), "now",
    // "tomorrow"; anything else (case counts) or none gives none.
    static std::optional<fnd::Date> dateFromKeyword(const std::optional<std::string>& keyword);
    static fnd::Date today();
    static fnd::Date tomorrow();
    static fnd::Date yesterday();

    // Week start day: 0 weeks begin on Saturday, 1 on Sunday, any other value
    // makes weekStartDate and weekEndDate day 1 of the month.
    static int getWeekStartDay();
    static void setWeekStartDay(int day);
    static fnd::Date weekStartDate();
    static fnd::Date weekEndDate();  // the first day of the following week

    static void zeroOutTimeComponents(fnd::DateComponents& components);
    static fnd::Date firstDayOfQuarterFromDate(fnd::Date date);
    static fnd::Date firstDayOfCurrentQuarter();
    static fnd::Date firstDayOfPreviousQuarter();
    static fnd::Date firstDayOfNextQuarter();
    static fnd::Date oneQuarterAgoFromToday();
    static fnd::Date firstDayOfCurrentMonth();
    static fnd::Date firstDayOfPreviousMonth();
    static fnd::Date firstDayOfNextMonth();
    static fnd::Date oneMonthAgoFromToday();
    static fnd::Date firstDayOfCurrentWeek();  // Monday on or before today
    static fnd::Date firstDayOfPreviousWeek();
    // Signed count of calendar days (ordinal day in era of `to` minus that of `from`).
    static long long daysWithinEraFromDate(fnd::Date from, fnd::Date to);

    // Operations on a date d.
    static int year(fnd::Date d);
    static int month(fnd::Date d);
    static fnd::Date dateBySettingMonth(fnd::Date d, int month);
    static fnd::Date dateBySettingDay(fnd::Date d, int day);
    // As dateBySettingDay in the zone of the abbreviation ("GMT"); an unknown
    // abbreviation keeps the device zone.
    static fnd::Date dateBySettingDayWithTimeZone(fnd::Date d, int day, const std::string& abbreviation);
    static fnd::Date dateWithZeroTime(fnd::Date d);
    static fnd::Date dateWithStartOfDayTime(fnd::Date d) { return dateWithZeroTime(d); }
    static fnd::Date dateWithEndOfDayTime(fnd::Date d);  // next day's 00:00:00
    static fnd::Date endOfDay(fnd::Date d);              // 23:59:59 of d's day
    static fnd::Date dateByTimeEndOfDay(fnd::Date d) { return endOfDay(d); }
    static fnd::Date minimumDateForSameYear(fnd::Date d);
    static fnd::Date maximumDateForSameYear(fnd::Date d);  // December 31, 00:00:00
    static fnd::Date minimumDateForSameMonth(fnd::Date d);
    static fnd::Date maximumDateForSameMonth(fnd::Date d);
    static fnd::Date lastDayOfMonth(fnd::Date d) { return maximumDateForSameMonth(d); }
    static int numberOfDaysInMonthCount(fnd::Date d);
    static std::string javaTime(fnd::Date d);  // whole milliseconds since 1970
    static std::string monthName(fnd::Date d);
    static std::string yearString(fnd::Date d);
    static long long daysWithinEraToDate(fnd::Date d, fnd::Date other);

    // Calendar arithmetic; a subtraction adds the negated count.
    static fnd::Date dateByAddingMonths(fnd::Date d, int n);
    static fnd::Date dateBySubtractingMonths(fnd::Date d, int n) { return dateByAddingMonths(d, -n); }
    static fnd::Date dateBySubtractingYears(fnd::Date d, int n);
    static fnd::Date dateByAddingDays(fnd::Date d, int n);
    static fnd::Date dateBySubtractingDays(fnd::Date d, int n) { return dateByAddingDays(d, -n); }
    static fnd::Date dateByAddingHours(fnd::Date d, int n);
    static fnd::Date dateBySubtractingHours(fnd::Date d, int n) { return dateByAddingHours(d, -n); }
    static fnd::Date dateByAddingMinutes(fnd::Date d, int n);
    static fnd::Date dateBySubtractingMinutes(fnd::Date d, int n) { return dateByAddingMinutes(d, -n); }
    static fnd::Date dateByAddingSeconds(fnd::Date d, int n);
    static fnd::Date dateBySubtractingSeconds(fnd::Date d, int n) { return dateByAddingSeconds(d, -n); }

    // The shared date formatter. It is guarded by a lock: a caller configures
    // and formats inside `fn`; settings carry over to the next caller.
    static void withDateFormatter(const std::function<void(fnd::DateFormatter&)>& fn);
    static std::string shortDateString(fnd::Date d);         // "MM/dd/yyyy"
    static std::string longDateString(fnd::Date d);          // long date style
    static std::string longDateWithTimeString(fnd::Date d);  // long date and time styles
    // Drops the shared formatter so the next use builds one in the current locale.
    static void resetForTesting();
};

}  // namespace tq

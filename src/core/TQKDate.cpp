/*
 * Derives dates by splitting a date into year, month and day in the device's calendar, changing
 * fields and building it again, or by letting the calendar step by a unit. The helpers dayOf and
 * add do this work for many of the public functions; steps of hours, minutes and seconds add
 * elapsed time instead. Two pieces of state are shared: the week start setting, which is atomic,
 * and one display formatter, which is used only under its lock.
 */
#include "core/TQKDate.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>
#include <mutex>

#include "foundation/Format.h"
#include "foundation/Locale.h"
#include "foundation/TimeZone.h"

namespace tq {

namespace {

using fnd::Calendar;
using fnd::Date;
using fnd::DateComponents;

// Starts at 0, weeks from Saturday. The setter stores any number; weekBoundary decides what values
// other than 0 and 1 mean.
std::atomic<int> gWeekStartDay{0};

// Built anew for each call, so a changed zone or locale counts from the next call on.
Calendar deviceCalendar() { return Calendar(fnd::TimeZone::defaultZone(), fnd::Locale::current()); }

constexpr unsigned kYmd = Calendar::Year | Calendar::Month | Calendar::Day;

// When the calendar cannot build the fields, the fallback comes back as it is, time of day
// included.
Date build(const Calendar& cal, const DateComponents& c, Date fallback) {
    return cal.dateFromComponents(c).value_or(fallback);
}

Date add(Calendar::Unit unit, int n, Date d) { return deviceCalendar().dateByAdding(unit, n, d).value_or(d); }

// d's year and month with the given day (or d's own), 00:00:00.
Date dayOf(Date d, std::optional<int> month, std::optional<int> day) {
    // One calendar both splits and builds, so the two steps share a zone even if the default
    // changes in between.
    const Calendar cal = deviceCalendar();
    DateComponents c = cal.components(kYmd, d);
    if (month) c.month = month;
    if (day) c.day = day;
    TQKDate::zeroOutTimeComponents(c);
    return build(cal, c, d);
}

struct SharedFormatter {
    std::mutex mutex;
    std::unique_ptr<fnd::DateFormatter> formatter;
};

SharedFormatter& sharedFormatter() {
    static SharedFormatter* shared = new SharedFormatter();  // lives for the process
    return *shared;
}

}  // namespace

std::optional<Date> TQKDate::dateFromKeyword(const std::optional<std::string>& keyword) {
    if (!keyword) return std::nullopt;
    const std::string& k = *keyword;
    if (k == "startOfDay" || k == "today") return today();
    // Elapsed seconds, not a calendar step: if the clocks go forward an hour during today, this is
    // 01:00 tomorrow.
    if (k == "endOfDay") return today().byAdding(24 * 3600.0);
    if (k == "now") return Date::now();
    if (k == "tomorrow") return tomorrow();
    return std::nullopt;
}

Date TQKDate::today() { return dateWithZeroTime(Date::now()); }
// The calendar step carries over month and year ends; the time of day it keeps is cut off
// afterwards.
Date TQKDate::tomorrow() { return dateWithZeroTime(add(Calendar::Day, 1, Date::now())); }
Date TQKDate::yesterday() { return dateWithZeroTime(add(Calendar::Day, -1, Date::now())); }

int TQKDate::getWeekStartDay() { return gWeekStartDay.load(); }
void TQKDate::setWeekStartDay(int day) { gWeekStartDay.store(day); }

namespace {
Date weekBoundary(bool end) {
    const int setting = TQKDate::getWeekStartDay();
    if (setting != 0 && setting != 1) return dayOf(Date::now(), std::nullopt, 1);
    // Counted in days back from today, whatever week of the month the
    // locale's calendar would put today in.
    const int firstWeekday = setting == 0 ? 7 : 1;  // Saturday or Sunday, as Weekday counts them
    const Date today = TQKDate::today();
    const int weekday = deviceCalendar().component(Calendar::Weekday, today);
    // Adding 7 before the remainder keeps the count from going negative. On a Wednesday (4),
    // setting 0 gives (4 - 7 + 7) % 7 = 4 days back to Saturday, and setting 1 gives (4 - 1 + 7) %
    // 7 = 3 days back to Sunday.
    const Date start = TQKDate::dateWithZeroTime(add(Calendar::Day, -((weekday - firstWeekday + 7) % 7), today));
    // The end is exclusive. It is zeroed again because a start moved off midnight by a clock
    // change would pass its time of day on.
    return end ? TQKDate::dateWithZeroTime(add(Calendar::Day, 7, start)) : start;
}
}  // namespace

Date TQKDate::weekStartDate() { return weekBoundary(false); }
Date TQKDate::weekEndDate() { return weekBoundary(true); }

void TQKDate::zeroOutTimeComponents(DateComponents& components) {
    components.hour = 0;
    components.minute = 0;
    components.second = 0;
}

Date TQKDate::firstDayOfQuarterFromDate(Date date) {
    const int m = month(date);
    // For August, q = (8 - 1) / 3 + 1 = 3, and the quarter's first month is 3 * 3 - 2 = 7, July.
    const int q = (m - 1) / 3 + 1;
    return dayOf(date, 3 * q - 2, 1);
}

Date TQKDate::firstDayOfCurrentQuarter() { return firstDayOfQuarterFromDate(Date::now()); }
Date TQKDate::firstDayOfPreviousQuarter() {
    // The day before this quarter lies in the previous one, whatever the year. From January 1 it
    // is December 31, which gives October 1 of the year before.
    return firstDayOfQuarterFromDate(add(Calendar::Day, -1, firstDayOfCurrentQuarter()));
}
Date TQKDate::firstDayOfNextQuarter() { return add(Calendar::Month, 3, firstDayOfCurrentQuarter()); }
Date TQKDate::oneQuarterAgoFromToday() { return firstDayOfCurrentQuarter(); }
Date TQKDate::firstDayOfCurrentMonth() { return dayOf(Date::now(), std::nullopt, 1); }
Date TQKDate::firstDayOfPreviousMonth() { return dayOf(add(Calendar::Month, -1, Date::now()), std::nullopt, 1); }
// Steps from day 1, which every month has, so the lengths of the months do not matter.
Date TQKDate::firstDayOfNextMonth() { return add(Calendar::Month, 1, firstDayOfCurrentMonth()); }
Date TQKDate::oneMonthAgoFromToday() { return dateWithZeroTime(add(Calendar::Month, -1, Date::now())); }

// Weeks begin on Monday here, whatever setWeekStartDay was given.
Date TQKDate::firstDayOfCurrentWeek() {
    const Date t = today();
    const int weekday = deviceCalendar().component(Calendar::Weekday, t);  // 1 Sunday ... 7 Saturday
    // Monday (2) gives 7 % 7 = 0, and Sunday (1) gives 6, so a Sunday belongs to the week begun
    // six days earlier.
    const int back = (weekday + 5) % 7;                                    // days since Monday
    return add(Calendar::Day, -back, t);
}
Date TQKDate::firstDayOfPreviousWeek() { return add(Calendar::Day, -7, firstDayOfCurrentWeek()); }

// Counts changes of date, not spans of 24 hours: 23:00 to 01:00 the next morning is 1. The result
// is negative when the second date falls on an earlier day.
long long TQKDate::daysWithinEraFromDate(Date from, Date to) {
    const Calendar cal = deviceCalendar();
    return cal.ordinalDayInEra(to) - cal.ordinalDayInEra(from);
}

int TQKDate::year(Date d) { return deviceCalendar().component(Calendar::Year, d); }
int TQKDate::month(Date d) { return deviceCalendar().component(Calendar::Month, d); }
// The day of the month is kept and may roll over: January 31 set to month 2 becomes March 3, or
// March 2 in a leap year. The time of day is lost.
Date TQKDate::dateBySettingMonth(Date d, int m) { return dayOf(d, m, std::nullopt); }
Date TQKDate::dateBySettingDay(Date d, int day) { return dayOf(d, std::nullopt, day); }

Date TQKDate::dateBySettingDayWithTimeZone(Date d, int day, const std::string& abbreviation) {
    Calendar cal = deviceCalendar();
    // The zone must be set before the date is split, since it decides which month the instant
    // falls in as well as where midnight lies.
    if (auto zone = fnd::TimeZone::withAbbreviation(abbreviation)) cal.setTimeZone(*zone);
    DateComponents c = cal.components(kYmd, d);
    c.day = day;
    zeroOutTimeComponents(c);
    return build(cal, c, d);
}

Date TQKDate::dateWithZeroTime(Date d) { return dayOf(d, std::nullopt, std::nullopt); }

Date TQKDate::dateWithEndOfDayTime(Date d) {
    const Calendar cal = deviceCalendar();
    DateComponents c = cal.components(kYmd, d);
    zeroOutTimeComponents(c);
    // Hour 24 relies on the lenient build to roll over to the next day's midnight, so days of 23
    // or 25 hours come out right too.
    c.hour = 24;
    return build(cal, c, d);
}

Date TQKDate::endOfDay(Date d) {
    const Calendar cal = deviceCalendar();
    DateComponents c = cal.components(kYmd, d);
    c.hour = 23;
    c.minute = 59;
    // The last whole second of the day; an instant such as 23:59:59.5 lies after it, which matters
    // when this is used as an upper bound.
    c.second = 59;
    return build(cal, c, d);
}

Date TQKDate::minimumDateForSameYear(Date d) { return dayOf(d, 1, 1); }
Date TQKDate::maximumDateForSameYear(Date d) { return dayOf(d, 12, 31); }
Date TQKDate::minimumDateForSameMonth(Date d) { return dayOf(d, std::nullopt, 1); }
// The day count comes from d's own month, so the lenient build has nothing to roll over.
Date TQKDate::maximumDateForSameMonth(Date d) { return dayOf(d, std::nullopt, numberOfDaysInMonthCount(d)); }
int TQKDate::numberOfDaysInMonthCount(Date d) { return deviceCalendar().daysInMonth(d); }

std::string TQKDate::javaTime(Date d) {
    const double ms = std::round(d.timeIntervalSince1970() * 1000.0);
    const std::string text = fnd::formatPrintf("%.0f", {fnd::Value(ms)});
    // A date less than half a millisecond before 1970 rounds to negative zero, which prints as
    // "-0".
    return text == "-0" ? "0" : text;
}

std::string TQKDate::monthName(Date d) {
    const auto symbols = fnd::Locale::current().monthSymbols();
    const int m = month(d);
    // Months count from 1 and the symbols from 0; a month without a symbol gives an empty string.
    if (m < 1 || static_cast<std::size_t>(m) > symbols.size()) return {};
    return symbols[static_cast<std::size_t>(m - 1)];
}

std::string TQKDate::yearString(Date d) {
    // A formatter of its own needs no lock and leaves the shared one's settings alone.
    fnd::DateFormatter formatter;
    formatter.setPattern("yyyy");
    return formatter.format(d);
}

long long TQKDate::daysWithinEraToDate(Date d, Date other) { return std::llabs(daysWithinEraFromDate(d, other)); }

Date TQKDate::dateByAddingMonths(Date d, int n) { return add(Calendar::Month, n, d); }
Date TQKDate::dateBySubtractingYears(Date d, int n) { return add(Calendar::Year, -n, d); }
Date TQKDate::dateByAddingDays(Date d, int n) { return add(Calendar::Day, n, d); }
Date TQKDate::dateByAddingHours(Date d, int n) { return d.byAdding(3600.0 * n); }
Date TQKDate::dateByAddingMinutes(Date d, int n) { return d.byAdding(60.0 * n); }
Date TQKDate::dateByAddingSeconds(Date d, int n) { return d.byAdding(static_cast<double>(n)); }

// The lock is held while fn runs and is not recursive, so fn must not call back into this function
// or the display texts built on it. Nor may fn keep the reference, since resetForTesting destroys
// the formatter.
void TQKDate::withDateFormatter(const std::function<void(fnd::DateFormatter&)>& fn) {
    SharedFormatter& shared = sharedFormatter();
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (!shared.formatter) shared.formatter = std::make_unique<fnd::DateFormatter>();
    shared.formatter->setLocale(fnd::Locale::current());  // the host's, even one installed after the first call
    fn(*shared.formatter);
}

std::string TQKDate::shortDateString(Date d) {
    std::string text;
    withDateFormatter([&](fnd::DateFormatter& f) {
        // Zone, style and pattern are set on each call because the previous user's settings are
        // still in place.
        f.setTimeZone(fnd::TimeZone::defaultZone());
        f.setTimeStyle(fnd::DateFormatter::Style::None);
        f.setPattern("MM/dd/yyyy");
        text = f.format(d);
    });
    return text;
}

std::string TQKDate::longDateString(Date d) {
    std::string text;
    withDateFormatter([&](fnd::DateFormatter& f) {
        f.setTimeZone(fnd::TimeZone::defaultZone());
        // Without this, the long time style left by longDateWithTimeString would add the time to
        // the text.
        f.setTimeStyle(fnd::DateFormatter::Style::None);
        f.setDateStyle(fnd::DateFormatter::Style::Long);
        text = f.format(d);
    });
    return text;
}

std::string TQKDate::longDateWithTimeString(Date d) {
    std::string text;
    withDateFormatter([&](fnd::DateFormatter& f) {
        f.setTimeZone(fnd::TimeZone::defaultZone());
        f.setDateStyle(fnd::DateFormatter::Style::Long);
        f.setTimeStyle(fnd::DateFormatter::Style::Long);
        text = f.format(d);
    });
    return text;
}

void TQKDate::resetForTesting() {
    SharedFormatter& shared = sharedFormatter();
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.formatter.reset();
}

}  // namespace tq

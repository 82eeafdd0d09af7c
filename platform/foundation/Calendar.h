#pragma once
// A Gregorian calendar in a time zone and locale: splits dates into fields,
// builds dates from fields, and does calendar arithmetic.
//
// Rules callers rely on:
// - Months are 1-12, weekday is 1 = Sunday ... 7 = Saturday.
// - dateFromComponents is lenient: a field beyond its range carries into the next
//   larger one (hour 24 is the next day's 00:00, April 31 is May 1). Fields not
//   given take their lowest value (year 1, month 1, day 1, time 00:00:00).
// - Adding months or years keeps the day of month, or clamps it to the target
//   month's last day; adding days keeps the wall-clock time across daylight-saving
//   changes; adding hours, minutes or seconds adds elapsed time.
// - A Calendar is a value; const operations are safe from several threads.
#include <memory>
#include <optional>

#include "foundation/Date.h"
#include "foundation/Locale.h"
#include "foundation/TimeZone.h"

namespace fnd {

// Calendar fields; an absent field is "not given" (in) or "not asked for" (out).
struct DateComponents {
    std::optional<int> era;  // 0 = before Christ, 1 = anno Domini
    std::optional<int> year;
    std::optional<int> month;  // 1-12
    std::optional<int> day;    // 1-31
    std::optional<int> hour;
    std::optional<int> minute;
    std::optional<int> second;
    std::optional<int> weekday;      // 1 = Sunday ... 7 = Saturday
    std::optional<int> weekOfMonth;  // weeks as the calendar's first weekday counts them

    friend bool operator==(const DateComponents&, const DateComponents&) = default;
};

class Calendar {
  public:
    enum Unit : unsigned {
        Era = 1u << 0,
        Year = 1u << 1,
        Month = 1u << 2,
        Day = 1u << 3,
        Hour = 1u << 4,
        Minute = 1u << 5,
        Second = 1u << 6,
        Weekday = 1u << 7,
        WeekOfMonth = 1u << 8,
    };

    // Gregorian in the device zone and the current locale (read when called).
    static Calendar gregorian();
    // The device's calendar; the device calendar here is always Gregorian.
    static Calendar current();
    Calendar(TimeZone zone, Locale locale);

    // Settings.
    const TimeZone& timeZone() const { return zone_; }
    void setTimeZone(TimeZone zone) { zone_ = std::move(zone); }
    const Locale& locale() const { return locale_; }
    // Changing the locale also takes that locale's first weekday.
    void setLocale(Locale locale);
    int firstWeekday() const { return firstWeekday_; }  // 1 = Sunday, 2 = Monday
    void setFirstWeekday(int weekday);                  // ignored outside 1-7

    // Fields of a date. `units` is a mask of Unit values.
    DateComponents components(unsigned units, Date date) const;
    int component(Unit unit, Date date) const;
    // The day's number within its era: 1 for the era's first day.
    long long ordinalDayInEra(Date date) const;

    // Building and moving. No date when the fields cannot be resolved.
    std::optional<Date> dateFromComponents(const DateComponents& components) const;
    std::optional<Date> dateByAdding(Unit unit, int amount, Date date) const;
    // Adds the given fields, larger units first. Era, weekday and week fields are ignored.
    std::optional<Date> dateByAdding(const DateComponents& amounts, Date date) const;

    // Whole units from one date to another (negative when `to` is earlier), the
    // larger units taken first: Year, Month, Day, Hour, Minute, Second.
    DateComponents componentsBetween(unsigned units, Date from, Date to) const;

    // Boundaries.
    Date startOfDay(Date date) const;      // the first moment of the day
    int daysInMonth(Date date) const;      // 28-31
    Date startOfQuarter(Date date) const;  // day 1 of January, April, July or October, 00:00

  private:
    TimeZone zone_;
    Locale locale_;
    int firstWeekday_;
};

}  // namespace fnd

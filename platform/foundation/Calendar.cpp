/*
 * Answers calendar questions by building a new ICU Gregorian calendar for the question, from the
 * stored zone, locale and first weekday. No ICU object outlives a call, so const methods share no
 * changing state between threads. Dates enter through makeAt, or as fields through makeIcu, and
 * leave through timeOf, which turns an ICU failure into no value. One table links units, ICU
 * fields and DateComponents members, so the methods that read, add or compare fields can loop over
 * units.
 */
#include "foundation/Calendar.h"

#include <unicode/gregocal.h>

#include "foundation/detail/IcuDates.h"

namespace fnd {

namespace {

using IcuCalendar = std::unique_ptr<icu::Calendar>;

// Falls back to 1, Sunday, when ICU cannot make a calendar for the locale.
int firstWeekdayOf(const Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar cal(detail::icuLocale(locale), status);
    if (U_FAILURE(status)) return 1;
    return static_cast<int>(cal.getFirstDayOfWeek(status));
}

struct Field {
    Calendar::Unit unit;
    UCalendarDateFields field;
    std::optional<int> DateComponents::*member;
    int offset;  // ICU value + offset = our value (months are 0-based in ICU)
};

// fieldFor and components() both search this table, so a new unit needs a row here before either
// can handle it.
constexpr Field kCalendarFields[] = {
    {Calendar::Era, UCAL_ERA, &DateComponents::era, 0},
    {Calendar::Year, UCAL_YEAR, &DateComponents::year, 0},
    {Calendar::Month, UCAL_MONTH, &DateComponents::month, 1},
    {Calendar::Day, UCAL_DATE, &DateComponents::day, 0},
    {Calendar::Hour, UCAL_HOUR_OF_DAY, &DateComponents::hour, 0},
    {Calendar::Minute, UCAL_MINUTE, &DateComponents::minute, 0},
    {Calendar::Second, UCAL_SECOND, &DateComponents::second, 0},
    {Calendar::Weekday, UCAL_DAY_OF_WEEK, &DateComponents::weekday, 0},
    {Calendar::WeekOfMonth, UCAL_WEEK_OF_MONTH, &DateComponents::weekOfMonth, 0},
};

const Field* fieldFor(Calendar::Unit unit) {
    for (const auto& f : kCalendarFields) {
        if (f.unit == unit) return &f;
    }
    return nullptr;
}

// ICU resolves fields in 32-bit arithmetic and wraps silently past about 5.8
// million years. Keeping each field within a million years of span keeps any sum
// of them in reach; beyond that there is no date.
bool withinReach(const DateComponents& c) {
    auto within = [](const std::optional<int>& v, long long limit) {
        return !v || (*v <= limit && *v >= -limit);
    };
    // Hours, minutes and seconds need no check: even the largest int of hours is only about
    // 245,000 years.
    constexpr long long kYears = 1'000'000;
    return within(c.year, kYears) && within(c.month, 12 * kYears) && within(c.day, 366 * kYears) &&
           within(c.weekOfMonth, 53 * kYears) && within(c.weekday, 366 * kYears);
}

// Fields in the order additions and differences take them: larger units first.
constexpr Calendar::Unit kArithmeticOrder[] = {Calendar::Year, Calendar::Month,  Calendar::Day,
                                               Calendar::Hour, Calendar::Minute, Calendar::Second};

}  // namespace

Calendar Calendar::gregorian() {
    return Calendar(TimeZone::defaultZone(), Locale::current());
}
Calendar Calendar::current() {
    return gregorian();
}

// The first weekday is computed from the member, as the parameter has been moved from by then.
// This relies on locale_ being declared before firstWeekday_.
Calendar::Calendar(TimeZone zone, Locale locale)
    : zone_(std::move(zone)), locale_(std::move(locale)), firstWeekday_(firstWeekdayOf(locale_)) {}

void Calendar::setLocale(Locale locale) {
    locale_ = std::move(locale);
    // This replaces a weekday chosen earlier with setFirstWeekday, so call that after setLocale.
    firstWeekday_ = firstWeekdayOf(locale_);
}

void Calendar::setFirstWeekday(int weekday) {
    if (weekday >= 1 && weekday <= 7) firstWeekday_ = weekday;
}

namespace {

IcuCalendar makeIcu(const TimeZone& zone, const Locale& locale, int firstWeekday) {
    UErrorCode status = U_ZERO_ERROR;
    IcuCalendar cal(new icu::GregorianCalendar(detail::icuZone(zone), detail::icuLocale(locale), status));
    if (U_FAILURE(status)) return nullptr;
    // Lenient mode makes ICU carry fields beyond their range into the next larger one instead of
    // failing.
    cal->setLenient(true);
    cal->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(firstWeekday));
    return cal;
}

IcuCalendar makeAt(const TimeZone& zone, const Locale& locale, int firstWeekday, Date date) {
    IcuCalendar cal = makeIcu(zone, locale, firstWeekday);
    if (!cal) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    cal->setTime(detail::toUDate(date), status);
    return U_SUCCESS(status) ? std::move(cal) : nullptr;
}

std::optional<Date> timeOf(icu::Calendar& cal) {
    UErrorCode status = U_ZERO_ERROR;
    double millis = cal.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return detail::fromUDate(millis);
}

void zeroTime(icu::Calendar& cal) {
    cal.set(UCAL_HOUR_OF_DAY, 0);
    cal.set(UCAL_MINUTE, 0);
    cal.set(UCAL_SECOND, 0);
    // Without this the fraction of a second of the original date would remain in the result.
    cal.set(UCAL_MILLISECOND, 0);
}

}  // namespace

DateComponents Calendar::components(unsigned units, Date date) const {
    DateComponents out;
    IcuCalendar cal = makeAt(zone_, locale_, firstWeekday_, date);
    if (!cal) return out;
    for (const auto& f : kCalendarFields) {
        if (!(units & f.unit)) continue;
        UErrorCode status = U_ZERO_ERROR;
        int value = cal->get(f.field, status);
        // ICU gives 0 for January, and the offset of 1 makes it month 1. A field that ICU cannot
        // give stays absent.
        if (U_SUCCESS(status)) out.*f.member = value + f.offset;
    }
    return out;
}

int Calendar::component(Unit unit, Date date) const {
    const Field* f = fieldFor(unit);
    if (!f) return 0;
    // 0 stands for a failure too, so for Era it cannot be told from the era before Christ.
    return (components(unit, date).*f->member).value_or(0);
}

long long Calendar::ordinalDayInEra(Date date) const {
    IcuCalendar cal = makeAt(zone_, locale_, firstWeekday_, date);
    if (!cal) return 0;
    UErrorCode status = U_ZERO_ERROR;
    int era = cal->get(UCAL_ERA, status);
    long long day = cal->get(UCAL_JULIAN_DAY, status);
    // Era and day must be read before this, as clear() wipes the date. The calendar is then set to
    // January 1 of year 1 in the same era, and the difference of the two Julian day numbers, plus
    // 1, is the result: January 2 of year 1 AD gives 2.
    cal->clear();
    cal->set(UCAL_ERA, era);
    cal->set(1, UCAL_JANUARY, 1);
    long long first = cal->get(UCAL_JULIAN_DAY, status);
    // ICU calls do nothing once status holds a failure, so one check covers all the reads above.
    if (U_FAILURE(status)) return 0;
    return day - first + 1;
}

std::optional<Date> Calendar::dateFromComponents(const DateComponents& c) const {
    if (!withinReach(c)) return std::nullopt;
    IcuCalendar cal = makeIcu(zone_, locale_, firstWeekday_);
    if (!cal) return std::nullopt;
    // A new ICU calendar starts at the present moment; without clearing, fields not set below,
    // such as milliseconds, would leak into the result.
    cal->clear();
    cal->set(UCAL_ERA, c.era.value_or(1));
    cal->set(UCAL_YEAR, c.year.value_or(1));
    // Month 13 becomes ICU month 12, which carries into January of the next year.
    cal->set(UCAL_MONTH, c.month.value_or(1) - 1);
    if (c.weekOfMonth || c.weekday) {
        // Week fields name the day unless a day of month is given too.
        if (c.weekOfMonth) cal->set(UCAL_WEEK_OF_MONTH, *c.weekOfMonth);
        if (c.weekday) cal->set(UCAL_DAY_OF_WEEK, *c.weekday);
        // Where fields conflict, ICU follows the one set last, so the day of month has to come
        // after the week fields.
        if (c.day) cal->set(UCAL_DATE, *c.day);
    } else {
        // The default day belongs in this branch only; set beside week fields, it would override
        // them.
        cal->set(UCAL_DATE, c.day.value_or(1));
    }
    cal->set(UCAL_HOUR_OF_DAY, c.hour.value_or(0));
    cal->set(UCAL_MINUTE, c.minute.value_or(0));
    cal->set(UCAL_SECOND, c.second.value_or(0));
    return timeOf(*cal);
}

std::optional<Date> Calendar::dateByAdding(Unit unit, int amount, Date date) const {
    DateComponents amounts;
    const Field* f = fieldFor(unit);
    if (!f) return std::nullopt;
    // Era, Weekday and WeekOfMonth have a table row and get this far, but the overload called
    // below skips them, so the date comes back unchanged.
    amounts.*f->member = amount;
    return dateByAdding(amounts, date);
}

std::optional<Date> Calendar::dateByAdding(const DateComponents& amounts, Date date) const {
    if (!withinReach(amounts)) return std::nullopt;
    IcuCalendar cal = makeAt(zone_, locale_, firstWeekday_, date);
    if (!cal) return std::nullopt;
    // The order changes the result: January 30, 2023 plus one month and one day goes to February
    // 28 and then March 1, while adding the day first would end on February 28.
    for (Unit unit : kArithmeticOrder) {
        const Field* f = fieldFor(unit);
        const auto& amount = amounts.*f->member;
        if (!amount || *amount == 0) continue;
        UErrorCode status = U_ZERO_ERROR;
        double before = cal->getTime(status);
        cal->add(f->field, *amount, status);
        double after = cal->getTime(status);
        // A result on the wrong side of the start wrapped around the calendar's range.
        if (U_FAILURE(status) || (*amount > 0 ? after < before : after > before)) return std::nullopt;
    }
    return timeOf(*cal);
}

DateComponents Calendar::componentsBetween(unsigned units, Date from, Date to) const {
    DateComponents out;
    IcuCalendar cal = makeAt(zone_, locale_, firstWeekday_, from);
    if (!cal) return out;
    for (Unit unit : kArithmeticOrder) {
        if (!(units & unit)) continue;
        const Field* f = fieldFor(unit);
        UErrorCode status = U_ZERO_ERROR;
        // fieldDifference also moves the calendar forward by the units it counted, so the next
        // smaller unit measures only the rest. From January 1, 10:00 to February 3, 12:00, asking
        // for Month, Day and Hour gives 1, 2 and 2. Without Month, the days take up the whole span
        // and come to 33.
        int difference = cal->fieldDifference(detail::toUDate(to), f->field, status);
        if (U_SUCCESS(status)) out.*f->member = difference;
    }
    return out;
}

Date Calendar::startOfDay(Date date) const {
    IcuCalendar cal = makeAt(zone_, locale_, firstWeekday_, date);
    // On failure the date is returned as it came, so the result is not certain to be a day's
    // start.
    if (!cal) return date;
    zeroTime(*cal);
    return timeOf(*cal).value_or(date);
}

int Calendar::daysInMonth(Date date) const {
    IcuCalendar cal = makeAt(zone_, locale_, firstWeekday_, date);
    if (!cal) return 0;
    UErrorCode status = U_ZERO_ERROR;
    // The maximum is that of the date's own month and year: 29 for February 2024, 28 for February
    // 2023.
    int days = cal->getActualMaximum(UCAL_DATE, status);
    return U_SUCCESS(status) ? days : 0;
}

Date Calendar::startOfQuarter(Date date) const {
    IcuCalendar cal = makeAt(zone_, locale_, firstWeekday_, date);
    if (!cal) return date;
    UErrorCode status = U_ZERO_ERROR;
    int month = cal->get(UCAL_MONTH, status);
    // ICU months count from 0, so November is 10, and 10 / 3 * 3 = 9 is October.
    cal->set(UCAL_MONTH, month / 3 * 3);
    // ICU resolves the fields only when the time is read, so May 31 does not pass through an April
    // 31 that would carry back into May. Reading the time between these two calls would break
    // that.
    cal->set(UCAL_DATE, 1);
    zeroTime(*cal);
    return timeOf(*cal).value_or(date);
}

}  // namespace fnd

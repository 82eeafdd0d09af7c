/*
 * Registers the date functions that statements can call by name, and implements them as a chain:
 * read the argument into a date, perhaps move it along the calendar, write the result as text. The
 * reading rules differ from function to function and live in the ladder helpers, so the choice of
 * ladder decides which texts are accepted. Output goes through the shared formatter, which is used
 * only inside the function manager's guarded step, through the GMT formatter, or through a
 * formatter local to the call. An argument that gives no date yields nil, an empty text, "N/A" or
 * false, depending on the function.
 */
#include "statements/functions/TQMDateFunctions.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>

#include "core/StringHelpers.h"
#include "core/TQCLog.h"
#include "core/TQKDate.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItemHeader.h"
#include "foundation/Bundle.h"
#include "foundation/Calendar.h"
#include "foundation/DateFormatter.h"
#include "foundation/Format.h"
#include "foundation/Random.h"
#include "statements/TQMFunctionManager.h"
#include "statements/TQMStatementServices.h"

namespace tq {

namespace {

using Style = fnd::DateFormatter::Style;
// Largest unit first, zero-padded and on a 24-hour clock, so texts written in the same zone sort
// in time order. The local and the GMT variants share it, and nothing in the text tells which zone
// was used.
constexpr const char* kRdsPattern = "yyyy-MM-dd HH:mm:ss";

fnd::Date dateNow() {
    return fnd::Date::now();
}

// Whole seconds since 1970, "%.0f".
fnd::Value epochText(fnd::Date date) {
    // The "%.0f" rounds away the fraction and avoids an exponent, so the result reads back through
    // integerOfText and can be passed to the functions that take epoch seconds.
    return fnd::Value(fnd::formatPrintf("%.0f", {fnd::Value(date.timeIntervalSince1970())}));
}

// The text's leading integer, as integerValue reads it (0 without one).
long long integerOfText(const std::string& text) {
    // Stops at the first character that is not a digit: "12abc" gives 12 and "abc" gives 0. Values
    // out of range are clamped to the limits of long long rather than wrapped.
    return std::strtoll(text.c_str(), nullptr, 10);
}

// A capital T anywhere marks the text as ISO 8601, where it separates date and time. It is a test
// for the letter only; whether the text really parses is left to isoDate.
bool hasT(const std::string& text) {
    return text.find('T') != std::string::npos;
}

// ---- Parse ladders. A date is used unchanged; kinds other than date and
// text give no date. F, FI and P read the shared formatter and so run inside
// its guarded step.

std::optional<fnd::Date> ladderF(const fnd::Value& value, const fnd::DateFormatter& shared) {
    // The formatter's current pattern gets the first try, and the number is only a fallback. The
    // test for 1 or more keeps words, empty text, "0" and negative numbers from becoming a date
    // near 1970.
    if (value.isDate()) return value.date();
    if (!value.isString()) return std::nullopt;
    if (auto parsed = shared.parse(value.string())) return parsed;
    if (integerOfText(value.string()) >= 1) return javaTimeToDate(value.string());
    return std::nullopt;
}

// Tries both the shared pattern and ISO. When both read the text, ISO wins. When only ISO does,
// its date counts only if the text also passes isISO8601Timestamp; otherwise the leading integer
// is tried, as in ladderF.
std::optional<fnd::Date> ladderFI(const fnd::Value& value, const fnd::DateFormatter& shared) {
    if (value.isDate()) return value.date();
    if (!value.isString()) return std::nullopt;
    const std::string& text = value.string();
    const auto a = shared.parse(text);
    const auto b = TQMFunctionManager::isoDate(text);
    if (b && (a || isISO8601Timestamp(text))) return b;
    if (a) return a;
    if (integerOfText(text) >= 1) return javaTimeToDate(text);
    return std::nullopt;
}

// The T alone picks the reader, with no fallback between the two: a text with a T that isoDate
// cannot read gives no date. A text without one always gives a date, even when empty, because
// javaTimeToDate's result is not checked. Callers that treat empty text specially must test for it
// first, as fullDate and parseDateFromObj do.
std::optional<fnd::Date> ladderTJ(const fnd::Value& value) {
    if (value.isDate()) return value.date();
    if (!value.isString()) return std::nullopt;
    if (hasT(value.string())) return TQMFunctionManager::isoDate(value.string());
    return javaTimeToDate(value.string());
}

// The strictest reader of text: only what the shared formatter's pattern accepts, with no number
// fallback.
std::optional<fnd::Date> ladderP(const fnd::Value& value, const fnd::DateFormatter& shared) {
    if (value.isDate()) return value.date();
    if (!value.isString()) return std::nullopt;
    return shared.parse(value.string());
}

// Text is taken as epoch seconds, so "1700000000" is 2023-11-14 22:13:20 GMT. Text without a
// leading number counts as 0 and gives the start of 1970, so for text this ladder never answers
// "no date".
std::optional<fnd::Date> ladderS(const fnd::Value& value) {
    if (value.isDate()) return value.date();
    if (!value.isString()) return std::nullopt;
    return fnd::Date::fromTimeIntervalSince1970(static_cast<double>(integerOfText(value.string())));
}

// ---- Formatting steps.

std::string gmtText(fnd::Date date, const char* pattern) {
    // The formatter is held by reference, because gmtFormatter hands out an existing object: the
    // pattern set here stays on it after the call. Each user therefore sets the pattern it needs
    // before formatting.
    auto& formatter = TQMFunctionManager::gmtFormatter();
    formatter.setPattern(pattern);
    return formatter.format(date);
}

// An RDS text goes to a server, which reads it in Western digits and the
// Gregorian calendar whatever the device's language.
std::string gmtRdsText(fnd::Date date) {
    auto& formatter = TQMFunctionManager::gmtFormatter();
    formatter.setLocale(fnd::Locale::posix());
    formatter.setTimeStyle(Style::Short);
    formatter.setPattern(kRdsPattern);
    return formatter.format(date);
}

// Declared ahead because this function and dateInGMTWithoutTime call each other, the latter by way
// of withLadderTG.
fnd::Value javaTimeToGMTWithoutTime(const fnd::Value& value);

// Ladder TG: a text without "T" answers javaTimeToGMTWithoutTime: instead of
// the function's own text.
fnd::Value withLadderTG(const fnd::Value& value, const std::function<fnd::Value(fnd::Date)>& answer) {
    // Only a date or a text with a T reaches `answer`. The callback runs outside any guarded step,
    // so it may itself take the shared formatter, as the local-time functions do.
    if (value.isDate()) return answer(value.date());
    if (!value.isString()) return {};
    if (!hasT(value.string())) return javaTimeToGMTWithoutTime(value);
    const auto date = TQMFunctionManager::isoDate(value.string());
    return date ? answer(*date) : fnd::Value();
}

fnd::Value dateInGMTWithoutTime(const fnd::Value& value) {
    return withLadderTG(value, [](fnd::Date d) { return fnd::Value(gmtText(d, "EEEE MM/dd/yyyy")); });
}

// Handles only texts without a T and passes the others to dateInGMTWithoutTime, whose ladder sends
// only texts without a T back here. Since the two tests are exact opposites, a text changes hands
// at most once and the calls cannot loop. A date object gives nil here, while dateInGMTWithoutTime
// accepts one.
fnd::Value javaTimeToGMTWithoutTime(const fnd::Value& value) {
    if (!value.isString()) return {};
    if (hasT(value.string())) return dateInGMTWithoutTime(value);
    return fnd::Value(gmtText(javaTimeToDate(value.string()), "EEEE MM/dd/yyyy"));
}

// Same pattern and fixed locale as gmtRdsText, but on the shared formatter and so in that
// formatter's zone. The two texts for one instant differ by the zone's offset.
std::string rdsText(fnd::Date date) {
    return TQMFunctionManager::sharedInstance().withDateFormatter([date](fnd::DateFormatter& f) {
        f.setLocale(fnd::Locale::posix());
        f.setTimeStyle(Style::Short);
        f.setPattern(kRdsPattern);
        return f.format(date);
    });
}

fnd::Value toRDSDate(const fnd::Value& value) {
    const auto date = ladderS(value);
    return date ? fnd::Value(rdsText(*date)) : fnd::Value();
}

// A date on the shared formatter, after parsing the argument with a ladder
// that reads it, in one guarded step.
using SharedLadder = std::optional<fnd::Date> (*)(const fnd::Value&, const fnd::DateFormatter&);
// The ladder must run before `configure`: it parses with the pattern the formatter has on entry,
// and `configure` then replaces that with the output pattern. Both happen in one guarded step, so
// no other guarded user can change the formatter between reading and writing.
fnd::Value sharedText(const fnd::Value& value, SharedLadder ladder,
                      const std::function<void(fnd::DateFormatter&)>& configure, fnd::Value noDate) {
    return TQMFunctionManager::sharedInstance().withDateFormatter([&](fnd::DateFormatter& f) {
        const auto date = ladder(value, f);
        if (!date) return noDate;
        configure(f);
        return fnd::Value(f.format(*date));
    });
}

// For callers whose date is already known or was read without the shared formatter. The guarded
// step is entered only when there is something to format.
fnd::Value sharedTextOfDate(std::optional<fnd::Date> date,
                            const std::function<void(fnd::DateFormatter&)>& configure, fnd::Value noDate) {
    if (!date) return noDate;
    return TQMFunctionManager::sharedInstance().withDateFormatter([&](fnd::DateFormatter& f) {
        configure(f);
        return fnd::Value(f.format(*date));
    });
}

// ---- Periods of a given date: empty text is now, other text epoch seconds.
fnd::Value periodText(const fnd::Value& value, const std::function<fnd::Date(fnd::Date)>& period) {
    // A value that is neither text nor date gives an empty text rather than nil. The result is
    // always an RDS text on the shared formatter, whichever form the argument had.
    fnd::Date date;
    if (value.isString()) {
        date = value.string().empty()
                   ? dateNow()
                   : fnd::Date::fromTimeIntervalSince1970(static_cast<double>(integerOfText(value.string())));
    } else if (value.isDate()) {
        date = value.date();
    } else {
        return fnd::Value(std::string());
    }
    return fnd::Value(rdsText(period(date)));
}

fnd::Date startOfToday() {
    return TQMDateFunctions::dateWithDay(0);
}

// Accepts date objects only; a text gives nil even if it could be parsed. The number is answered
// as text, in the device's current calendar.
fnd::Value calendarComponent(const fnd::Value& value, fnd::Calendar::Unit unit) {
    if (!value.isDate()) return {};
    return fnd::formatPrintf(
        "%ld", {fnd::Value(static_cast<long long>(fnd::Calendar::current().component(unit, value.date())))});
}

// The localized text of a key (default table, empty default value).
std::string localizedText(const std::string& key) {
    // The empty default is passed so that the bundle decides what a missing translation looks
    // like. Without a main bundle the key itself is used, which for format strings is still a
    // usable English format.
    const auto bundle = fnd::Bundle::main();
    return bundle ? bundle->localizedString(key, "") : key;
}

fnd::Value hoursAgo(const fnd::Value& value) {
    const auto date = TQMDateFunctions::parseDateFromObj(value);
    if (!date) return fnd::Value("N/A");
    // The unit follows from the age in hours: 30 seconds is 0.5 minutes and gives "30 seconds
    // ago", 15 minutes gives "15 minutes ago", and 90 minutes gives "1.50 hours ago". Empty text
    // is read as now by parseDateFromObj, so only an unreadable value gives "N/A".
    const double hours = (dateNow().timeIntervalSince1970() - date->timeIntervalSince1970()) / 3600.0;
    if (hours * 60 < 1) return fnd::Value(fnd::formatPrintf("%.f seconds ago", {fnd::Value(hours * 3600)}));
    if (hours < 1) return fnd::Value(fnd::formatPrintf("%.f minutes ago", {fnd::Value(hours * 60)}));
    return fnd::Value(fnd::formatPrintf("%.2f hours ago", {fnd::Value(hours)}));
}

fnd::Value daysAgo(const fnd::Value& value) {
    const auto date = TQMDateFunctions::parseDateFromObj(value);
    if (!date) return fnd::Value(std::string());
    // Counts days through TQKDate rather than dividing seconds by 86400. A count of 0 has no
    // useful "days ago" wording, so the date and time are shown instead.
    const long long n = TQKDate::daysWithinEraFromDate(*date, dateNow());
    if (n != 0) return fnd::formatPrintf("%d days ago", {fnd::Value(n)});
    return TQMDateFunctions::toShortDateWithTime(value);
}

fnd::Value minutesUntilDate(const fnd::Value& value) {
    if (!value.isString()) return {};
    // The text must be in the short date and time style of the formatter's locale; ISO texts and
    // epoch numbers get no second try here.
    const auto date = TQMFunctionManager::sharedInstance().withDateFormatter([&value](fnd::DateFormatter& f) {
        f.setDateStyle(Style::Short);
        f.setTimeStyle(Style::Short);
        return f.parse(value.string());
    });
    if (!date) return {};
    const auto calendar = fnd::Calendar::gregorian();
    const fnd::Date today = calendar.startOfDay(dateNow());
    const auto tomorrow = calendar.dateByAdding(fnd::Calendar::Day, 1, today);
    // Both bounds are strict: the date must lie after today's first instant and before tomorrow's.
    // This keeps the answer to events of the current day, which is why only hours and minutes are
    // summed below.
    if (!(*date > today) || !tomorrow || !(*date < *tomorrow)) return {};
    const auto parts = fnd::Calendar::current().componentsBetween(
        fnd::Calendar::Month | fnd::Calendar::Day | fnd::Calendar::Hour | fnd::Calendar::Minute, dateNow(),
        *date);
    const long long minute = parts.minute.value_or(0), hour = parts.hour.value_or(0),
                    day = parts.day.value_or(0), month = parts.month.value_or(0);
    TQLog("Conversion: %ldmin %ldhours %lddays %ldmonths", minute, hour, day, month);
    // At 14:00, a date of 16:35 the same day gives 2 hours and 35 minutes, so 2 * 60 + 35 = 155. A
    // time already past gives a negative sum and one less than a minute away gives 0; both answer
    // nil.
    const long long m = hour * 60 + minute;
    if (m < 1) return {};
    return fnd::formatPrintf(localizedText("Starts in %1$d minutes"), {fnd::Value(m)});
}

fnd::Value oneHourFromWithZeroMinutes(const fnd::Value& value) {
    if (!value.isDate()) return {};
    // The hour is added before the parts are taken, so the day rolls over by itself: 14:25:40
    // gives 15:00:00, and 23:40 gives 00:00 of the next day.
    const fnd::Date later = TQKDate::dateByAddingHours(value.date(), 1);
    const auto calendar = fnd::Calendar::gregorian();
    auto parts = calendar.components(fnd::Calendar::Year | fnd::Calendar::Month | fnd::Calendar::Day |
                                         fnd::Calendar::Hour | fnd::Calendar::Minute | fnd::Calendar::Second,
                                     later);
    parts.minute = 0;
    parts.second = 0;
    const auto date = calendar.dateFromComponents(parts);
    return date ? epochText(*date) : fnd::Value();
}

}  // namespace

// ---- Support operations and direct calls.

fnd::Date TQMDateFunctions::dateWithDay(int n) {
    // Rebuilding the date from year, month and day alone drops the time, which gives midnight in
    // the current calendar. The offset is then added in calendar days, not in steps of 86400
    // seconds, so the result stays at the start of a day when the clocks change. On 10 March at
    // 15:20, -1 gives 9 March 00:00. If the calendar cannot do the addition, today's start is
    // returned.
    const auto calendar = fnd::Calendar::current();
    auto parts =
        calendar.components(fnd::Calendar::Year | fnd::Calendar::Month | fnd::Calendar::Day, dateNow());
    const fnd::Date start = calendar.dateFromComponents(parts).value_or(calendar.startOfDay(dateNow()));
    return calendar.dateByAdding(fnd::Calendar::Day, n, start).value_or(start);
}

fnd::Date TQMDateFunctions::generateRandomDateWithinDaysBeforeToday(int n) {
    auto& random = fnd::Random::shared();
    // A negative n is raised to 0 before the cast, since as an unsigned number it would become a
    // huge bound.
    const int days = static_cast<int>(random.uniform(static_cast<std::uint32_t>(std::max(n, 0))));
    const int hours = static_cast<int>(random.uniform(23));
    const int minutes = static_cast<int>(random.uniform(59));
    fnd::DateComponents amounts;
    // Days count backwards while hours and minutes count forwards, all in one calendar step: 5
    // days, 3 hours and 20 minutes give a moment 4 days, 20 hours and 40 minutes before now.
    amounts.day = -days;
    amounts.hour = hours;
    amounts.minute = minutes;
    return fnd::Calendar::gregorian().dateByAdding(amounts, dateNow()).value_or(dateNow());
}

// Follows the signed-in user's position to its organisation dimension and reads the zone name from
// that dimension's attributes. Every link may be absent, and each missing or unreadable one falls
// back to the device's zone, so callers always get a usable zone. With the default statement
// services there is no position, so the device's zone is the result.
fnd::TimeZone TQMDateFunctions::userTimeZone() {
    const fnd::TimeZone local = fnd::TimeZone::defaultZone();
    const auto position = TQMStatementServices::shared()->getUserPosition();
    if (!position) return local;
    fnd::Value orgPath = position->valueForKey("orgPath");
    // The field may hold the dimension itself or its path. An object is reduced to its path, so
    // one lookup serves both forms.
    if (const auto dimension = orgPath.objectAs<TQMDimension>()) orgPath = fnd::Value(dimension->path());
    if (!orgPath.isString() || orgPath.string().empty()) return local;
    const auto dimension = TQMDimension::dimensionForPath(orgPath.string());
    if (!dimension) return local;
    const fnd::Value zoneName = dimension->valueForKey("attributes")["timeZone"];
    if (!zoneName.isString()) return local;
    return fnd::TimeZone::withIdentifier(zoneName.string()).value_or(local);
}

fnd::Value TQMDateFunctions::dateInGMTWithTime(const fnd::Value& value) {
    std::optional<fnd::Date> date;
    if (value.isDate()) {
        date = value.date();
    } else if (value.isString()) {
        // Only the parsing needs the guarded step; the text is then written on the GMT formatter.
        // Digits alone are not taken as epoch time, unlike in toRDSGMTDate.
        date = TQMFunctionManager::sharedInstance().withDateFormatter(
            [&value](fnd::DateFormatter& f) { return ladderP(value, f); });
    }
    return date ? fnd::Value(gmtRdsText(*date)) : fnd::Value();
}

fnd::Value TQMDateFunctions::toShortDate(const fnd::Value& value) {
    return sharedText(
        value, ladderFI,
        [](fnd::DateFormatter& f) {
            // The zone is set on each call, so the text follows the device's present default zone
            // rather than whatever zone the formatter had.
            f.setTimeZone(fnd::TimeZone::defaultZone());
            f.setTimeStyle(Style::None);
            f.setPattern("MM/dd/yyyy");
        },
        fnd::Value(std::string()));
}

fnd::Value TQMDateFunctions::toShortDateWithTime(const fnd::Value& value) {
    return sharedTextOfDate(
        ladderTJ(value), [](fnd::DateFormatter& f) { f.setPattern("MM/dd/yy hh:mm a"); },
        fnd::Value(std::string()));
}

std::optional<fnd::Date> TQMDateFunctions::parseDateFromObj(const fnd::Value& value) {
    if (value.isDate()) return value.date();
    if (!value.isString()) return std::nullopt;
    // This is the one difference from ladderTJ: empty text means now. Functions that must show
    // nothing for an empty field cannot use this reader unchanged.
    if (value.string().empty()) return dateNow();
    if (hasT(value.string())) return TQMFunctionManager::isoDate(value.string());
    return javaTimeToDate(value.string());
}

// ---- Registration.

void TQMDateFunctions::registerIn(TQMFunctionManager& m) {
    using D = fnd::Date;
    // The instant is a function, not a date, so it is computed anew each time a statement calls
    // the name. The helper holds the manager by reference and is used only during registration;
    // the registered function keeps just its own copy of `instant`.
    const auto clock = [&m](const char* name, std::function<D()> instant) {
        m.registerFunction0(name, [instant = std::move(instant)] { return epochText(instant()); });
    };
    const auto plus = [](double seconds) {
        return [seconds] { return D(dateNow().timeIntervalSince1970() + seconds); };
    };
    // These offsets are fixed spans: 604800 is 7 * 86400 and 2592000 is 30 * 86400. They keep
    // neither the local clock time across a clock change nor the day of the month, unlike the
    // calendar steps below.
    clock("now", plus(0));
    clock("zeroDaysFromNow", plus(0));
    clock("oneDaysFromNow", plus(86400));
    clock("sevenDaysFromNow", plus(604800));
    clock("thirtyDaysFromNow", plus(2592000));
    clock("oneHourFromNow", [] { return TQKDate::dateByAddingHours(dateNow(), 1); });
    clock("past24Hours", [] { return TQKDate::dateBySubtractingHours(dateNow(), 24); });
    clock("past48Hours", [] { return TQKDate::dateBySubtractingHours(dateNow(), 48); });
    clock("past10Days", [] { return TQKDate::dateBySubtractingDays(dateNow(), 10); });
    clock("threeMonthsFromNow", [] { return TQKDate::dateByAddingMonths(dateNow(), 3); });
    clock("sixMonthsFromNow", [] { return TQKDate::dateByAddingMonths(dateNow(), 6); });
    // Subtracting -1 years moves one year forward.
    clock("oneYearFromNow", [] { return TQKDate::dateBySubtractingYears(dateNow(), -1); });
    clock("beginningOfToday", [] { return dateWithDay(0); });
    clock("beginningOfTomorrow", [] { return dateWithDay(1); });
    // The day's end is given as the first instant of the next day, the same value as
    // beginningOfTomorrow, so a comparison against it should be a strict "less than".
    clock("endOfToday", [] { return dateWithDay(1); });
    clock("beginningOf2DaysLater", [] { return dateWithDay(2); });
    clock("beginningOf7DaysFromNow", [] { return dateWithDay(7); });
    clock("beginningOfYesterday", [] { return dateWithDay(-1); });
    // Registers beginningOf2DaysAgo to beginningOf8DaysAgo. The loop variable is captured by
    // value, so each function keeps its own offset, from -2 to -8.
    for (int n = 2; n <= 8; ++n) {
        clock(("beginningOf" + std::to_string(n) + "DaysAgo").c_str(), [n] { return dateWithDay(-n); });
    }
    clock("startOfCurrentMonthLocal", [] { return TQKDate::firstDayOfCurrentMonth(); });
    clock("startOfNextMonthLocal", [] { return TQKDate::firstDayOfNextMonth(); });
    clock("endOfCurrentWeekLocal",
          [] { return TQKDate::dateByAddingDays(TQKDate::firstDayOfCurrentWeek(), 6); });
    // Shifts the instant by the user's offset, so that reading the result as GMT shows the user's
    // wall clock: with a zone two hours ahead, 12:00 GMT becomes a number that reads 14:00. The
    // offset is taken for this very moment, so daylight saving is included. The result is not a
    // true epoch time any more.
    clock("nowAsUserTime", [] {
        const D now = dateNow();
        return D(now.timeIntervalSince1970() + userTimeZone().secondsFromGMT(now));
    });
    // The inner function answers text while `clock` expects a date, so the text is read back into
    // seconds. Nothing is lost, as the text already holds whole seconds.
    clock("oneHourFromNowWithZeroMinutes", [] {
        return fnd::Date::fromTimeIntervalSince1970(static_cast<double>(
            integerOfText(oneHourFromWithZeroMinutes(fnd::Value(dateNow())).stringValue())));
    });
    m.registerFunction1("oneHourFrom", [](const fnd::Value& v) {
        return v.isDate() ? epochText(TQKDate::dateByAddingHours(v.date(), 1)) : fnd::Value();
    });
    m.registerFunction1("oneHourFromWithZeroMinutes", oneHourFromWithZeroMinutes);

    // RDS texts.
    m.registerFunction1("toRDSDate", toRDSDate);
    m.registerFunction1("toRDSGMTDate", [](const fnd::Value& v) {
        const auto date = ladderS(v);
        return date ? fnd::Value(gmtRdsText(*date)) : fnd::Value();
    });
    // The full English month name as seen in GMT: "1700000000" gives "November". Near a month's
    // edge it can differ from the month on the device's calendar.
    m.registerFunction1("toRDSGMTMonth", [](const fnd::Value& v) {
        const auto date = ladderS(v);
        if (!date) return fnd::Value();
        auto& formatter = TQMFunctionManager::gmtFormatter();
        formatter.setLocale(fnd::Locale::posix());
        formatter.setTimeStyle(Style::Short);
        formatter.setPattern("MMMM");
        return fnd::Value(formatter.format(*date));
    });
    // `rds` writes the instant on the shared formatter and `gmtRds` writes it in GMT, so the
    // helper chosen decides the zone of the text. Local midnight through `gmtRds`, in a zone two
    // hours ahead, reads 22:00:00 of the day before.
    const auto rds = [&m](const char* name, std::function<D()> instant) {
        m.registerFunction0(name, [instant = std::move(instant)] { return fnd::Value(rdsText(instant())); });
    };
    const auto gmtRds = [&m](const char* name, std::function<D()> instant) {
        m.registerFunction0(name,
                            [instant = std::move(instant)] { return fnd::Value(gmtRdsText(instant())); });
    };
    rds("nowRDS", dateNow);
    gmtRds("rdsNow", dateNow);
    gmtRds("beginningOfTodayRDS", startOfToday);
    gmtRds("endOfTodayRDS", [] { return dateWithDay(1); });
    gmtRds("rdsEndOfToday", [] { return dateWithDay(1); });
    rds("startOf90DaysAgo", [] { return dateWithDay(-90); });
    rds("startOfCurrentMonth", [] { return TQKDate::firstDayOfCurrentMonth(); });
    rds("startOfLastMonth", [] { return TQKDate::firstDayOfPreviousMonth(); });
    rds("startOfNextMonth", [] { return TQKDate::firstDayOfNextMonth(); });
    // One second before the next month's first day, so that the month's length need not be known.
    rds("endOfCurrentMonth",
        [] { return TQKDate::dateBySubtractingSeconds(TQKDate::firstDayOfNextMonth(), 1); });
    rds("endOfLastMonth",
        [] { return TQKDate::dateBySubtractingSeconds(TQKDate::firstDayOfCurrentMonth(), 1); });
    rds("endOfCurrentQuarter",
        [] { return TQKDate::dateBySubtractingDays(TQKDate::firstDayOfNextQuarter(), 1); });
    rds("endOfCurrentWeek", [] { return TQKDate::dateByAddingDays(TQKDate::firstDayOfCurrentWeek(), 6); });

    // Periods of a given date.
    const auto period = [&m](const char* name, std::function<D(D)> compute) {
        m.registerFunction1(
            name, [compute = std::move(compute)](const fnd::Value& v) { return periodText(v, compute); });
    };
    period("startOfMonth", [](D d) { return TQKDate::dateBySettingDay(d, 1); });
    // The day is set to 1 before the month is added, because a day such as the 31st may not exist
    // in the next month: 31 January goes to 1 January, then to 1 February, and the second is taken
    // off last.
    period("endOfMonth", [](D d) {
        return TQKDate::dateBySubtractingSeconds(
            TQKDate::dateByAddingMonths(TQKDate::dateBySettingDay(d, 1), 1), 1);
    });
    // The day is set last, so it does not matter which day of the shorter month the subtraction
    // lands on.
    period("startOfPreviousMonth",
           [](D d) { return TQKDate::dateBySettingDay(TQKDate::dateBySubtractingMonths(d, 1), 1); });
    period("endOfPreviousMonth",
           [](D d) { return TQKDate::dateBySubtractingSeconds(TQKDate::dateBySettingDay(d, 1), 1); });
    period("sameDayPreviousMonth", [](D d) { return TQKDate::dateBySubtractingMonths(d, 1); });
    period("sameDayPreviousYear",
           [](D d) { return TQKDate::dateBySubtractingYears(TQKDate::dateWithStartOfDayTime(d), 1); });
    period("sameMonthPreviousYear", [](D d) { return TQKDate::dateBySubtractingYears(d, 1); });
    period("startOfMonthPreviousYear",
           [](D d) { return TQKDate::dateBySubtractingYears(TQKDate::dateBySettingDay(d, 1), 1); });
    // 15 May 2024 goes to 15 May 2023, then 1 May 2023, then 1 January 2023.
    period("januaryPreviousYear", [](D d) {
        return TQKDate::dateBySettingMonth(
            TQKDate::dateBySettingDay(TQKDate::dateBySubtractingYears(d, 1), 1), 1);
    });
    period("januaryCurrentYear",
           [](D d) { return TQKDate::dateBySettingMonth(TQKDate::dateBySettingDay(d, 1), 1); });

    // Display texts.
    const fnd::Value empty{std::string()};
    m.registerFunction1("toShortDate", toShortDate);
    m.registerFunction1("toShortDateWithoutYear", [empty](const fnd::Value& v) {
        return sharedText(
            v, ladderFI,
            [](fnd::DateFormatter& f) {
                f.setTimeZone(fnd::TimeZone::defaultZone());
                f.setTimeStyle(Style::None);
                f.setPattern("MMMM dd");
            },
            empty);
    });
    // Read on the shared formatter, written on a GMT one of its own: the
    // shared one keeps the device's zone.
    const auto gmtTextOfRead = [empty](const fnd::Value& v, const char* pattern) {
        const auto date = TQMFunctionManager::sharedInstance().withDateFormatter(
            [&v](fnd::DateFormatter& f) { return ladderF(v, f); });
        // The guarded step has ended by now; the parsed date is a plain value, so the GMT
        // formatter can be used without holding the shared one.
        if (!date) return empty;
        auto& formatter = TQMFunctionManager::gmtFormatter();
        formatter.setTimeStyle(Style::None);
        formatter.setPattern(pattern);
        return fnd::Value(formatter.format(*date));
    };
    // Kept as a named function because toShortDateAsGMTWithDefaultString calls it too and only
    // replaces its empty result by "N/A".
    const auto toShortDateAsGMT = [gmtTextOfRead](const fnd::Value& v) { return gmtTextOfRead(v, "MM/dd/yyyy"); };
    m.registerFunction1("toShortDateAsGMT", toShortDateAsGMT);
    m.registerFunction1("shortDayOfWeekForGMT",
                        [gmtTextOfRead](const fnd::Value& v) { return gmtTextOfRead(v, "EEE"); });
    m.registerFunction1("toShortDateWithTime", toShortDateWithTime);
    m.registerFunction1("toShortDateWithTimeAsGMT", [empty](const fnd::Value& v) {
        const auto date = ladderTJ(v);
        return date ? fnd::Value(gmtText(*date, "MM/dd/yy hh:mm a")) : empty;
    });
    m.registerFunction1("toShortDateAsGMTWithDefaultString", [toShortDateAsGMT](const fnd::Value& v) {
        const fnd::Value text = toShortDateAsGMT(v);
        return text.stringValue().empty() ? fnd::Value("N/A") : text;
    });
    m.registerFunction1("toShortDateWithDefaultString", [](const fnd::Value& v) {
        const fnd::Value text = toShortDate(v);
        return text.stringValue().empty() ? fnd::Value("N/A") : text;
    });
    m.registerFunction1("fullDate", [](const fnd::Value& v) {
        // Has to come before the ladder, which would pass an empty text to javaTimeToDate and get
        // a date back.
        if (v.isString() && v.string().empty()) return fnd::Value("N/A");
        const auto date = ladderTJ(v);
        if (!date) return fnd::Value();
        // A formatter local to the call needs no guarded step and leaves the shared one's settings
        // alone.
        fnd::DateFormatter formatter;
        formatter.setTimeZone(fnd::TimeZone::defaultZone());
        formatter.setPattern("EEE MM/dd/yy hh:mm aaa");
        return fnd::Value(formatter.format(*date));
    });
    m.registerFunction1("dateWithoutTime", [](const fnd::Value& v) {
        // A value without a date gives nil here, where the toShortDate family gives an empty text.
        return sharedTextOfDate(ladderTJ(v), [](fnd::DateFormatter& f) { f.setPattern("EEE MM/dd/yyyy"); },
                                {});
    });
    m.registerFunction1("javaTimeToGMTWithoutTime", javaTimeToGMTWithoutTime);
    m.registerFunction1("dateInGMTWithoutTime", dateInGMTWithoutTime);
    // A second spelling bound to the same function, so statements written with either name get the
    // same result. Removing it would break those that use this one.
    m.registerFunction1("dateInGMTithoutTime", dateInGMTWithoutTime);
    // The short weekday appears only for dates and texts with a T: a date gives "Tue 11/14/2023",
    // while a text without a T takes the ladder's own route and gets the full "Tuesday".
    m.registerFunction1("shortDateInGMTWithoutTime", [](const fnd::Value& v) {
        return withLadderTG(v, [](D d) { return fnd::Value(gmtText(d, "EEE MM/dd/yyyy")); });
    });
    m.registerFunction1("dateInLocalTimeWithoutTime", [](const fnd::Value& v) {
        return withLadderTG(v, [](D d) {
            return sharedTextOfDate(d,
                                    [](fnd::DateFormatter& f) {
                                        f.setTimeZone(fnd::TimeZone::defaultZone());
                                        f.setPattern("EEEE MM/dd/yyyy");
                                    },
                                    {});
        });
    });
    m.registerFunction1("dateInGMTWithTime", dateInGMTWithTime);
    m.registerFunction1("localProcessedAtDefaultWithUpdatedAt", [](const fnd::Value& v) {
        const auto item = v.objectAs<TQMItem>();
        if (!item || !item->header()) return fnd::Value();
        fnd::Value when = item->header()->valueForKey("processedAt");
        // Nil, null and empty text all count as "not processed yet", and the update time stands
        // in. If that is missing too, the ladder answers nil or reads the empty text as it would
        // any other.
        if (when.isNilOrNull() || (when.isString() && when.string().empty()))
            when = item->header()->valueForKey("updatedAt");
        return withLadderTG(when, [](D d) {
            return sharedTextOfDate(d, [](fnd::DateFormatter& f) { f.setPattern("EEEE MM/dd/yyyy"); }, {});
        });
    });
    m.registerFunction1("toLongDate", [](const fnd::Value& v) {
        // Only date objects are accepted; a text becomes an empty optional and so gives nil. The
        // styles leave the layout to the formatter's locale instead of fixing a pattern.
        return sharedTextOfDate(v.isDate() ? std::optional<D>(v.date()) : std::nullopt,
                                [](fnd::DateFormatter& f) {
                                    f.setDateStyle(Style::Long);
                                    f.setTimeStyle(Style::None);
                                },
                                {});
    });
    m.registerFunction1("toLongDateWithTime", [](const fnd::Value& v) {
        return sharedTextOfDate(v.isDate() ? std::optional<D>(v.date()) : std::nullopt,
                                [](fnd::DateFormatter& f) {
                                    f.setDateStyle(Style::Long);
                                    f.setTimeStyle(Style::Long);
                                },
                                {});
    });
    // Same layout as toShortDate, but for date objects only and with nil instead of an empty text
    // when there is none.
    m.registerFunction1("stringFromDate", [](const fnd::Value& v) {
        return sharedTextOfDate(v.isDate() ? std::optional<D>(v.date()) : std::nullopt,
                                [](fnd::DateFormatter& f) {
                                    f.setTimeZone(fnd::TimeZone::defaultZone());
                                    f.setTimeStyle(Style::None);
                                    f.setPattern("MM/dd/yyyy");
                                },
                                {});
    });
    m.registerFunction1("toIso8601", [](const fnd::Value& v) {
        std::optional<D> date;
        if (v.isDate()) {
            date = v.date();
        } else if (v.isString()) {
            // A text is first read with the shared pattern and then rewritten as ISO. Numbers get
            // no epoch reading here.
            date = TQMFunctionManager::sharedInstance().withDateFormatter(
                [&v](fnd::DateFormatter& f) { return ladderP(v, f); });
        }
        return date ? fnd::Value(TQMFunctionManager::isoString(*date)) : fnd::Value();
    });
    m.registerFunction0("formattedDateTimeNow", [] {
        return TQMFunctionManager::sharedInstance().withLongDateFormatter(
            [](fnd::DateFormatter& f) { return fnd::Value(f.format(dateNow())); });
    });
    m.registerFunction0("currentShortDate", [] { return toShortDate(fnd::Value(dateNow())); });
    m.registerFunction0("shortFormattedDateTimeNow",
                        [] { return toShortDateWithTime(fnd::Value(dateNow())); });
    // The fixed locale keeps the digits Western and the calendar Gregorian, while the device's
    // zone makes it the local day: shortly after midnight this can differ from the GMT date.
    m.registerFunction0("isoLocalDate", [] {
        fnd::DateFormatter formatter;
        formatter.setLocale(fnd::Locale::posix());
        formatter.setTimeZone(fnd::TimeZone::defaultZone());
        formatter.setPattern("yyyy-MM-dd");
        return fnd::Value(formatter.format(dateNow()));
    });
    m.registerFunction0("randomDate",
                        [] { return toShortDate(fnd::Value(generateRandomDateWithinDaysBeforeToday(30))); });

    // Relative texts and tests.
    m.registerFunction1("daysAgoForDateWithDefault", daysAgo);
    m.registerFunction1("hoursAgoForDateWithDefault", hoursAgo);
    m.registerFunction1("minutesUntilDate", minutesUntilDate);
    m.registerFunction1("isDateForToday", [](const fnd::Value& v) {
        const auto date = TQMFunctionManager::sharedInstance().withDateFormatter(
            [&v](fnd::DateFormatter& f) { return ladderF(v, f); });
        if (!date) return fnd::Value(false);
        const auto calendar = fnd::Calendar::current();
        // Compares whole calendar days in the device's calendar, so 00:01 and 23:59 of the same
        // day match. The era is included because year numbers repeat in calendars with several
        // eras. An unreadable value gives false, not nil.
        const unsigned units =
            fnd::Calendar::Era | fnd::Calendar::Year | fnd::Calendar::Month | fnd::Calendar::Day;
        return fnd::Value(calendar.components(units, *date) == calendar.components(units, dateNow()));
    });

    // Parsing and conversion.
    m.registerFunction1("parseDateFromObj", [](const fnd::Value& v) {
        const auto date = parseDateFromObj(v);
        return date ? fnd::Value(*date) : fnd::Value();
    });
    m.registerFunction1("dateFromShortDateStringWithTime", [](const fnd::Value& v) {
        if (!v.isString()) return fnd::Value();
        // Sets both styles before parsing, so the result does not depend on the pattern the shared
        // formatter had on entry.
        const auto date = TQMFunctionManager::sharedInstance().withDateFormatter([&v](fnd::DateFormatter& f) {
            f.setDateStyle(Style::Short);
            f.setTimeStyle(Style::Short);
            return f.parse(v.string());
        });
        return date ? fnd::Value(*date) : fnd::Value();
    });
    // Reads ISO text only. A date object gives nil here, whereas parseDateFromObj returns it
    // unchanged.
    m.registerFunction1("dateFromString", [](const fnd::Value& v) {
        const auto date = v.isString() ? TQMFunctionManager::isoDate(v.string()) : std::nullopt;
        return date ? fnd::Value(*date) : fnd::Value();
    });

    // Calendar components.
    m.registerFunction1("yearFromDate",
                        [](const fnd::Value& v) { return calendarComponent(v, fnd::Calendar::Year); });
    m.registerFunction1("monthNumberFromDate",
                        [](const fnd::Value& v) { return calendarComponent(v, fnd::Calendar::Month); });
    m.registerFunction1("dayOfMonthFromDate",
                        [](const fnd::Value& v) { return calendarComponent(v, fnd::Calendar::Day); });
    m.registerFunction1("dayOfWeekNumberFromDate",
                        [](const fnd::Value& v) { return calendarComponent(v, fnd::Calendar::Weekday); });
    m.registerFunction0("currentYear", [] { return fnd::Value(TQKDate::yearString(dateNow())); });
    m.registerFunction0("currentMonth", [] { return fnd::Value(TQKDate::monthName(dateNow())); });
    m.registerFunction0("userTimeZone", [] { return fnd::Value(userTimeZone().name()); });
}

}  // namespace tq

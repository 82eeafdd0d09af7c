/*
 * Tests the date helpers and the number texts against fixed clocks, locales and time zones. Date
 * inputs are mostly ISO texts with an explicit offset, turned into instants by at(), and results
 * are mostly compared as wall-clock text from local(). The DateHelpers fixture pins en_US, New
 * York and a Monday afternoon in January 2024; a test moves that clock or stacks further pins on
 * top. The week start day and the formatters are shared static state, so tests set or reset them
 * around their checks.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/TQKDate.h"
#include "core/TQKNumber.h"
#include "foundation/DateFormatter.h"
#include "foundation/Iso8601.h"
#include "foundation/NumberFormatter.h"
#include "foundation/testing/Pin.h"
#include "foundation/testing/ScopedManualClock.h"

using tq::TQKDate;

namespace {

// A text that does not parse is recorded as a failure and yields a default date, so the test
// carries on instead of reading an empty optional.
fnd::Date at(const std::string& isoWithOffset) {
    auto d = fnd::Iso8601::parse(isoWithOffset);
    EXPECT_TRUE(d.has_value()) << isoWithOffset;
    return d.value_or(fnd::Date());
}

// Wall-clock text in the pinned zone.
std::string local(fnd::Date d) {
    // A new formatter for each call lets the text follow the zone pinned at that moment, which the
    // table of zones below relies on.
    fnd::DateFormatter f;
    f.setPattern("yyyy-MM-dd HH:mm:ss");
    return f.format(d);
}

// Members are built in this order and destroyed in reverse, so the clock goes first and the locale
// pin last.
class DateHelpers : public ::testing::Test {
protected:
    fnd::testing::LocalePin locale_{"en_US"};
    fnd::testing::TimeZonePin zone_{"America/New_York"};
    fnd::testing::ScopedManualClock clock_{at("2024-01-15T14:30:00-05:00")};
    // Takes an absolute time and advances the clock by its distance from the present reading.
    void setNow(const std::string& iso) { clock_->advance(at(iso).timeIntervalSince(clock_->now())); }
};

TEST_F(DateHelpers, KeywordsAreExactAndEndOfDayIsElapsedTime) {
    // Without the zone the wall-clock texts below would mean nothing, so the test stops here.
    ASSERT_TRUE(zone_.ok());
    EXPECT_EQ(local(*TQKDate::dateFromKeyword(std::string("today"))), "2024-01-15 00:00:00");
    EXPECT_EQ(local(*TQKDate::dateFromKeyword(std::string("startOfDay"))), "2024-01-15 00:00:00");
    EXPECT_EQ(local(*TQKDate::dateFromKeyword(std::string("tomorrow"))), "2024-01-16 00:00:00");
    EXPECT_EQ(local(*TQKDate::dateFromKeyword(std::string("now"))), "2024-01-15 14:30:00");
    // Keywords are case-sensitive, so the capital T makes this one unknown.
    EXPECT_FALSE(TQKDate::dateFromKeyword(std::string("Today")).has_value());
    EXPECT_FALSE(TQKDate::dateFromKeyword(std::nullopt).has_value());
    // On the spring-forward day the day has 23 hours, so 24 elapsed hours overshoot.
    setNow("2024-03-10T12:00:00-04:00");
    // Midnight on March 10 is at offset -05:00. Adding 24 hours lands at 01:00 on March 11, by
    // then at -04:00.
    EXPECT_EQ(local(*TQKDate::dateFromKeyword(std::string("endOfDay"))), "2024-03-11 01:00:00");
}

TEST_F(DateHelpers, QuarterMonthAndWeekBoundaries) {
    // The dates sit at quarter edges in local time. March 31 at 23:00 -04:00 is already April 1 in
    // UTC, yet it must fall in the first quarter.
    struct Case {
        const char* date;
        const char* quarterStart;
    } cases[] = {{"2023-03-31T23:00:00-04:00", "2023-01-01 00:00:00"},
                 {"2023-04-01T00:00:00-04:00", "2023-04-01 00:00:00"},
                 {"2023-09-15T10:00:00-04:00", "2023-07-01 00:00:00"},
                 {"2023-12-31T23:59:59-05:00", "2023-10-01 00:00:00"}};
    for (const auto& c : cases) EXPECT_EQ(local(TQKDate::firstDayOfQuarterFromDate(at(c.date))), c.quarterStart);

    // January has no earlier quarter in its own year, so the answer moves back to October 2023.
    EXPECT_EQ(local(TQKDate::firstDayOfPreviousQuarter()), "2023-10-01 00:00:00");
    EXPECT_EQ(local(TQKDate::firstDayOfCurrentMonth()), "2024-01-01 00:00:00");
    EXPECT_EQ(local(TQKDate::firstDayOfPreviousMonth()), "2023-12-01 00:00:00");
    EXPECT_EQ(local(TQKDate::firstDayOfNextMonth()), "2024-02-01 00:00:00");
    // The time of day is dropped: 14:30 on January 15 becomes midnight on December 15.
    EXPECT_EQ(local(TQKDate::oneMonthAgoFromToday()), "2023-12-15 00:00:00");
    // 2024-01-15 is a Monday.
    EXPECT_EQ(local(TQKDate::firstDayOfCurrentWeek()), "2024-01-15 00:00:00");
    EXPECT_EQ(local(TQKDate::firstDayOfPreviousWeek()), "2024-01-08 00:00:00");
    setNow("2024-01-21T08:00:00-05:00");  // a Sunday
    // These weeks begin on Monday even under en_US, so a Sunday belongs to the week that began six
    // days earlier.
    EXPECT_EQ(local(TQKDate::firstDayOfCurrentWeek()), "2024-01-15 00:00:00");
    // A second clock stands in for the fixture's until the test ends, giving a November date from
    // which the next quarter crosses into the new year.
    fnd::testing::ScopedManualClock november(at("2023-11-20T08:00:00-05:00"));
    EXPECT_EQ(local(TQKDate::firstDayOfNextQuarter()), "2024-01-01 00:00:00");
}

TEST_F(DateHelpers, WeekStartAndEndFollowTheWeekStartDay) {
    setNow("2024-01-17T08:00:00-05:00");  // Wednesday, in the third en_US week of January
    // Day 0 stands for Saturday and 1 for Sunday. The end date is the midnight seven days after
    // the start, so it is the first moment of the next week.
    TQKDate::setWeekStartDay(0);
    EXPECT_EQ(local(TQKDate::weekStartDate()), "2024-01-13 00:00:00");  // Saturday before
    EXPECT_EQ(local(TQKDate::weekEndDate()), "2024-01-20 00:00:00");
    TQKDate::setWeekStartDay(1);
    EXPECT_EQ(local(TQKDate::weekStartDate()), "2024-01-14 00:00:00");  // Sunday
    EXPECT_EQ(local(TQKDate::weekEndDate()), "2024-01-21 00:00:00");
    TQKDate::setWeekStartDay(5);
    EXPECT_EQ(local(TQKDate::weekStartDate()), "2024-01-01 00:00:00");
    // The start day is static and would carry over into later tests, so it goes back to 0.
    TQKDate::setWeekStartDay(0);
}

TEST_F(DateHelpers, AWeekIsTheSevenDaysFromTheLastWeekStartOnOrBeforeToday) {
    // Today's week whatever the locale's weeks of the month, across the
    // daylight-saving changes.
    const struct {
        const char* locale;
        const char* zone;
        const char* now;
        int weekStart;
        const char* start;
        const char* end;
    } rows[] = {
        {"de_DE", "Europe/Berlin", "2024-01-17T08:00:00+01:00", 1, "2024-01-14 00:00:00", "2024-01-21 00:00:00"},
        {"de_DE", "Europe/Berlin", "2024-03-30T08:00:00+01:00", 0, "2024-03-30 00:00:00", "2024-04-06 00:00:00"},
        {"en_US", "America/New_York", "2024-01-20T08:00:00-05:00", 0, "2024-01-20 00:00:00", "2024-01-27 00:00:00"},
        {"en_US", "America/New_York", "2024-03-10T12:00:00-04:00", 1, "2024-03-10 00:00:00", "2024-03-17 00:00:00"},
        {"en_US", "America/New_York", "2024-11-09T23:00:00-05:00", 1, "2024-11-03 00:00:00", "2024-11-10 00:00:00"},
        {"en_AU", "Australia/Lord_Howe", "2024-10-06T12:00:00+11:00", 1, "2024-10-06 00:00:00", "2024-10-13 00:00:00"},
        {"en_AU", "Australia/Lord_Howe", "2024-10-09T12:00:00+11:00", 0, "2024-10-05 00:00:00", "2024-10-12 00:00:00"},
    };
    for (const auto& row : rows) {
        // These pins cover the fixture's for one row and are released before the next.
        fnd::testing::LocalePin locale(row.locale);
        fnd::testing::TimeZonePin zone(row.zone);
        ASSERT_TRUE(zone.ok()) << row.zone;
        fnd::testing::ScopedManualClock clock(at(row.now));
        TQKDate::setWeekStartDay(row.weekStart);
        EXPECT_EQ(local(TQKDate::weekStartDate()), row.start) << row.zone << " " << row.now;
        EXPECT_EQ(local(TQKDate::weekEndDate()), row.end) << row.zone << " " << row.now;
    }
    TQKDate::setWeekStartDay(0);
}

TEST_F(DateHelpers, SettingFieldsCarriesOverAndYearMonthEnds) {
    const fnd::Date jan30 = at("2023-01-30T15:00:00-05:00");
    // The day is kept and the overflow carried: February 30 is two days past the 28th in 2023,
    // giving March 2, but one day past the 29th in 2024, giving March 1.
    EXPECT_EQ(local(TQKDate::dateBySettingMonth(jan30, 2)), "2023-03-02 00:00:00");
    EXPECT_EQ(local(TQKDate::dateBySettingMonth(at("2024-01-30T15:00:00-05:00"), 2)), "2024-03-01 00:00:00");
    EXPECT_EQ(local(TQKDate::dateBySettingDay(at("2023-04-10T15:00:00-04:00"), 31)), "2023-05-01 00:00:00");
    // Fields read and the date built in GMT.
    EXPECT_EQ(fnd::Iso8601::format(TQKDate::dateBySettingDayWithTimeZone(at("2023-04-10T22:00:00-04:00"), 3, "GMT"),
                                   fnd::TimeZone::utc()),
              fnd::Iso8601::format(at("2023-04-03T00:00:00Z"), fnd::TimeZone::utc()));

    const fnd::Date d = at("2024-02-10T15:20:00-05:00");
    // Two different ends of a day: this one is the next midnight, while endOfDay stays on the same
    // date at 23:59:59.
    EXPECT_EQ(local(TQKDate::dateWithEndOfDayTime(d)), "2024-02-11 00:00:00");
    EXPECT_EQ(local(TQKDate::endOfDay(d)), "2024-02-10 23:59:59");
    // The maximum is the midnight that opens the last day, so times later on December 31 lie after
    // it.
    EXPECT_EQ(local(TQKDate::maximumDateForSameYear(d)), "2024-12-31 00:00:00");
    EXPECT_EQ(local(TQKDate::minimumDateForSameYear(d)), "2024-01-01 00:00:00");
    EXPECT_EQ(local(TQKDate::maximumDateForSameMonth(d)), "2024-02-29 00:00:00");
    EXPECT_EQ(local(TQKDate::maximumDateForSameMonth(at("2023-04-10T15:00:00-04:00"))), "2023-04-30 00:00:00");
    EXPECT_EQ(TQKDate::numberOfDaysInMonthCount(d), 29);
    EXPECT_EQ(TQKDate::monthName(d), "February");
    EXPECT_EQ(TQKDate::yearString(d), "2024");
}

TEST_F(DateHelpers, ArithmeticKeepsWallClockForDaysAndElapsedTimeForHours) {
    const fnd::Date before = at("2024-03-09T09:00:00-05:00");
    // One day keeps the clock at 09:00 although only 23 hours pass that night. The 24 elapsed
    // hours below reach 10:00.
    EXPECT_EQ(local(TQKDate::dateByAddingDays(before, 1)), "2024-03-10 09:00:00");
    EXPECT_EQ(local(TQKDate::dateByAddingHours(before, 24)), "2024-03-10 10:00:00");
    // Month and year arithmetic stops at the last day of a shorter month, here February 28, unlike
    // dateBySettingMonth, which carries into March.
    EXPECT_EQ(local(TQKDate::dateByAddingMonths(at("2023-01-31T10:00:00-05:00"), 1)), "2023-02-28 10:00:00");
    EXPECT_EQ(local(TQKDate::dateBySubtractingMonths(at("2024-03-31T10:00:00-04:00"), 1)), "2024-02-29 10:00:00");
    EXPECT_EQ(local(TQKDate::dateBySubtractingYears(at("2024-02-29T10:00:00-05:00"), 1)), "2023-02-28 10:00:00");
    EXPECT_EQ(local(TQKDate::dateBySubtractingMinutes(before, 90)), "2024-03-09 07:30:00");
}

TEST_F(DateHelpers, DaysWithinEraCountCalendarDays) {
    const fnd::Date late = at("2024-01-15T23:30:00-05:00"), early = at("2024-01-16T00:30:00-05:00");
    // The two times are one hour apart but on different dates, so the count is 1. The sign follows
    // the order of the arguments, and the "To" form takes them the other way round.
    EXPECT_EQ(TQKDate::daysWithinEraFromDate(late, early), 1);
    EXPECT_EQ(TQKDate::daysWithinEraFromDate(early, late), -1);
    EXPECT_EQ(TQKDate::daysWithinEraToDate(early, late), 1);
    EXPECT_EQ(TQKDate::daysWithinEraFromDate(late, late.byAdding(-3600)), 0);
}

TEST_F(DateHelpers, JavaTimeRoundsToWholeMilliseconds) {
    // Seconds times 1000, rounded to the nearest whole number: 0.0006 s is 0.6 ms and becomes 1,
    // while a fraction of 123.4 ms becomes 123.
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {{0.0, "0"}, {0.0006, "1"}, {1500000000.0, "1500000000000"}, {1500000000.1234, "1500000000123"},
                 {-1.0, "-1000"}};
    for (const auto& c : cases) EXPECT_EQ(TQKDate::javaTime(fnd::Date(c.seconds)), c.text) << c.seconds;
}

TEST_F(DateHelpers, DateTextsUseTheDeviceZoneAndLocale) {
    // Clears formatters left by earlier tests, so the ones used here are made under this fixture's
    // pins.
    TQKDate::resetForTesting();
    const fnd::Date d = at("2024-07-04T01:30:00Z");  // still July 3 in New York
    EXPECT_EQ(TQKDate::shortDateString(d), "07/03/2024");
    EXPECT_EQ(TQKDate::longDateString(d), "July 3, 2024");
    fnd::DateFormatter icu;
    icu.setDateStyle(fnd::DateFormatter::Style::Long);
    icu.setTimeStyle(fnd::DateFormatter::Style::Long);
    // Compared with a formatter set to the same styles, so the test does not spell out the
    // locale's own wording for time and zone.
    EXPECT_EQ(TQKDate::longDateWithTimeString(d), icu.format(d));
    // Settings carry over between callers of the shared formatter.
    std::string pattern;
    TQKDate::withDateFormatter([&](fnd::DateFormatter& f) { pattern = f.pattern(); });
    EXPECT_FALSE(pattern.empty());
}

// Number formatters outlive a test and keep the locale they were made in, so they are cleared on
// both sides of each test.
class NumberTexts : public ::testing::Test {
protected:
    void SetUp() override { tq::TQKNumber::resetForTesting(); }
    void TearDown() override { tq::TQKNumber::resetForTesting(); }
};

TEST_F(NumberTexts, EnglishTexts) {
    auto pin = fnd::testing::pinLocale("en_US");
    // SetUp ran before the locale was pinned, so another reset makes sure the formatters are made
    // in en_US.
    tq::TQKNumber::resetForTesting();
    using tq::TQKNumber;
    // At most two fraction digits are shown and none are padded, so 2 stays "2".
    EXPECT_EQ(TQKNumber::decimalString(1234.5678), "1,234.57");
    EXPECT_EQ(TQKNumber::decimalString(2), "2");
    EXPECT_EQ(TQKNumber::decimalString(0.125), "0.12");  // ties to even
    // Halves round away from zero here, unlike decimalString, which takes 0.125 to the even 0.12.
    EXPECT_EQ(TQKNumber::intString(2.5), "3");
    EXPECT_EQ(TQKNumber::intString(-2.5), "-3");
    EXPECT_EQ(TQKNumber::intString(1234.4), "1,234");
    EXPECT_EQ(TQKNumber::percentString(0.256), "25.6%");
    EXPECT_EQ(TQKNumber::percentString(0.1), "10%");
    EXPECT_EQ(TQKNumber::percentString(1), "100%");
    EXPECT_EQ(TQKNumber::currencyString(1234.5), "$1,234.50");
    EXPECT_EQ(TQKNumber::wordString(42), "forty-two");
    EXPECT_EQ(TQKNumber::boolString(0), "No");
    // Any value other than zero counts as yes, including negative ones.
    EXPECT_EQ(TQKNumber::boolString(-1), "Yes");
    EXPECT_EQ(TQKNumber::stringForKeypadFormat(7, 0), "7");
    // Format 0 gives the plain number and 2, in the German test, gives currency; 4 has no text.
    EXPECT_FALSE(TQKNumber::stringForKeypadFormat(7, 4).has_value());
}

TEST_F(NumberTexts, GermanTextsAndFormattersKeepTheirCreationLocale) {
    using tq::TQKNumber;
    {
        auto pin = fnd::testing::pinLocale("de_DE");
        tq::TQKNumber::resetForTesting();
        fnd::NumberFormatter icuPercent;
        icuPercent.setStyle(fnd::NumberFormatter::Style::Percent);
        icuPercent.setMaximumFractionDigits(2);
        EXPECT_EQ(TQKNumber::decimalString(1234.5678), "1.234,57");
        EXPECT_EQ(TQKNumber::intString(-0.5), "-1");
        EXPECT_EQ(TQKNumber::percentString(0.125), icuPercent.format(0.125));
        // German puts a no-break space before the percent sign, so an ordinary space here would
        // not match.
        EXPECT_EQ(TQKNumber::percentString(0.125), "12,5\u00a0%");
        EXPECT_EQ(TQKNumber::stringForKeypadFormat(1234.5, 2), TQKNumber::currencyString(1234.5));
    }
    // Built in de_DE, so still German after the pin ends.
    EXPECT_EQ(TQKNumber::decimalString(1.5), "1,5");
}

}  // namespace

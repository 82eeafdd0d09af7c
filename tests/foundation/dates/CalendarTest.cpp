/*
 * Exercises fnd::Calendar in both directions, from moments to fields and back, and then its
 * adding, differences and boundaries. The fixture pins the locale to en_US and the zone to New
 * York, whose clock changes make wall-clock days differ from 24 elapsed hours. Expected moments
 * come from utc and ny, which use only zone offsets, so an error in the calendar cannot hide in
 * the expected value. Missing results are caught with an assertion before the loops read them. The
 * last test shares one calendar between threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>
#include <vector>

#include "DatesTestSupport.h"
#include "foundation/Calendar.h"

using datetest::utc;
using fnd::Calendar;
using fnd::Date;
using fnd::DateComponents;

namespace {

class CalendarTest : public datetest::PinnedTest {};  // en_US, America/New_York

// A New York wall-clock moment, built without the calendar under test.
Date ny(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    Date asUtc = utc(y, mo, d, h, mi, s);
    auto zone = *fnd::TimeZone::withIdentifier("America/New_York");
    // Two passes settle the offset near a change.
    Date guess = asUtc.byAdding(-zone.secondsFromGMT(asUtc));
    // For 03:30 on 2024-03-10, the offset at 03:30 UTC is still -5 hours, which gives a guess of
    // 08:30 UTC. That lies after the change at 07:00 UTC, so the second pass uses -4 hours and
    // gives the correct 07:30 UTC.
    return asUtc.byAdding(-zone.secondsFromGMT(guess));
}

// The hour stays unset unless it is given, which lets a case tell a missing hour from hour 0.
DateComponents ymd(int y, int m, int d, std::optional<int> h = std::nullopt) {
    DateComponents c;
    c.year = y;
    c.month = m;
    c.day = d;
    c.hour = h;
    return c;
}

}  // namespace

TEST_F(CalendarTest, SplitsADateIntoFieldsOfTheDeviceZone) {
    Calendar cal = Calendar::gregorian();
    EXPECT_EQ(cal.timeZone().name(), "America/New_York");
    EXPECT_EQ(cal.firstWeekday(), 1);
    // 2024-03-10 13:00 UTC is 09:00 EDT on a Sunday, in the third week of March
    // (March 1 is a Friday, so week 1 is the 1st and 2nd).
    auto c = cal.components(~0u, utc(2024, 3, 10, 13));
    EXPECT_EQ(c.era, 1);
    EXPECT_EQ(c.year, 2024);
    EXPECT_EQ(c.month, 3);
    EXPECT_EQ(c.day, 10);
    EXPECT_EQ(c.hour, 9);
    EXPECT_EQ(c.minute, 0);
    EXPECT_EQ(c.second, 0);
    EXPECT_EQ(c.weekday, 1);
    EXPECT_EQ(c.weekOfMonth, 3);
    // Only the fields asked for are filled.
    auto some = cal.components(Calendar::Year | Calendar::Day, utc(2024, 3, 10, 13));
    EXPECT_EQ(some.year, 2024);
    EXPECT_EQ(some.day, 10);
    EXPECT_FALSE(some.month);
    // 03:00 UTC on the 1st of January is still New Year's Eve in New York.
    EXPECT_EQ(cal.component(Calendar::Year, utc(2024, 1, 1, 3)), 2023);
    // Monday-first weeks move the 10th (a Sunday) back into week 2.
    cal.setFirstWeekday(2);
    // Week 1 is now March 1 to 3, and week 2 runs from the 4th to the 10th.
    EXPECT_EQ(cal.component(Calendar::WeekOfMonth, utc(2024, 3, 10, 13)), 2);
    // Weekdays run from 1 for Sunday to 7 for Saturday, so 9 leaves the earlier 2 in place.
    cal.setFirstWeekday(9);  // ignored
    EXPECT_EQ(cal.firstWeekday(), 2);
    cal.setLocale(fnd::Locale("de_DE"));
    EXPECT_EQ(cal.firstWeekday(), 2);
    // Setting a locale replaces the first weekday: Monday for Germany, Sunday for the United
    // States, even though 2 had been set by hand.
    cal.setLocale(fnd::Locale("en_US"));
    EXPECT_EQ(cal.firstWeekday(), 1);
}

TEST_F(CalendarTest, BuildsDatesLeniently) {
    // No day is given here, so the date has to come from the week. With Sunday first, week 3 of
    // March 2024 runs from the 10th to the 16th, and weekday 7 is Saturday the 16th.
    DateComponents weekFields;
    weekFields.year = 2024;
    weekFields.month = 3;
    weekFields.weekOfMonth = 3;
    weekFields.weekday = 7;
    struct Case {
        const char* what;
        DateComponents fields;
        Date expected;
    };
    // Fields outside their range carry over. February 2023 has 28 days, so day 30 is two days past
    // its end and becomes March 2; in 2024 it is one day past and becomes March 1. Month 13 moves
    // into the next year.
    const Case cases[] = {
        {"plain", ymd(2024, 3, 10, 9), ny(2024, 3, 10, 9)},
        {"time fields default to 0", ymd(2024, 3, 10), ny(2024, 3, 10)},
        {"hour 24 is next midnight", ymd(2024, 3, 10, 24), ny(2024, 3, 11)},
        {"April 31 is May 1", ymd(2023, 4, 31), ny(2023, 5, 1)},
        {"Feb 30 in a common year", ymd(2023, 2, 30), ny(2023, 3, 2)},
        {"Feb 30 in a leap year", ymd(2024, 2, 30), ny(2024, 3, 1)},
        {"month 13", ymd(2023, 13, 1), ny(2024, 1, 1)},
        {"day 0 is the month before's last", ymd(2024, 3, 0), ny(2024, 2, 29)},
        {"week 3, Saturday", weekFields, ny(2024, 3, 16)},
    };
    Calendar cal = Calendar::gregorian();
    for (const auto& c : cases) {
        auto d = cal.dateFromComponents(c.fields);
        ASSERT_TRUE(d) << c.what;
        EXPECT_EQ(d->timeIntervalSince1970(), c.expected.timeIntervalSince1970()) << c.what;
    }
    // Fields not given take their lowest value.
    DateComponents timeOnly;
    timeOnly.hour = 5;
    auto early = cal.dateFromComponents(timeOnly);
    ASSERT_TRUE(early);
    auto back = cal.components(
        Calendar::Era | Calendar::Year | Calendar::Month | Calendar::Day | Calendar::Hour, *early);
    // The whole record is compared, so this also checks that fields not asked for, such as the
    // minute, stay unset.
    EXPECT_EQ(back, (DateComponents{.era = 1, .year = 1, .month = 1, .day = 1, .hour = 5}));
}

TEST_F(CalendarTest, UnresolvableFieldsGiveNoDate) {
    // ICU would wrap these silently to a date millions of years away.
    Calendar cal = Calendar::gregorian();
    EXPECT_FALSE(cal.dateFromComponents(ymd(INT_MAX, 1, 1)));
    EXPECT_FALSE(cal.dateFromComponents(ymd(2024, 1, INT_MIN)));
    EXPECT_FALSE(cal.dateByAdding(Calendar::Year, INT_MAX, ny(2024, 1, 1)));
    // Here it is the sum that is refused: 5,000,000 + 900,000 gives a year beyond what the
    // calendar accepts.
    EXPECT_FALSE(cal.dateByAdding(Calendar::Year, 900'000, ny(5'000'000, 1, 1)));
    // A large year is still accepted, so the range check must not reject everything unusual.
    EXPECT_TRUE(cal.dateFromComponents(ymd(999'999, 1, 1)));
}

TEST_F(CalendarTest, AddsEachUnitByItsOwnRule) {
    struct Case {
        const char* what;
        Calendar::Unit unit;
        int amount;
        Date from;
        Date expected;
    };
    // Years, months and days move the wall clock, and a day that does not exist is cut to the
    // month's last. Hours, minutes and seconds are elapsed time: 09:00 EST on March 9 is 14:00
    // UTC, and 24 hours later 14:00 UTC is 10:00 EDT. In the same way, 03:30 EDT less 90 minutes
    // is 06:00 UTC, or 01:00 EST.
    const Case cases[] = {
        {"month clamps to Feb 29", Calendar::Month, 1, ny(2024, 1, 31, 10, 15), ny(2024, 2, 29, 10, 15)},
        {"month clamps to Feb 28", Calendar::Month, 1, ny(2023, 1, 31, 10, 15), ny(2023, 2, 28, 10, 15)},
        {"minus one month clamps", Calendar::Month, -1, ny(2024, 3, 31), ny(2024, 2, 29)},
        {"year from Feb 29", Calendar::Year, 1, ny(2024, 2, 29), ny(2025, 2, 28)},
        {"day across spring change keeps 09:00", Calendar::Day, 1, ny(2024, 3, 9, 9), ny(2024, 3, 10, 9)},
        {"day across autumn change keeps 09:00", Calendar::Day, 1, ny(2024, 11, 2, 9), ny(2024, 11, 3, 9)},
        {"24 hours across spring change is 10:00", Calendar::Hour, 24, ny(2024, 3, 9, 9),
         ny(2024, 3, 10, 10)},
        {"minutes are elapsed", Calendar::Minute, -90, ny(2024, 3, 10, 3, 30), ny(2024, 3, 10, 1)},
        {"seconds are elapsed", Calendar::Second, 61, ny(2024, 12, 31, 23, 59, 59), ny(2025, 1, 1, 0, 1)},
    };
    Calendar cal = Calendar::gregorian();
    for (const auto& c : cases) {
        auto d = cal.dateByAdding(c.unit, c.amount, c.from);
        ASSERT_TRUE(d) << c.what;
        EXPECT_EQ(d->timeIntervalSince1970(), c.expected.timeIntervalSince1970()) << c.what;
    }
    // Several fields at once go largest first: Jan 31 + 1 month = Feb 29, + 1 day = Mar 1.
    DateComponents amounts;
    amounts.month = 1;
    amounts.day = 1;
    amounts.hour = 2;
    EXPECT_EQ(cal.dateByAdding(amounts, ny(2024, 1, 31, 8)), ny(2024, 3, 1, 10));
}

TEST_F(CalendarTest, DifferencesCountWholeUnits) {
    Calendar cal = Calendar::gregorian();
    const unsigned mdhm = Calendar::Month | Calendar::Day | Calendar::Hour | Calendar::Minute;
    // The largest unit is taken first: one month from January 31 is February 29 at 10:00, one day
    // more is March 1 at 10:00, and 2 hours 30 minutes remain.
    auto forward = cal.componentsBetween(mdhm, ny(2024, 1, 31, 10), ny(2024, 3, 1, 12, 30));
    EXPECT_EQ(forward.month, 1);
    EXPECT_EQ(forward.day, 1);
    EXPECT_EQ(forward.hour, 2);
    EXPECT_EQ(forward.minute, 30);
    EXPECT_FALSE(forward.year);
    auto backward = cal.componentsBetween(Calendar::Day, ny(2024, 1, 10), ny(2024, 1, 1));
    // When the end lies before the start, the count is negative.
    EXPECT_EQ(backward.day, -9);
    // A whole day is a wall-clock day: 23 elapsed hours over the spring change.
    EXPECT_EQ(cal.componentsBetween(Calendar::Day, ny(2024, 3, 9, 12), ny(2024, 3, 10, 12)).day, 1);
    // 23:30 to 00:30 is no whole day, but the next day within the era.
    Date lateEvening = ny(2024, 5, 1, 23, 30);
    Date afterMidnight = ny(2024, 5, 2, 0, 30);
    EXPECT_EQ(cal.componentsBetween(Calendar::Day, lateEvening, afterMidnight).day, 0);
    // The ordinal counts calendar dates and ignores the time of day, so one hour across midnight
    // makes a difference of 1.
    EXPECT_EQ(cal.ordinalDayInEra(afterMidnight) - cal.ordinalDayInEra(lateEvening), 1);
    EXPECT_EQ(cal.ordinalDayInEra(ny(2024, 1, 1)) - cal.ordinalDayInEra(ny(2023, 1, 1)), 365);
    // Counting starts at 1, not 0, on January 1 of year 1.
    EXPECT_EQ(cal.ordinalDayInEra(*cal.dateFromComponents(ymd(1, 1, 1, 12))), 1);
}

TEST_F(CalendarTest, Boundaries) {
    Calendar cal = Calendar::gregorian();
    // This is the day of the spring change. Only 22:59:59 has elapsed since midnight, so taking
    // the clock reading off the moment would land on 23:00 of the day before.
    EXPECT_EQ(cal.startOfDay(ny(2024, 3, 10, 23, 59, 59)), ny(2024, 3, 10));
    struct Month {
        int year, month, days;
    };
    for (auto m : {Month{2024, 2, 29}, Month{2023, 2, 28}, Month{2024, 4, 30}, Month{2024, 12, 31}}) {
        EXPECT_EQ(cal.daysInMonth(ny(m.year, m.month, 15)), m.days) << m.year << "-" << m.month;
    }
    struct Quarter {
        int month, first;
    };
    for (auto q : {Quarter{1, 1}, Quarter{3, 1}, Quarter{4, 4}, Quarter{9, 7}, Quarter{12, 10}}) {
        // The result needs the offset of its own date: December 20 is in standard time, but
        // October 1 is still in daylight time.
        EXPECT_EQ(cal.startOfQuarter(ny(2024, q.month, 20, 18)), ny(2024, q.first, 1)) << q.month;
    }
}

TEST(Calendar, StartOfDayWhereMidnightIsSkipped) {
    // Sao Paulo moved its clocks from 00:00 to 01:00 on 2018-11-04: that day
    // starts at 01:00 local time, 03:00 UTC.
    Calendar cal(*fnd::TimeZone::withIdentifier("America/Sao_Paulo"), fnd::Locale("pt_BR"));
    EXPECT_EQ(cal.startOfDay(utc(2018, 11, 4, 15)), utc(2018, 11, 4, 3));
    EXPECT_EQ(cal.firstWeekday(), 1);
}

TEST_F(CalendarTest, OneCalendarServesSeveralThreads) {
    // The calendar is const and captured by reference, so all four threads use the same object.
    const Calendar cal = Calendar::gregorian();
    // The threads count mismatches in an atomic, and the one expectation runs on the main thread
    // afterwards.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                if (cal.component(Calendar::Hour, utc(2024, 3, 10, 13)) != 9) ++wrong;
                // The added day crosses the spring change, so every round also needs zone offsets
                // from both sides of it.
                if (cal.dateByAdding(Calendar::Day, 1, ny(2024, 3, 9, 9)) != ny(2024, 3, 10, 9)) ++wrong;
            }
        });
    }
    // The threads hold references to cal and wrong, so they must end before the count is read and
    // before those variables go out of scope.
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

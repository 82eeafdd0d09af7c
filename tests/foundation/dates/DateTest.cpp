/*
 * Checks Date at its edges: reading the current time from a replaceable clock, conversion to whole
 * milliseconds, and the UTC text form. The two table tests walk rows of input and expected result
 * and stream the input seconds, so a failure names its row. Fractions are cut differently:
 * milliseconds go toward zero, the text toward the earlier second.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "DatesTestSupport.h"
#include "foundation/Date.h"
#include "foundation/testing/ScopedManualClock.h"

using datetest::utc;
using fnd::Date;

TEST(Date, NowReadsTheClock) {
    fnd::testing::ScopedManualClock clock(Date(1'500'000'000.0));
    EXPECT_EQ(Date::now(), Date(1'500'000'000.0));
    // Both 1,500,000,000 and 1,500,000,002.5 are exact in a double, so the difference can be
    // compared with plain equality.
    clock->advance(2.5);
    EXPECT_EQ(Date::now().timeIntervalSince(Date(1'500'000'000.0)), 2.5);
}

TEST(Date, WholeMillisecondsTruncateTowardZero) {
    struct Case {
        double seconds;
        long long ms;
    };
    const Case cases[] = {
        {0, 0},
        {1.9999, 1999},
        {-1.9999, -1999},
        {-0.0005, 0},
        {1'500'000'000.0, 1'500'000'000'000},
        // Beyond the range of long long: clamped, not undefined.
        {1e300, LLONG_MAX},
        {-1e300, LLONG_MIN},
        {std::numeric_limits<double>::infinity(), LLONG_MAX},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Date(c.seconds).milliseconds(), c.ms) << c.seconds;
}

TEST(Date, DescriptionIsUtcToTheSecond) {
    struct Case {
        Date date;
        const char* text;
    };
    // Half a second before 1970 prints as 23:59:59, not 00:00:00. The two October 1582 rows lie
    // one second apart, yet the day jumps from the 4th to the 15th.
    const Case cases[] = {
        {Date(0), "1970-01-01 00:00:00 +0000"},
        {utc(2017, 7, 14, 2, 40).byAdding(0.999), "2017-07-14 02:40:00 +0000"},
        {Date(-0.5), "1969-12-31 23:59:59 +0000"},
        {Date::distantFuture(), "4001-01-01 00:00:00 +0000"},
        // Before the Gregorian reform days are Julian, as in the calendars.
        {Date::distantPast(), "0001-01-01 00:00:00 +0000"},
        {Date(-12219292800.0), "1582-10-15 00:00:00 +0000"},
        {Date(-12219292800.0 - 1), "1582-10-04 23:59:59 +0000"},
        {Date(253402300800.0), "10000-01-01 00:00:00 +0000"},
        {Date(std::numeric_limits<double>::quiet_NaN()), "1970-01-01 00:00:00 +0000"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.date.description(), c.text) << c.date.timeIntervalSince1970();
    EXPECT_LT(Date::distantPast(), Date(0));
    EXPECT_GT(Date::distantFuture(), Date(0));
}

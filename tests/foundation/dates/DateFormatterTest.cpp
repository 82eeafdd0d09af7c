#include <gtest/gtest.h>

#include "DatesTestSupport.h"
#include "foundation/DateFormatter.h"
#include "foundation/testing/ScopedManualClock.h"

using datetest::utc;
using fnd::Date;
using fnd::DateFormatter;
using DateStyle = fnd::DateFormatter::Style;

namespace {

class DateFormatterTest : public datetest::PinnedTest {};  // en_US, America/New_York

// Sunday 2017-12-03 14:05:09.123 in New York (EST, UTC-5).
const Date kMoment = utc(2017, 12, 3, 19, 5, 9).byAdding(0.123);
constexpr const char* kNarrowSpace = "\u202f";

}  // namespace

TEST_F(DateFormatterTest, PatternsInUseFormatAndRoundTrip) {
    struct Case {
        const char* pattern;
        const char* text;
    };
    const Case cases[] = {
        {"yyyy-MM-dd HH:mm:ss.SSS z", "2017-12-03 14:05:09.123 EST"},
        {"yyyy-MM-dd HH:mm:ss", "2017-12-03 14:05:09"},
        {"MM/dd/yyyy", "12/03/2017"},
        {"MM/dd/yy hh:mm a", "12/03/17 02:05 PM"},
        {"yyyy", "2017"},
        {"EEEE, MMMM d, yyyy", "Sunday, December 3, 2017"},
        {"MMM dd, yyyy HH:mm", "Dec 03, 2017 14:05"},
        {"MM/dd/yyyy hh:mma", "12/03/2017 02:05PM"},
        {"MMM dd yyyy hh:mm:ss a", "Dec 03 2017 02:05:09 PM"},
        {"MMM yyyy - dd hh:mm:ss a", "Dec 2017 - 03 02:05:09 PM"},
        {"yyyy-MM-dd'T'HH:mm:ssZ", "2017-12-03T14:05:09-0500"},
    };
    DateFormatter f;
    for (const auto& c : cases) {
        f.setPattern(c.pattern);
        EXPECT_EQ(f.format(kMoment), c.text) << c.pattern;
        auto parsed = f.parse(c.text);
        ASSERT_TRUE(parsed) << c.pattern;
        EXPECT_EQ(f.format(*parsed), c.text) << c.pattern;
    }
    f.setPattern("yyyy-MM-dd HH:mm:ss");
    EXPECT_EQ(f.parse("2017-12-03 14:05:09"), utc(2017, 12, 3, 19, 5, 9));
    f.setPattern("yyyy");
    EXPECT_EQ(f.parse("2017"), utc(2017, 1, 1, 5));  // missing fields: January 1, 00:00 local
}

TEST_F(DateFormatterTest, StylesInUse) {
    struct Case {
        DateStyle date, time;
        std::string text;
    };
    const std::string nb = kNarrowSpace;
    const Case cases[] = {
        {DateStyle::Long, DateStyle::None, "December 3, 2017"},
        {DateStyle::Long, DateStyle::Long, "December 3, 2017 at 2:05:09" + nb + "PM EST"},
        {DateStyle::Short, DateStyle::Medium, "12/3/17, 2:05:09" + nb + "PM"},
        {DateStyle::None, DateStyle::Short, "2:05" + nb + "PM"},
        {DateStyle::None, DateStyle::Medium, "2:05:09" + nb + "PM"},
        {DateStyle::Short, DateStyle::Short, "12/3/17, 2:05" + nb + "PM"},
        {DateStyle::Medium, DateStyle::Short, "Dec 3, 2017, 2:05" + nb + "PM"},
        {DateStyle::Full, DateStyle::None, "Sunday, December 3, 2017"},
        {DateStyle::None, DateStyle::None, ""},
    };
    DateFormatter f;
    for (const auto& c : cases) {
        f.setDateStyle(c.date);
        f.setTimeStyle(c.time);
        EXPECT_EQ(f.format(kMoment), c.text) << static_cast<int>(c.date) << "/" << static_cast<int>(c.time);
    }
    EXPECT_FALSE(f.parse("anything"));  // no pattern, nothing parses
}

TEST_F(DateFormatterTest, AttributesPersistAndTheLastOfPatternOrStyleWins) {
    DateFormatter f;
    EXPECT_EQ(f.format(kMoment), "");  // a new formatter has neither
    f.setDateStyle(DateStyle::Long);
    f.setPattern("MM/dd/yyyy");  // a pattern set after a style wins
    EXPECT_EQ(f.format(kMoment), "12/03/2017");
    EXPECT_EQ(f.dateStyle(), DateStyle::Long);  // the style is still recorded
    f.setTimeStyle(DateStyle::Short);           // a style set after the pattern rebuilds it from both styles
    EXPECT_EQ(f.format(kMoment), std::string("December 3, 2017 at 2:05") + kNarrowSpace + "PM");

    // The zone stays for later calls until set again.
    f.setPattern("yyyy-MM-dd HH:mm:ss");
    f.setTimeZone(fnd::TimeZone::utc());
    EXPECT_EQ(f.format(kMoment), "2017-12-03 19:05:09");
    EXPECT_EQ(f.format(kMoment.byAdding(1)), "2017-12-03 19:05:10");
    EXPECT_EQ(f.parse("2017-12-03 19:05:09"), utc(2017, 12, 3, 19, 5, 9));

    // A new locale keeps an explicit pattern but names months in its language...
    f.setPattern("d MMMM yyyy");
    f.setLocale(fnd::Locale("de_DE"));
    EXPECT_EQ(f.pattern(), "d MMMM yyyy");
    EXPECT_EQ(f.format(kMoment), "3 Dezember 2017");
    // ...while a style pattern is rebuilt for it.
    f.setDateStyle(DateStyle::Short);
    f.setTimeStyle(DateStyle::Short);
    f.setLocale(fnd::Locale("en_US"));
    EXPECT_EQ(f.format(kMoment), std::string("12/3/17, 7:05") + kNarrowSpace + "PM");
    f.setLocale(fnd::Locale("de_DE"));
    EXPECT_EQ(f.format(kMoment), "03.12.17, 19:05");
}

// ICU 72 (CLDR 42) writes U+202F before AM/PM in en_US time styles. Text typed
// with a plain space then no longer parses by style; explicit patterns, which
// hold a plain space, still do.
TEST_F(DateFormatterTest, NarrowSpaceBeforeAmPmTrapsStyleParsing) {
    DateFormatter byStyle;
    byStyle.setDateStyle(DateStyle::Short);
    byStyle.setTimeStyle(DateStyle::Medium);
    EXPECT_NE(byStyle.pattern().find(kNarrowSpace), std::string::npos);
    EXPECT_FALSE(byStyle.parse("12/3/17, 2:05:09 PM"));
    auto withNarrow = byStyle.parse(std::string("12/3/17, 2:05:09") + kNarrowSpace + "PM");
    ASSERT_TRUE(withNarrow);
    EXPECT_EQ(*withNarrow, utc(2017, 12, 3, 19, 5, 9));

    DateFormatter byPattern;
    byPattern.setPattern("MM/dd/yy hh:mm a");
    EXPECT_EQ(byPattern.parse("12/03/17 02:05 PM"), utc(2017, 12, 3, 19, 5));
}

TEST_F(DateFormatterTest, ParsingIsStrictAboutTheWholeText) {
    DateFormatter f;
    f.setPattern("MM/dd/yyyy");
    for (const char* text : {"", "garbage", "12/03/2017 trailing", "13/45/2017", "12-03-2017", "12/03"}) {
        EXPECT_FALSE(f.parse(text)) << text;
    }
    EXPECT_EQ(f.parse("12/03/2017"), utc(2017, 12, 3, 5));
    // Strict: two-letter numeric fields want both digits.
    EXPECT_FALSE(f.parse("1/5/2017"));
    f.setPattern("M/d/yyyy");
    EXPECT_EQ(f.parse("1/5/2017"), utc(2017, 1, 5, 5));
}

TEST_F(DateFormatterTest, TwoDigitYearsFollowTheClock) {
    fnd::testing::ScopedManualClock clock(utc(2017, 6, 1));
    DateFormatter f;
    f.setPattern("MM/dd/yy");
    // The century window starts 80 years before now: 1937-2037.
    EXPECT_EQ(f.parse("01/01/40"), utc(1940, 1, 1, 5));
    EXPECT_EQ(f.parse("01/01/30"), utc(2030, 1, 1, 5));
}

TEST_F(DateFormatterTest, PatternFromTemplate) {
    DateFormatter f;
    f.setPatternFromTemplate("yyyyMMMd hh:mm");
    // The locale decides field widths and order: "hh" becomes "h" in en_US.
    EXPECT_EQ(f.pattern(), std::string("MMM d, yyyy, h:mm") + kNarrowSpace + "a");
    EXPECT_EQ(f.format(kMoment), std::string("Dec 3, 2017, 2:05") + kNarrowSpace + "PM");
    f.setPatternFromTemplate("yyyyMMMd");
    EXPECT_EQ(f.format(kMoment), "Dec 3, 2017");
    EXPECT_EQ(DateFormatter::patternFromTemplate("yyyyMMMd", fnd::Locale("de_DE")), "d. MMM yyyy");
    f.setDateStyle(DateStyle::Short);  // a style set afterwards wins again
    EXPECT_EQ(f.format(kMoment), "12/3/17");
}

TEST_F(DateFormatterTest, RelativeFormattingReadsTheClock) {
    fnd::testing::ScopedManualClock clock(utc(2017, 12, 3, 17));  // noon in New York
    DateFormatter f;
    f.setDateStyle(DateStyle::Medium);
    f.setTimeStyle(DateStyle::Short);
    f.setDoesRelativeFormatting(true);
    const std::string nb = kNarrowSpace;
    struct Case {
        Date date;
        std::string text;
    };
    const Case cases[] = {
        {utc(2017, 12, 3, 19, 5), "Today, 2:05" + nb + "PM"},
        {utc(2017, 12, 3, 5), "Today, 12:00" + nb + "AM"},
        {utc(2017, 12, 3, 4, 59), "Yesterday, 11:59" + nb + "PM"},
        {utc(2017, 12, 4, 19, 5), "Tomorrow, 2:05" + nb + "PM"},
        {utc(2017, 11, 30, 19, 5), "Nov 30, 2017, 2:05" + nb + "PM"},
    };
    for (const auto& c : cases) EXPECT_EQ(f.format(c.date), c.text);

    clock->advance(86400);  // the same moment is yesterday now
    EXPECT_EQ(f.format(utc(2017, 12, 3, 19, 5)), "Yesterday, 2:05" + nb + "PM");
    f.setTimeStyle(DateStyle::None);
    EXPECT_EQ(f.format(utc(2017, 12, 4, 19, 5)), "Today");
    f.setPattern("MM/dd/yyyy");  // relative words belong to styles only
    EXPECT_EQ(f.format(utc(2017, 12, 4, 19, 5)), "12/04/2017");
    f.setDateStyle(DateStyle::Medium);
    f.setDoesRelativeFormatting(false);
    EXPECT_EQ(f.format(utc(2017, 12, 4, 19, 5)), "Dec 4, 2017");
}

/*
 * Checks zone lookup, offsets and names by date, and the defaults that zone and locale pins
 * override. Lookups answer with an optional, which is empty for an unknown key. A pin changes the
 * default zone or current locale for as long as the returned object lives, so the braces in the
 * pin tests decide when the earlier setting comes back. The expected names and offsets are
 * literals, so they rest on the zone and locale data the library reads.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "DatesTestSupport.h"
#include "foundation/Locale.h"
#include "foundation/TimeZone.h"
#include "foundation/testing/Pin.h"

using datetest::utc;
using fnd::Locale;
using fnd::TimeZone;

TEST(TimeZone, LooksUpByIdentifierAndAbbreviation) {
    struct Case {
        bool byAbbreviation;
        const char* key;
        const char* name;  // nullptr: unknown
    };
    // Abbreviations are matched with their case, so "GMT" is found and "gmt" is not. "EST" leads
    // to the full New York zone, whose offset changes with the date, and not to a fixed offset of
    // five hours.
    const Case cases[] = {
        {false, "America/New_York", "America/New_York"},
        {false, "UTC", "UTC"},
        {false, "GMT", "GMT"},
        {false, "GMT+02:00", "GMT+02:00"},
        {false, "Mars/Olympus_Mons", nullptr},
        {false, "", nullptr},
        {true, "GMT", "GMT"},
        {true, "EST", "America/New_York"},
        {true, "PDT", "America/Los_Angeles"},
        {true, "gmt", nullptr},
        {true, "XYZ", nullptr},
    };
    for (const auto& c : cases) {
        auto zone = c.byAbbreviation ? TimeZone::withAbbreviation(c.key) : TimeZone::withIdentifier(c.key);
        if (c.name) {
            ASSERT_TRUE(zone) << c.key;
            EXPECT_EQ(zone->name(), c.name) << c.key;
        } else {
            EXPECT_FALSE(zone) << c.key;
        }
    }
}

TEST(TimeZone, OffsetFollowsDaylightSaving) {
    auto ny = *TimeZone::withIdentifier("America/New_York");
    auto kolkata = *TimeZone::withIdentifier("Asia/Kolkata");
    EXPECT_EQ(ny.secondsFromGMT(utc(2024, 1, 15, 12)), -5 * 3600);
    EXPECT_EQ(ny.secondsFromGMT(utc(2024, 7, 15, 12)), -4 * 3600);
    // The spring change is at 07:00 UTC: one second either side.
    EXPECT_EQ(ny.secondsFromGMT(utc(2024, 3, 10, 6, 59, 59)), -5 * 3600);
    EXPECT_EQ(ny.secondsFromGMT(utc(2024, 3, 10, 7, 0, 0)), -4 * 3600);
    // A half-hour zone, 19800 seconds, shows an offset cut to whole hours.
    EXPECT_EQ(kolkata.secondsFromGMT(utc(2024, 7, 15)), 5 * 3600 + 1800);
    EXPECT_EQ(TimeZone::utc().secondsFromGMT(utc(2024, 7, 15)), 0);
    EXPECT_EQ(ny.abbreviation(utc(2024, 1, 15)), "EST");
    EXPECT_EQ(ny.abbreviation(utc(2024, 7, 15)), "EDT");
}

TEST(TimeZone, KnownIdentifiersAreSortedAndUsable) {
    auto ids = TimeZone::knownIdentifiers();
    ASSERT_GT(ids.size(), 300u);
    // The order matters to callers too: the binary search on the next line is only valid on a
    // sorted list.
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_TRUE(std::binary_search(ids.begin(), ids.end(), "Europe/Berlin"));
    for (const auto& id : ids) ASSERT_TRUE(TimeZone::withIdentifier(id)) << id;
}

TEST(TimeZone, PinsNestAndRestore) {
    const auto host = TimeZone::defaultZone();
    {
        auto outer = fnd::testing::pinTimeZone("Asia/Tokyo");
        EXPECT_EQ(TimeZone::defaultZone().name(), "Asia/Tokyo");
        {
            auto inner = fnd::testing::pinTimeZone("Europe/Berlin");
            EXPECT_EQ(TimeZone::defaultZone().name(), "Europe/Berlin");
        }
        EXPECT_EQ(TimeZone::defaultZone().name(), "Asia/Tokyo");
        // An unknown name still takes effect as a pin: the default becomes GMT rather than staying
        // Tokyo, and only ok() tells of the failure.
        auto bad = fnd::testing::pinTimeZone("No/Such_Zone");
        EXPECT_FALSE(bad.ok());
        EXPECT_EQ(TimeZone::defaultZone().name(), "GMT");
    }
    // Locals are destroyed in reverse order, so the bad pin ends before the outer one, and the
    // host's zone is back only after both.
    EXPECT_EQ(TimeZone::defaultZone(), host);
}

TEST(Locale, NamesAndSeparators) {
    struct Case {
        const char* id;
        const char* identifier;
        const char* january;
        const char* shortSeptember;
        const char* decimal;
        const char* grouping;
    };
    // The hyphen form "en-US" must come out as "en_US", with the same names and separators.
    const Case cases[] = {
        {"en_US", "en_US", "January", "Sep", ".", ","},
        {"en-US", "en_US", "January", "Sep", ".", ","},
        {"de_DE", "de_DE", "Januar", "Sept.", ",", "."},
        {"fr_FR", "fr_FR", "janvier", "sept.", ",", "\u202f"},
    };
    for (const auto& c : cases) {
        Locale l(c.id);
        EXPECT_EQ(l.identifier(), c.identifier) << c.id;
        auto months = l.monthSymbols();
        ASSERT_EQ(months.size(), 12u) << c.id;
        EXPECT_EQ(months[0], c.january) << c.id;
        ASSERT_EQ(l.shortMonthSymbols().size(), 12u);
        // Months count from zero, so index 8 is September.
        EXPECT_EQ(l.shortMonthSymbols()[8], c.shortSeptember) << c.id;
        EXPECT_EQ(l.decimalSeparator(), c.decimal) << c.id;
        EXPECT_EQ(l.groupingSeparator(), c.grouping) << c.id;
    }
    Locale en("en_US");
    EXPECT_EQ(en.languageCode(), "en");
    EXPECT_EQ(en.countryCode(), "US");
    EXPECT_EQ(en.currencySymbol(), "$");
    ASSERT_EQ(en.weekdaySymbols().size(), 7u);
    EXPECT_EQ(en.weekdaySymbols()[0], "Sunday");
}

TEST(Locale, CurrentAndPreferredLanguagesFollowThePin) {
    {
        auto pin = fnd::testing::pinLocale("de_DE");
        EXPECT_EQ(Locale::current().identifier(), "de_DE");
        EXPECT_EQ(Locale::preferredLanguages(), std::vector<std::string>{"de-DE"});
        // An explicit list wins over the language derived from the pinned locale. Passing nullopt
        // drops it again, so the en_US check below sees the pin alone.
        Locale::setPreferredLanguages(std::vector<std::string>{"fr-CA", "en"});
        EXPECT_EQ(Locale::preferredLanguages().front(), "fr-CA");
        Locale::setPreferredLanguages(std::nullopt);
    }
    auto pin = fnd::testing::pinLocale("en_US");
    EXPECT_EQ(Locale::preferredLanguages(), std::vector<std::string>{"en-US"});
}

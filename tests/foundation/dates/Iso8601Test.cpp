#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "DatesTestSupport.h"
#include "foundation/Iso8601.h"

using datetest::utc;
using fnd::Date;
using fnd::Iso8601;
using fnd::TimeZone;

namespace {
class Iso8601Test : public datetest::PinnedTest {};  // en_US, America/New_York
TimeZone zoneNamed(const char* id) {
    return *TimeZone::withIdentifier(id);
}
}  // namespace

TEST_F(Iso8601Test, WritesLocalTimeThenZOrTheSignedOffset) {
    struct Case {
        const char* zone;
        Date date;
        const char* text;
    };
    const Case cases[] = {
        {"UTC", utc(2024, 3, 10, 9, 5, 7), "2024-03-10T09:05:07Z"},
        {"GMT", utc(2024, 3, 10, 9, 5, 7), "2024-03-10T09:05:07Z"},
        {"America/New_York", utc(2024, 1, 15, 3), "2024-01-14T22:00:00-0500"},
        {"America/New_York", utc(2024, 7, 15, 3), "2024-07-14T23:00:00-0400"},
        {"Asia/Kolkata", utc(2024, 7, 15, 20), "2024-07-16T01:30:00+0530"},
        // Negative offsets with minutes carry the sign once.
        {"America/St_Johns", utc(2024, 1, 15, 12), "2024-01-15T08:30:00-0330"},
        // Liberia kept -00:44:30 until 1972: "+hhmm" has no room for the
        // seconds, so the moment is written in GMT.
        {"Africa/Monrovia", utc(1970, 6, 1, 12), "1970-06-01T12:00:00Z"},
        // Fractions are dropped, toward the earlier second even before 1970.
        {"UTC", Date(-0.5), "1969-12-31T23:59:59Z"},
        {"UTC", Date(1.999), "1970-01-01T00:00:01Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(Iso8601::format(c.date, zoneNamed(c.zone)), c.text) << c.zone;
    // Without a zone: the device zone.
    EXPECT_EQ(Iso8601::format(utc(2024, 1, 15, 3)), "2024-01-14T22:00:00-0500");
}

TEST_F(Iso8601Test, RefusesDatesWithoutAFourDigitYear) {
    // Year 1 and 9999 are the ends; a date a zone moves over either is
    // written in GMT, one just past them in GMT too with the offset that
    // brings it back (as a text with an offset can name it), and one a day
    // past has no text.
    EXPECT_EQ(Iso8601::format(Date(-62135596800.0), zoneNamed("UTC")), "0001-01-01T00:00:00Z");
    EXPECT_EQ(Iso8601::format(Date(253402300799.0), zoneNamed("UTC")), "9999-12-31T23:59:59Z");
    EXPECT_EQ(Iso8601::format(Date(253402300799.0), zoneNamed("Australia/Lord_Howe")), "9999-12-31T23:59:59Z");
    EXPECT_EQ(Iso8601::format(Date(-62135596800.0), zoneNamed("America/New_York")), "0001-01-01T00:00:00Z");
    EXPECT_EQ(Iso8601::format(Date(253402315800.0), zoneNamed("UTC")), "9999-12-31T23:59:00-0411");
    EXPECT_EQ(Iso8601::format(Date(-62135596801.0), zoneNamed("UTC")), "0001-01-01T00:00:59+0001");
    EXPECT_EQ(Iso8601::format(Date(253402300800.0 + 86400), zoneNamed("UTC")), "");
    EXPECT_EQ(Iso8601::format(Date(-62135596800.0 - 86400), zoneNamed("UTC")), "");
    for (double seconds : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -1e300, 9.3e18})
        EXPECT_EQ(Iso8601::format(Date(seconds), zoneNamed("Europe/Berlin")), "") << seconds;
}

// A date reads back from its own text as the same moment in every zone: an
// offset with seconds (St. John's in 1930 was -2:30:52, New York before 1883
// -4:56:02, Liberia -0:44:30) cannot be written as "+hhmm", and a local year
// past 9999 (9999-12-31T23:00Z east of GMT) has no four digits; both are
// written in GMT instead of being cut short or refused.
TEST_F(Iso8601Test, EveryDateReadsBackFromItsOwnTextInEveryZone) {
    const char* zones[] = {"UTC",           "America/St_Johns",   "America/New_York", "Africa/Monrovia",
                           "Europe/Berlin", "Australia/Lord_Howe", "Pacific/Kiritimati", "Etc/GMT+12",
                           "Asia/Kolkata",  "Europe/Amsterdam"};
    const Date dates[] = {
        utc(1930, 6, 15, 2, 30, 52),      // midnight in St. John's
        utc(1850, 1, 1, 12),              // local mean times everywhere
        utc(1970, 6, 1, 12),
        utc(2024, 3, 31, 1, 30),          // Berlin's summer time begins
        Date(253402297200.0),             // 9999-12-31T23:00:00Z
        Date(253402300799.0),             // the last second of 9999
        Date(-62135596800.0),             // the first second of year 1
        *Iso8601::parse("9999-12-31T23:00:00-0500"),  // year 10000 in GMT
        *Iso8601::parse("0001-01-01T00:30:00+1400"),  // year 0 in GMT
    };
    for (const char* name : zones) {
        const TimeZone zone = zoneNamed(name);
        for (const Date& date : dates) {
            const std::string text = Iso8601::format(date, zone);
            ASSERT_FALSE(text.empty()) << name << " " << date.timeIntervalSince1970();
            EXPECT_EQ(Iso8601::parse(text, zone), date) << name << " " << text;
            EXPECT_EQ(Iso8601::parse(text, zoneNamed("UTC")), date) << name << " " << text;
        }
    }
    EXPECT_EQ(Iso8601::format(utc(1930, 6, 15, 2, 30, 52), zoneNamed("America/St_Johns")), "1930-06-15T02:30:52Z");
    EXPECT_EQ(Iso8601::format(Date(253402297200.0), zoneNamed("Pacific/Kiritimati")), "9999-12-31T23:00:00Z");
}

TEST_F(Iso8601Test, ReadsTheCommonForms) {
    struct Case {
        const char* text;
        Date expected;
    };
    const Case cases[] = {
        {"2024-03-10T09:05:07Z", utc(2024, 3, 10, 9, 5, 7)},
        {"2024-03-10T09:05:07+0530", utc(2024, 3, 10, 3, 35, 7)},
        {"2024-03-10T09:05:07+05:30", utc(2024, 3, 10, 3, 35, 7)},
        {"2024-03-10T09:05:07-03", utc(2024, 3, 10, 12, 5, 7)},
        {"2024-03-10T09:05:07.250Z", utc(2024, 3, 10, 9, 5, 7).byAdding(0.25)},
        {"2024-03-10T09:05:07,5Z", utc(2024, 3, 10, 9, 5, 7).byAdding(0.5)},
        {"2024-03-10T09:05Z", utc(2024, 3, 10, 9, 5)},
        {"20240310T090507Z", utc(2024, 3, 10, 9, 5, 7)},
        {"20240310T0905-0100", utc(2024, 3, 10, 10, 5)},
        {"2024-03-10T24:00:00Z", utc(2024, 3, 11)},
        {"2024-02-29T00:00:00Z", utc(2024, 2, 29)},
        // No offset: local time in the device zone, either side of the spring change.
        {"2024-03-10T01:30:00", utc(2024, 3, 10, 6, 30)},
        {"2024-03-10T09:00:00", utc(2024, 3, 10, 13)},
    };
    for (const auto& c : cases) {
        auto d = Iso8601::parse(c.text);
        ASSERT_TRUE(d) << c.text;
        EXPECT_DOUBLE_EQ(d->timeIntervalSince1970(), c.expected.timeIntervalSince1970()) << c.text;
    }
    EXPECT_EQ(Iso8601::parse("2024-03-10T09:00:00", zoneNamed("Asia/Tokyo")), utc(2024, 3, 10));
}

TEST_F(Iso8601Test, RejectsWhatIsNotADateTime) {
    for (const char* text : {"",
                             "2024-03-10",
                             "2024-03-10 09:05:07Z",
                             "2024-03-10t09:05:07Z",
                             "2024-02-30T00:00:00Z",
                             "2023-02-29T00:00:00Z",
                             "2024-13-01T00:00:00Z",
                             "2024-00-10T00:00:00Z",
                             "2024-03-10T25:00:00Z",
                             "2024-03-10T24:00:01Z",
                             "2024-03-10T09:60:00Z",
                             "2024-03-10T09:05:61Z",
                             "2024-03-10T09Z",
                             "2024-03-10T09:05:07+5",
                             "2024-03-10T09:05:07+2400",
                             "2024-03-10T09:05:07Zjunk",
                             "2024-03-10T090507Z",
                             "2024-03-10T09:05:07.Z",
                             "24-03-10T09:05:07Z",
                             "2024-3-10T09:05:07Z"}) {
        EXPECT_FALSE(Iso8601::parse(text)) << text;
    }
}

TEST_F(Iso8601Test, WrittenTextReadsBackToTheWholeSecond) {
    for (const char* id :
         {"UTC", "America/New_York", "Asia/Kolkata", "America/St_Johns", "Pacific/Kiritimati"}) {
        for (Date d : {utc(2024, 3, 10, 7, 0, 0), utc(2024, 11, 3, 5, 30),
                       utc(1969, 7, 20, 20, 17, 40).byAdding(0.7)}) {
            auto back = Iso8601::parse(Iso8601::format(d, zoneNamed(id)));
            ASSERT_TRUE(back) << id;
            EXPECT_EQ(back->timeIntervalSince1970(), std::floor(d.timeIntervalSince1970())) << id;
        }
    }
}

TEST_F(Iso8601Test, DateOnlyForm) {
    // 03:00 UTC on the 15th is still the 14th in New York.
    EXPECT_EQ(Iso8601::formatDate(utc(2024, 1, 15, 3)), "2024-01-14");
    EXPECT_EQ(Iso8601::formatDate(utc(2024, 1, 15, 3), TimeZone::utc()), "2024-01-15");
    EXPECT_EQ(Iso8601::parseDate("2024-01-14"), utc(2024, 1, 14, 5));
    EXPECT_EQ(Iso8601::parseDate("2024-01-14", TimeZone::utc()), utc(2024, 1, 14));
    // Sao Paulo skipped its midnight of 2018-11-04: the day starts at 01:00 local.
    EXPECT_EQ(Iso8601::parseDate("2018-11-04", zoneNamed("America/Sao_Paulo")), utc(2018, 11, 4, 3));
    for (const char* text : {"20240114", "2024-01-14T00:00:00Z", "2024-01-32", "2024-01-14 ", ""}) {
        EXPECT_FALSE(Iso8601::parseDate(text)) << text;
    }
}

TEST(Iso8601, SafeFromSeveralThreadsAtOnce) {
    const auto ny = zoneNamed("America/New_York");
    const auto kolkata = zoneNamed("Asia/Kolkata");
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            const auto& z = t % 2 ? ny : kolkata;
            const char* expected = t % 2 ? "2024-07-14T23:00:00-0400" : "2024-07-15T08:30:00+0530";
            for (int i = 0; i < 300; ++i) {
                if (Iso8601::format(utc(2024, 7, 15, 3), z) != expected) ++wrong;
                if (Iso8601::parse(expected) != utc(2024, 7, 15, 3)) ++wrong;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

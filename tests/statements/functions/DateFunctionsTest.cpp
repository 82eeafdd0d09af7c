/*
 * Checks the date functions that statements call by name, with the clock, locale and time zone
 * pinned so that the answers are fixed texts. Calls go through the shared function manager, except
 * for a few made directly on TQMDateFunctions. The chosen instants lie around a summer time change
 * and on different days in New York and GMT, so a wrong zone shows up as a wrong date. Shared
 * services, the main bundle and received dimensions outlive a test and have to be put back, in
 * TearDown or at the end of the test that set them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItem.h"
#include "foundation/Bundle.h"
#include "foundation/DateFormatter.h"
#include "foundation/Locale.h"
#include "foundation/Random.h"
#include "foundation/testing/Pin.h"
#include "foundation/testing/ScopedManualClock.h"
#include "statements/TQMFunctionManager.h"
#include "statements/TQMStatementServices.h"
#include "statements/functions/TQMDateFunctions.h"
#include "support/TempDir.h"

namespace {

// Noon in New York on 14 March 2027, the day summer time starts.
constexpr double kDateNoonDstStart = 1805040000.0;
// 02:30 GMT on 15 March 2027 (22:30 on the 14th in New York).
constexpr double kDateEarly15thGmt = 1805077800.0;

// Calls without and with an argument are looked up separately: a function known in one form
// answers null in the other, as "now" does below.
fnd::Value dateCall(const std::string& name) {
    return tq::TQMFunctionManager::sharedInstance().executeMethodNamed(name);
}
fnd::Value dateCall(const std::string& name, const fnd::Value& argument) {
    return tq::TQMFunctionManager::sharedInstance().executeMethodNamedWithArgument(name, argument);
}
// These functions return seconds as text. std::stod throws when the answer is not a number, so a
// null or empty result fails the test.
double dateSeconds(const std::string& name) {
    return std::stod(dateCall(name).string());
}
fnd::Value dateAt(double seconds) {
    return fnd::Value(fnd::Date::fromTimeIntervalSince1970(seconds));
}

// Answers the user's position for the user time zone.
class PositionServices : public tq::TQMStatementServices {
  public:
    // Null until a test sets it, which stands for a user without a position.
    tq::TQMItemPtr position;
    tq::TQMItemPtr getUserPosition() override { return position; }
};

class DateFunctionsTest : public ::testing::Test {
  protected:
    // A fixed seed makes the random-date test repeat the same draws.
    void SetUp() override { fnd::Random::shared().seed(7); }
    // Drops the services a test installed, so its position does not decide the user's zone in the
    // next test.
    void TearDown() override { tq::TQMStatementServices::setShared(nullptr); }
    // The pins are released after TearDown, in reverse order of declaration.
    fnd::testing::LocalePin locale{"en_US"};
    fnd::testing::TimeZonePin zone{"America/New_York"};
    fnd::testing::ScopedManualClock clock{fnd::Date::fromTimeIntervalSince1970(kDateNoonDstStart)};
};

// Texts for a server or the store are written in Western digits and the
// Gregorian calendar whatever the device's language: an Arabic or Persian
// device's digits, a Thai device's Buddhist year (+543) or the Japanese era's
// year would reach the server as another date, or none. A saved date's text
// reads back as the same day on a device in another language.
TEST_F(DateFunctionsTest, DateTextsForProgramsIgnoreTheDeviceDigitsAndCalendar) {
    // Taken under en_US, before the loop changes the locale, as the text that the other devices
    // must reproduce.
    const fnd::Value saved = dateCall("toRDSGMTDate", dateAt(kDateEarly15thGmt));
    for (const char* device : {"en_US", "ar_EG", "fa_IR", "th_TH", "ja_JP@calendar=japanese"}) {
        // Holds until the end of this turn of the loop.
        auto pin = fnd::testing::pinLocale(device);
        SCOPED_TRACE(device);
        // nowRDS is local wall time and rdsNow is GMT, four hours apart here. The start of the day
        // is 05:00 GMT, because midnight came before the change, when New York was still five
        // hours behind.
        EXPECT_EQ(dateCall("nowRDS"), fnd::Value("2027-03-14 12:00:00"));
        EXPECT_EQ(dateCall("rdsNow"), fnd::Value("2027-03-14 16:00:00"));
        EXPECT_EQ(dateCall("beginningOfTodayRDS"), fnd::Value("2027-03-14 05:00:00"));
        EXPECT_EQ(dateCall("toRDSDate", fnd::Value("1805077800")), fnd::Value("2027-03-14 22:30:00"));
        EXPECT_EQ(dateCall("toRDSGMTDate", dateAt(kDateEarly15thGmt)), saved);
        EXPECT_EQ(dateCall("isoLocalDate"), fnd::Value("2027-03-14"));
        EXPECT_EQ(dateCall("toIso8601", dateAt(kDateEarly15thGmt)), fnd::Value("2027-03-14T22:30:00-0400"));
        EXPECT_EQ(tq::TQMDateFunctions::dateInGMTWithTime(dateAt(kDateEarly15thGmt)),
                  fnd::Value("2027-03-15 02:30:00"));
    }
}

TEST_F(DateFunctionsTest, ClockTextsAcrossTheSummerTimeChange) {
    EXPECT_EQ(dateSeconds("now"), kDateNoonDstStart);
    // The day loses an hour: 23 * 3600 = 82800. oneDaysFromNow adds a fixed 86400 seconds instead
    // and does not follow the calendar.
    EXPECT_EQ(dateSeconds("beginningOfTomorrow") - dateSeconds("beginningOfToday"), 82800);
    EXPECT_EQ(dateSeconds("oneDaysFromNow") - dateSeconds("now"), 86400);
    // The end of a day is the first instant of the next, not its last second.
    EXPECT_EQ(dateCall("endOfToday"), dateCall("beginningOfTomorrow"));
    EXPECT_EQ(dateCall("endOfTodayRDS"), dateCall("rdsEndOfToday"));
    EXPECT_EQ(dateCall("beginningOfTodayRDS"), fnd::Value("2027-03-14 05:00:00"));  // GMT
    EXPECT_EQ(dateCall("rdsNow"), fnd::Value("2027-03-14 16:00:00"));
    EXPECT_EQ(dateCall("nowRDS"), fnd::Value("2027-03-14 12:00:00"));
    EXPECT_EQ(dateSeconds("beginningOf3DaysAgo"),
              dateSeconds("beginningOfToday") - 3 * 86400);  // all before the change
    // It is exactly noon, so one hour on is 13:00, 1805040000 + 3600.
    EXPECT_EQ(dateCall("oneHourFromNowWithZeroMinutes"), fnd::Value("1805043600"));
    EXPECT_EQ(dateCall("now", fnd::Value("x")), fnd::Value());  // no one-argument form
    EXPECT_EQ(tq::TQMDateFunctions::dateWithDay(1).timeIntervalSince1970(),
              dateSeconds("beginningOfTomorrow"));
}

TEST_F(DateFunctionsTest, MonthAndQuarterEnds) {
    EXPECT_EQ(dateCall("startOfMonth", fnd::Value("")), fnd::Value("2027-03-01 00:00:00"));
    // An empty text asks for the current month; a number is refused with an empty text.
    EXPECT_EQ(dateCall("startOfMonth", fnd::Value(5)), fnd::Value(""));
    EXPECT_EQ(dateCall("endOfPreviousMonth", fnd::Value("")), fnd::Value("2027-02-28 23:59:59"));
    EXPECT_EQ(dateCall("januaryPreviousYear", fnd::Value("")), fnd::Value("2026-01-01 00:00:00"));
    // Moves to noon on a day in a leap year, so the month must end on the 29th. The end of the
    // quarter is given as midnight at the start of its last day, unlike the end of the month,
    // which is its last second.
    clock->advance(1833814800.0 - kDateNoonDstStart);  // 10 February 2028
    EXPECT_EQ(dateCall("endOfCurrentMonth"), fnd::Value("2028-02-29 23:59:59"));
    EXPECT_EQ(dateCall("endOfCurrentQuarter"), fnd::Value("2028-03-31 00:00:00"));
    EXPECT_EQ(dateCall("startOfLastMonth"), fnd::Value("2028-01-01 00:00:00"));
}

TEST_F(DateFunctionsTest, DisplayTextsAndTheHeldTimeZone) {
    struct Case {
        const char* function;
        fnd::Value argument;
        fnd::Value expected;
    };
    // Dates may come as date values or as seconds in text. "0" counts as no date for toShortDate,
    // while toShortDateWithTime reads "abc" as instant 0 and shows it in New York, on the evening
    // before 1970. The instant 1805077800 is the 14th locally and the 15th in GMT. Weekdays count
    // from Sunday as 1.
    const std::vector<Case> cases = {
        {"toShortDate", dateAt(kDateNoonDstStart), fnd::Value("03/14/2027")},
        {"toShortDate", fnd::Value("1805077800"), fnd::Value("03/14/2027")},
        {"toShortDate", fnd::Value("0"), fnd::Value("")},
        {"toShortDate", fnd::Value(), fnd::Value("")},
        {"toShortDateWithDefaultString", fnd::Value("0"), fnd::Value("N/A")},
        {"toShortDateAsGMT", dateAt(kDateEarly15thGmt), fnd::Value("03/15/2027")},
        {"toShortDateWithTime", fnd::Value("abc"), fnd::Value("12/31/69 07:00 PM")},  // instant 0, held zone
        {"toShortDateWithTime", fnd::Value("12xT9"), fnd::Value("")},
        {"dateInGMTWithTime", dateAt(kDateNoonDstStart), fnd::Value("2027-03-14 16:00:00")},
        {"dateInGMTWithoutTime", fnd::Value("1805077800"), fnd::Value("Monday 03/15/2027")},
        {"dateInGMTithoutTime", fnd::Value("1805077800"), fnd::Value("Monday 03/15/2027")},
        {"dateInLocalTimeWithoutTime", fnd::Value("1805077800"), fnd::Value("Monday 03/15/2027")},
        {"shortDateInGMTWithoutTime", fnd::Value(3), fnd::Value()},
        {"fullDate", fnd::Value(""), fnd::Value("N/A")},
        {"toRDSDate", fnd::Value(4), fnd::Value()},
        {"yearFromDate", dateAt(kDateNoonDstStart), fnd::Value("2027")},
        {"dayOfWeekNumberFromDate", dateAt(kDateNoonDstStart), fnd::Value("1")},
        {"monthNumberFromDate", fnd::Value("3"), fnd::Value()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dateCall(c.function, c.argument), c.expected)
            << c.function << " " << c.argument.description();
    }
    // Every call formats in the device's current zone: not in GMT after the
    // GMT function, nor in the zone an earlier call found.
    EXPECT_EQ(dateCall("shortDayOfWeekForGMT", dateAt(kDateEarly15thGmt)), fnd::Value("Mon"));
    EXPECT_EQ(dateCall("toShortDateWithTime", dateAt(kDateEarly15thGmt)).string().substr(0, 8), "03/14/27");
    EXPECT_EQ(dateCall("startOfMonth", fnd::Value("")), fnd::Value("2027-03-01 00:00:00"));
    {
        // Pinned for this block alone. The instant is 03:30 on the 15th in Berlin, so a formatter
        // still holding New York would answer the 14th.
        fnd::testing::TimeZonePin berlin("Europe/Berlin");
        EXPECT_EQ(dateCall("toShortDateWithTime", dateAt(kDateEarly15thGmt)).string().substr(0, 8), "03/15/27");
        EXPECT_EQ(dateCall("endOfCurrentMonth"), fnd::Value("2027-03-31 23:59:59"));
    }
}

TEST_F(DateFunctionsTest, RelativeTexts) {
    tqtest::TempDir dir;
    std::filesystem::create_directories(dir.path() + "/en.lproj");
    // The stream is a temporary, closed at the end of this statement, so the strings are on disk
    // before the bundle is opened.
    std::ofstream(dir.path() + "/en.lproj/Localizable.strings")
        << "\"Starts in %1$d minutes\" = \"Starts in %1$d minutes\";\n";
    // minutesUntilDate takes its sentence from the main bundle, so this must come before the calls
    // below.
    fnd::Bundle::setMain(fnd::Bundle::atPath(dir.path()));
    const double now = kDateNoonDstStart;
    struct Case {
        const char* function;
        fnd::Value argument;
        fnd::Value expected;
    };
    // The unit follows the distance: 12 minutes is given in minutes, 90 minutes as 1.50 hours, and
    // a future date as negative seconds, 20 * 60 = 1200. A null date gives N/A from the hours
    // function and an empty text from the days function.
    const std::vector<Case> cases = {
        {"hoursAgoForDateWithDefault", dateAt(now - 12 * 60), fnd::Value("12 minutes ago")},
        {"hoursAgoForDateWithDefault", dateAt(now + 20 * 60), fnd::Value("-1200 seconds ago")},
        {"hoursAgoForDateWithDefault", dateAt(now - 90 * 60), fnd::Value("1.50 hours ago")},
        {"hoursAgoForDateWithDefault", fnd::Value(), fnd::Value("N/A")},
        {"daysAgoForDateWithDefault", dateAt(now - 3 * 86400), fnd::Value("3 days ago")},
        {"daysAgoForDateWithDefault", fnd::Value(), fnd::Value("")},
        {"isDateForToday", fnd::Value(12), fnd::Value(false)},
        {"isDateForToday", dateAt(now - 3600), fnd::Value(true)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dateCall(c.function, c.argument), c.expected)
            << c.function << " " << c.argument.description();
    }
    // Earlier today: the short date-and-time text of the argument itself.
    EXPECT_EQ(dateCall("daysAgoForDateWithDefault", dateAt(now - 3600)),
              dateCall("toShortDateWithTime", dateAt(now - 3600)));

    // minutesUntilDate takes text in the locale's short style. That style has no seconds, and noon
    // is a whole minute, so 95 minutes survive the trip exactly.
    const auto shortText = [](double seconds) {
        fnd::DateFormatter formatter;
        formatter.setDateStyle(fnd::DateFormatter::Style::Short);
        formatter.setTimeStyle(fnd::DateFormatter::Style::Short);
        return fnd::Value(formatter.format(fnd::Date::fromTimeIntervalSince1970(seconds)));
    };
    EXPECT_EQ(dateCall("minutesUntilDate", shortText(now + 95 * 60)), fnd::Value("Starts in 95 minutes"));
    // The same time tomorrow, or a time already past, gives null.
    EXPECT_EQ(dateCall("minutesUntilDate", shortText(now + 86400 + 95 * 60)), fnd::Value());
    EXPECT_EQ(dateCall("minutesUntilDate", shortText(now - 3600)), fnd::Value());
    // Puts the main bundle back before dir removes the directory it reads from.
    fnd::Bundle::resetForTesting();
}

TEST_F(DateFunctionsTest, UserTimeZoneFromThePositionsDimension) {
    auto services = std::make_shared<PositionServices>();
    tq::TQMStatementServices::setShared(services);
    // The zone is found in steps: the user's position, its orgPath, the dimension at that path,
    // and the timeZone among its attributes. Where a step gives nothing, the default zone is used.
    EXPECT_EQ(tq::TQMDateFunctions::userTimeZone(), fnd::TimeZone::defaultZone());  // no position

    for (const auto& [path, zoneName] : std::vector<std::pair<std::string, std::string>>{
             {"/Org/region[Tokyo]", "Asia/Tokyo"}, {"/Org/region[Nowhere]", "Mars/Olympus"}}) {
        auto dimension = tq::TQMDimension::initManualDimensionWithPath(path, std::string("R"), 0);
        dimension->setValueForKey("attributes",
                                  fnd::Value(fnd::Dictionary{{"timeZone", fnd::Value(zoneName)}}));
        // Makes the dimension known under its path, so the lookup from the position finds it.
        tq::TQMDimension::dimensionReceived(dimension);
    }
    services->position = std::make_shared<tq::TQMItem>(nullptr);
    services->position->setValueForKey("orgPath", fnd::Value("/Org/region[Tokyo]"));
    EXPECT_EQ(tq::TQMDateFunctions::userTimeZone().name(), "Asia/Tokyo");
    // The result is shifted by the zone's offset, nine hours or 32400 seconds for Tokyo, and so is
    // not the true current instant.
    EXPECT_EQ(dateSeconds("nowAsUserTime"), kDateNoonDstStart + 32400);
    services->position->setValueForKey("orgPath", fnd::Value("/Org/region[Nowhere]"));
    // The dimension is found, but Mars/Olympus names no known zone, so the default applies again.
    EXPECT_EQ(tq::TQMDateFunctions::userTimeZone(), fnd::TimeZone::defaultZone());
    // Received dimensions are kept beyond this test and would otherwise be found by later ones.
    tq::TQMDimension::evictAllForTesting();
}

TEST_F(DateFunctionsTest, RandomDatesStayWithinTheirDays) {
    const double now = kDateNoonDstStart;
    for (int i = 0; i < 50; ++i) {
        const double t =
            tq::TQMDateFunctions::generateRandomDateWithinDaysBeforeToday(30).timeIntervalSince1970();
        EXPECT_GT(t, now - 30 * 86400.0);
        // The limit lies after now, so a drawn time may fall later than noon today.
        EXPECT_LT(t, now + 23 * 3600.0);
    }
    // The day is random, so just the length of the text is checked.
    EXPECT_EQ(dateCall("randomDate").string().size(), 10u);
}

TEST_F(DateFunctionsTest, SharedFormatterAnswersMatchAcrossThreads) {
    const fnd::Value date = dateAt(kDateEarly15thGmt);
    // The expected answers are taken before the threads start. They fall on different days,
    // 03/14/2027 locally and 03/15 in GMT, so a zone leaking from one formatter into the other
    // changes a text.
    const fnd::Value shortDate = dateCall("toShortDate", date);
    const fnd::Value gmt = dateCall("dateInGMTWithTime", date);
    std::vector<std::thread> threads;
    // Atomic because the eight threads add to it at once; each makes 50 rounds of two calls.
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                if (dateCall("toShortDate", date) != shortDate) ++mismatches;
                if (dateCall("dateInGMTWithTime", date) != gmt) ++mismatches;
            }
        });
    }
    // Joining comes before the count is read, and before the locals that the threads use by
    // reference go away.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace

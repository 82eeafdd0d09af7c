/*
 * Exercises two calendar screens: a month grid in which a day is picked, and a list from which the
 * default calendar is chosen. The month tests add the calendar's view to a window, touch it
 * through a simulated finger or direct calls, and read back labels, frames, colours and the dates
 * sent to a recording delegate. The chooser tests seed an event store, let the screen load, and
 * compare its rows with the id kept in the user defaults. Loading the view starts each screen's
 * work, so dates, delegates and access rights that should affect the first display are set before
 * the view is added. Both fixtures pin locale, time zone and clock, and reset shared state in
 * TearDown.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "datamodel/TQMItemSchema.h"
#include "device/EventCalendar.h"
#include "tqkit/FormsDeviceServices.h"
#include "deviceservices/TQCDefaultCalendarViewController.h"
#include "deviceservices/TQKCalendarViewController.h"
#include "device/testing/EventStoreTesting.h"
#include "foundation/Bundle.h"
#include "foundation/FileLocations.h"
#include "foundation/Iso8601.h"
#include "foundation/UserDefaults.h"
#include "forms/FormSeams.h"
#include "foundation/testing/Pin.h"
#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "store/StoreTestSupport.h"
#include "store/TQMDataManager.h"
#include "ui/Label.h"
#include "ui/Renderer.h"
#include "ui/TableView.h"
#include "ui/Window.h"
#include "ui/controllers/InterfaceRegistry.h"
#include "ui/controllers/testing/ControllerTesting.h"
#include "ui/testing/Finger.h"

namespace {

using MonthCalendar = tq::TQKCalendarViewController;

// The parse result is dereferenced unchecked, so the text must be a valid ISO 8601 date; callers
// here pass literals.
fnd::Date calendarDate(const char* text) { return *fnd::Iso8601::parse(text); }

// The dates the calendar reported, with their initialLoad flags.
class PickedDates : public tq::TQKCalendarViewControllerDelegate {
  public:
    // The method name has to match the delegate interface letter for letter, odd spelling
    // included, or override stops the build.
    void calendarViewConroller(tq::TQKCalendarViewController&, fnd::Date date, bool initialLoad) override {
        picked.emplace_back(date, initialLoad);
    }
    // Kept in the order of reporting. Tests clear it before the action they look at, because
    // loading the view can already have added an entry.
    std::vector<std::pair<fnd::Date, bool>> picked;
};

// Compares channel by channel with a tolerance of 0.002. One step of an 8-bit channel is 1/255,
// about 0.0039, so rounding noise passes while colours one step apart still count as different.
bool sameColor(const gfx::Color& a, const gfx::Color& b) {
    auto near = [](double x, double y) { return x - y < 0.002 && y - x < 0.002; };
    return near(a.red(), b.red()) && near(a.green(), b.green()) && near(a.blue(), b.blue()) &&
           near(a.alpha(), b.alpha());
}

// Fixture for the month grid. The view is not loaded in SetUp: each test calls show() itself, so
// that it can give the calendar a date first.
class MonthCalendarTest : public ::testing::Test {
  protected:
    // The clock is moved by a difference, not set to a time. The subtraction lands on 10 April
    // 2026 as long as the manual clock starts at 1,600,000,000 seconds; a different start would
    // shift every expected "today".
    void SetUp() override {
        // Friday 10 April 2026, noon; April 2026 starts on a Wednesday.
        clock->advance(calendarDate("2026-04-10T12:00:00Z").timeIntervalSince1970() - 1'600'000'000.0);
        window->makeKeyAndVisible();
        // Has to come before show(), because loading the view sends the initial report and the
        // first test expects to find it.
        calendar->setDelegate(picked);
    }
    // Queued main-queue work runs while the window and calendar still exist; the controller state
    // is reset after that.
    void TearDown() override {
        fnd::testing::drainMainQueue();
        ui::testing::resetControllersForTesting();
    }
    // The calendar's view at the window's top left corner.
    void show() { window->addSubview(calendar->view()); }
    // Dereferences the label unchecked, so the number must be a day that has one. Days beyond the
    // end of a month keep a label, which is hidden.
    ui::Label& day(int number) { return *calendar->dayLabel(number); }
    // The frame is in the calendar view's coordinates, which serve as window coordinates because
    // the view sits at the window's origin. In April 2026 day 17 gives (149 + 10.5, 118 + 10.5) =
    // (159.5, 128.5).
    fnd::Point centreOf(int number) {
        const fnd::Rect frame = day(number).frame();
        return fnd::Point{frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
    }

    // Members are built in declaration order and destroyed in reverse, so the locale, zone and
    // clock are in place before the calendar is created and outlast it. Keep them first.
    fnd::testing::LocalePin locale{"en_US"};
    fnd::testing::TimeZonePin zone{"UTC"};
    fnd::testing::ScopedManualClock clock;
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(fnd::Rect(0, 0, 320, 480));
    std::shared_ptr<MonthCalendar> calendar = std::make_shared<MonthCalendar>();
    std::shared_ptr<PickedDates> picked = std::make_shared<PickedDates>();
    // Built from the window, so it must be declared after it.
    ui::testing::Finger finger{*window};
};

}  // namespace

TEST_F(MonthCalendarTest, LoadsOnTodaysMonthWithTheDaysAtTheirGridPlaces) {
    EXPECT_TRUE(ui::InterfaceRegistry::shared().contains(fnd::Bundle::framework(), "TQKCalendarViewController"));
    ASSERT_NO_FATAL_FAILURE(show());
    EXPECT_EQ(calendar->preferredContentSize(), (fnd::Size{203, 214}));
    // Loading without a date given beforehand reports today once, with the initialLoad flag set.
    ASSERT_EQ(picked->picked.size(), 1u);
    EXPECT_TRUE(picked->picked[0].second);
    EXPECT_EQ(calendar->monthLabel()->text(), "April 2026");
    EXPECT_EQ(calendar->startOfMonth(), 4);
    EXPECT_EQ(calendar->daysInCurrentMonth(), 30);
    // The expected origins follow from x = 4 + 29 * column and y = 68 + 25 * row, where the cell
    // index is day + startOfMonth - 2, split by 7. Day 17 with startOfMonth 4 gives index 19, so
    // row 2 and column 5, and the origin is (149, 118).
    struct Place {
        int day;
        double x, y;
    };
    // Wednesday the 1st; Sunday the 5th opens the second row.
    for (const auto& p : {Place{1, 91, 68}, Place{4, 178, 68}, Place{5, 4, 93}, Place{17, 149, 118},
                          Place{30, 120, 168}}) {
        EXPECT_EQ(day(p.day).frame(), fnd::Rect(p.x, p.y, 21, 21)) << p.day;
        EXPECT_FALSE(day(p.day).isHidden()) << p.day;
    }
    // April has 30 days, so the label for the 31st is hidden rather than left showing an earlier
    // month's text.
    EXPECT_TRUE(day(31).isHidden());
    // Today is selected: today's colour behind white text.
    ASSERT_TRUE(day(10).backgroundColor().has_value());
    EXPECT_TRUE(sameColor(*day(10).backgroundColor(), MonthCalendar::todayColor()));
    EXPECT_TRUE(sameColor(day(10).textColor(), gfx::Color::white(1)));
    EXPECT_TRUE(day(10).font().isBold());
    EXPECT_EQ(day(10).accessibilityLabel(), "APPOINTMENTS_UILABEL_CURRENTDATE");
    // The days on either side of today differ in colour: the 9th is already past, the 11th is not.
    EXPECT_TRUE(sameColor(day(9).textColor(), MonthCalendar::pastDayColor()));
    EXPECT_TRUE(sameColor(day(11).textColor(), MonthCalendar::otherDayColor()));
}

// The picture: a weekday name above every column, in the band between the
// month row and the first row of days.
TEST_F(MonthCalendarTest, TheWeekdaysAreNamedAboveTheirColumns) {
    ASSERT_NO_FATAL_FAILURE(show());
    // Rendered at scale 1.0, so one pixel is one point and the layout constants can be used
    // directly as pixel coordinates.
    const gfx::Image image = ui::Renderer::imageOf(*calendar->view(), 1.0);
    ASSERT_EQ(image.pixelWidth(), int(MonthCalendar::kViewWidth));
    // Looks for one dark, mostly opaque pixel in a rectangle whose right and bottom edges are
    // excluded. The channel sum must be below 1.8 out of 3: mid grey (1.5) counts as ink, white
    // (3) does not.
    auto inkIn = [&](int left, int top, int right, int bottom) {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) {
                const gfx::Color c = image.pixelAt(x, y);
                if (c.alpha() > 0.5 && c.red() + c.green() + c.blue() < 1.8) return true;
            }
        return false;
    };
    const int bandTop = 32;  // below the month row
    for (int column = 0; column < 7; ++column) {
        // Each search is as wide as a day label and starts at its column's left edge, so a name
        // drawn over the wrong column does not satisfy it.
        const int left = int(MonthCalendar::kGridLeft + MonthCalendar::kColumnWidth * column);
        EXPECT_TRUE(inkIn(left, bandTop, left + int(MonthCalendar::kDaySize), int(MonthCalendar::kGridTop))) << column;
    }
    // The band stays clear of the month row and the days: nothing drawn in
    // the gaps just above the first row.
    EXPECT_FALSE(inkIn(0, int(MonthCalendar::kGridTop) - 2, int(MonthCalendar::kViewWidth), int(MonthCalendar::kGridTop)));
}

TEST_F(MonthCalendarTest, ATouchEndingOnADayReportsThatDate) {
    ASSERT_NO_FATAL_FAILURE(show());
    // Drops the report made by loading, leaving room for the one the touch should cause.
    picked->picked.clear();
    // Down on the 3rd, moved to the 17th, lifted there.
    finger.touches({{centreOf(3), ui::TouchPhase::Began},
                    {centreOf(17), ui::TouchPhase::Moved},
                    {centreOf(17), ui::TouchPhase::Ended}});
    ASSERT_EQ(picked->picked.size(), 1u);
    // The reported date is midnight of the day in the pinned UTC zone, not the noon the clock
    // stands at.
    EXPECT_EQ(picked->picked[0].first, calendarDate("2026-04-17T00:00:00Z"));
    EXPECT_FALSE(picked->picked[0].second);
    EXPECT_EQ(calendar->selectedDay(), 17);
    EXPECT_TRUE(sameColor(*day(17).backgroundColor(), MonthCalendar::selectedColor()));
    EXPECT_TRUE(sameColor(*day(3).backgroundColor(), gfx::Color::rgba(0, 0, 0, 0)));
    // Today keeps its colour in its text once no longer selected.
    EXPECT_TRUE(sameColor(day(10).textColor(), MonthCalendar::todayColor()));
    EXPECT_EQ(calendar->selectedComp().day, 17);
}

TEST_F(MonthCalendarTest, TouchArithmeticTruncatesTowardZero) {
    ASSERT_NO_FATAL_FAILURE(show());
    calendar->setDate(calendarDate("2025-11-20T09:00:00Z"));  // November 2025 starts on a Saturday
    // Weekdays count from 1 for Sunday, so a Saturday start is 7. The 1st then sits in the last
    // column and the 2nd opens the second row.
    ASSERT_EQ(calendar->startOfMonth(), 7);
    EXPECT_EQ(day(1).frame().origin, (fnd::Point{178, 68}));
    EXPECT_EQ(day(2).frame().origin, (fnd::Point{4, 93}));
    // A point and the day it should select. For (40, 100), column (40 - 4) / 29 truncates to 1 and
    // row (100 - 68) / 25 to 1. That is cell 8, and with six blank cells before the 1st it is day
    // 3.
    struct Touch {
        fnd::Point point;
        int selected;
    };
    // For (185, 50) the row is (50 - 68) / 25 = -0.72, which truncates to 0 and selects the 1st.
    // Rounding down would give row -1 and a day a week earlier, outside the month.
    for (const auto& t : {Touch{{40, 100}, 3},
                          // Less than a row above the grid still counts as its first row.
                          Touch{{185, 50}, 1},
                          // Outside the view: nothing in the month.
                          Touch{{250, 100}, -6}}) {
        calendar->handleCalendarTouchAtPoint(t.point);
        EXPECT_EQ(calendar->selectedDay(), t.selected) << t.point.x << "," << t.point.y;
    }
    // Clearing first ties the empty list to the touch that follows: a touch ending outside the
    // view, where no day of the month is selected, reports nothing.
    picked->picked.clear();
    calendar->stoppedCalendarTouchAtPoint({250, 100});
    EXPECT_TRUE(picked->picked.empty());
}

TEST_F(MonthCalendarTest, MonthsStepAcrossYearsAndTheSelectionStaysWithItsMonth) {
    ASSERT_NO_FATAL_FAILURE(show());
    calendar->setDate(calendarDate("2026-12-05T10:00:00Z"));
    EXPECT_EQ(calendar->monthLabel()->text(), "December 2026");
    EXPECT_TRUE(sameColor(*day(5).backgroundColor(), MonthCalendar::selectedColor()));
    // The ">" button.
    finger.tap(fnd::Point{173 + 13, 8 + 12});
    EXPECT_EQ(calendar->monthLabel()->text(), "January 2027");
    EXPECT_EQ(calendar->month(), 1);
    EXPECT_EQ(calendar->year(), 2027);
    EXPECT_TRUE(sameColor(*day(5).backgroundColor(), gfx::Color::rgba(0, 0, 0, 0)));
    // Stepping changes the month on display but not the selection, which is still 5 December. That
    // is why day 5 of January is drawn with a clear background.
    EXPECT_EQ(calendar->selectedComp().month, 12);

    // January is the other year boundary: one step back must lower the year as well as wrap the
    // month to 12.
    calendar->setDate(calendarDate("2024-01-15T10:00:00Z"));
    finger.tap(fnd::Point{4 + 13, 8 + 12});  // "<"
    EXPECT_EQ(calendar->monthLabel()->text(), "December 2023");
    // 2024 is a leap year, so the 29th stays visible and hiding starts with the 30th.
    calendar->setDate(calendarDate("2024-02-15T10:00:00Z"));
    EXPECT_FALSE(day(29).isHidden());
    EXPECT_TRUE(day(30).isHidden());
    EXPECT_TRUE(day(31).isHidden());
}

TEST_F(MonthCalendarTest, ADateGivenBeforeLoadingIsShownAndMidnightMovesToday) {
    // Must precede show(): a date given before the view loads replaces today as the selection and
    // suppresses the initial report.
    calendar->setDate(calendarDate("2026-04-20T10:00:00Z"));
    ASSERT_NO_FATAL_FAILURE(show());
    EXPECT_TRUE(picked->picked.empty());  // no initial report when a date was given
    EXPECT_EQ(calendar->selectedDay(), 20);
    EXPECT_EQ(calendar->date(), calendarDate("2026-04-20T00:00:00Z"));

    // One day in seconds. Moving the clock is followed by the posted notification, on which the
    // calendar takes the 11th as today. The 20th is selected, so the 11th shows today's colour in
    // its text instead of white.
    clock->advance(86400);
    dev::testing::postSignificantTimeChange();
    EXPECT_EQ(calendar->todayComp().day, 11);
    EXPECT_TRUE(sameColor(day(11).textColor(), MonthCalendar::todayColor()));
    EXPECT_TRUE(sameColor(day(10).textColor(), MonthCalendar::pastDayColor()));
    // With the observers gone, a further day and another notification leave today at the 11th
    // although the clock says the 12th.
    calendar->removeAllObservers();
    clock->advance(86400);
    dev::testing::postSignificantTimeChange();
    EXPECT_EQ(calendar->todayComp().day, 11);
}

// Both lookups are 1-based, with Sunday and January first. The values just outside, 0 and 8 or 0
// and 13, give the text "ERROR" instead of failing.
TEST(CalendarNamesTest, WeekdaysAndMonthsHaveNamesAndOthersAreErrors) {
    EXPECT_EQ(MonthCalendar::weekdayToString(1), "Sunday");
    EXPECT_EQ(MonthCalendar::weekdayToString(7), "Saturday");
    EXPECT_EQ(MonthCalendar::monthToString(12), "December");
    for (int bad : {0, 8, -1}) EXPECT_EQ(MonthCalendar::weekdayToString(bad), "ERROR");
    for (int bad : {0, 13}) EXPECT_EQ(MonthCalendar::monthToString(bad), "ERROR");
}

namespace {

// The schema handed to the store in SetUp. Its community is the same "north" that SetUp gives the
// fake sync.
const char* kChooserActivitySchema = R"({"type":"Activity","category":"sales","community":"north","fields":[
  {"name":"activityId","dataType":"string","primary":true},{"name":"title","dataType":"string"}]})";

// Fixture for the chooser: a store in a temporary folder, a fresh settings file and six seeded
// calendars of five types, two of them Exchange.
class DefaultCalendarChooserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The file root and settings path are moved into the temporary folder before the store
        // opens, so the test works on its own files.
        fnd::FileLocations::setRoot(dir.path());
        fnd::UserDefaults::resetForTesting(dir.path() + "/prefs.defaults");
        sync->community = "north";
        tq::SyncServices::setShared(sync);
        store = tq::TQMDataManager::sharedInstance();
        ASSERT_TRUE(store->openDatabaseWithName("Chooser"));
        ASSERT_TRUE(store->processItemSchema(tq::TQMItemSchema::initWithJSONString(kChooserActivitySchema),
                                             kChooserActivitySchema));
        dev::testing::resetEventStore();
        using Type = dev::EventCalendar::Type;
        dev::testing::seedCalendar(std::make_shared<dev::EventCalendar>("cal-local", "On device", "On My Phone", Type::Local), true);
        dev::testing::seedCalendar(std::make_shared<dev::EventCalendar>("cal-work", "Work", "Exchange", Type::Exchange));
        dev::testing::seedCalendar(
            std::make_shared<dev::EventCalendar>("cal-notes", "Lotus Notes Traveler", "Exchange", Type::Exchange));
        dev::testing::seedCalendar(std::make_shared<dev::EventCalendar>("cal-team", "Team", "iCloud", Type::CalDAV));
        dev::testing::seedCalendar(std::make_shared<dev::EventCalendar>("cal-bday", "Birthdays", "Other", Type::Birthday));
        dev::testing::seedCalendar(
            std::make_shared<dev::EventCalendar>("cal-hol", "Holidays", "Subscribed", Type::Subscription));
        window->makeKeyAndVisible();
    }
    // Waits for running work and drains the main queue before anything is taken away, since the
    // screen loads asynchronously and could otherwise still be using the store or the event store.
    void TearDown() override {
        fnd::testing::waitUntilIdle();
        fnd::testing::drainMainQueue();
        ui::testing::resetControllersForTesting();
        dev::testing::resetEventStore();
        store->closeDatabase();
        tq::SyncServices::setShared(nullptr);
        fnd::FileLocations::resetForTesting();
    }
    // Returns once a default calendar id is known, so it suits tests in which one can be found.
    // The ASSERT leaves this function alone, hence the ASSERT_NO_FATAL_FAILURE around its calls.
    void show() {
        window->addSubview(chooser->view());
        ASSERT_TRUE(fnd::testing::runUntil([&] { return !chooser->defaultCalendarID().empty(); }));
    }
    ui::TableView& table() { return *chooser->tableView(); }
    // Asks the screen for each cell directly, so rows need not be on display. A checked row gets "
    // *" appended, for example "Team *", which lets one comparison cover both titles and
    // checkmark.
    std::vector<std::string> rowTitles(int section) {
        std::vector<std::string> titles;
        for (int row = 0; row < table().numberOfRows(section); ++row) {
            auto cell = chooser->cellForRowAtIndexPath(table(), fnd::IndexPath::forRow(row, section));
            titles.push_back(cell->textLabel().text() +
                             (cell->accessoryType() == ui::TableViewCellAccessory::Checkmark ? " *" : ""));
        }
        return titles;
    }

    fnd::testing::LocalePin locale{"en_US"};
    fnd::testing::TimeZonePin zone{"UTC"};
    fnd::testing::ScopedManualClock clock;
    storetest::TempDir dir;
    std::shared_ptr<storetest::FakeSync> sync = std::make_shared<storetest::FakeSync>();
    std::shared_ptr<tq::TQMDataManager> store;
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>(fnd::Rect(0, 0, 320, 480));
    std::shared_ptr<tq::TQCDefaultCalendarViewController> chooser =
        std::make_shared<tq::TQCDefaultCalendarViewController>();
};

}  // namespace

TEST_F(DefaultCalendarChooserTest, ListsExchangeAndCalDavCalendarsAndATapChoosesTheDefault) {
    // The number is turned into a type name, and one without a name of its own, such as 9, becomes
    // "Other".
    EXPECT_EQ(tq::TQCDefaultCalendarViewController::stringValueForCalType(3), "Subscription");
    EXPECT_EQ(tq::TQCDefaultCalendarViewController::stringValueForCalType(9), "Other");
    ASSERT_NO_FATAL_FAILURE(show());
    // With none chosen yet, the writer's title search picks one and stores it.
    EXPECT_EQ(chooser->defaultCalendarID(), "cal-notes");
    EXPECT_EQ(fnd::UserDefaults::standard().stringForKey("defaultCalendar"), "cal-notes");
    ASSERT_EQ(table().numberOfSections(), 3);
    EXPECT_EQ(chooser->titleForHeaderInSection(0), "Exchange");
    EXPECT_EQ(chooser->titleForHeaderInSection(1), "CalDAV");
    EXPECT_EQ(chooser->titleForHeaderInSection(2), "Local");
    EXPECT_EQ(rowTitles(0), (std::vector<std::string>{"Work", "Lotus Notes Traveler *"}));
    EXPECT_EQ(rowTitles(1), (std::vector<std::string>{"Team"}));
    // The Local header is present, but the seeded "On device" calendar gets no row under it.
    EXPECT_TRUE(rowTitles(2).empty());
    // Calendars are grouped by type even where the type has no section: the subscription is in the
    // map but not in the table.
    EXPECT_EQ(chooser->calsByType().count("Subscription"), 1u);

    ASSERT_TRUE(table().cellForRow(fnd::IndexPath::forRow(0, 1)));
    table().tapRow(fnd::IndexPath::forRow(0, 1));
    EXPECT_EQ(fnd::UserDefaults::standard().stringForKey("defaultCalendar"), "cal-team");
    EXPECT_EQ(chooser->defaultCalendarID(), "cal-team");
    // The tap does not leave the row selected; the checkmark alone shows the choice, and it moves
    // from one section to another.
    EXPECT_FALSE(table().indexPathForSelectedRow().has_value());
    EXPECT_EQ(rowTitles(0), (std::vector<std::string>{"Work", "Lotus Notes Traveler"}));
    EXPECT_EQ(rowTitles(1), (std::vector<std::string>{"Team *"}));
}

TEST_F(DefaultCalendarChooserTest, WithoutCalendarAccessNothingIsListed) {
    // Access is withdrawn before the view is added, as loading reads the calendars. show() is not
    // used because it waits for a default id, and here none gets stored.
    dev::testing::setCalendarAccess(false);
    window->addSubview(chooser->view());
    fnd::testing::waitUntilIdle();
    fnd::testing::drainMainQueue();
    EXPECT_TRUE(chooser->calsByType().empty());
    for (int section = 0; section < 3; ++section) EXPECT_EQ(table().numberOfRows(section), 0);
    EXPECT_FALSE(fnd::UserDefaults::standard().stringForKey("defaultCalendar").has_value());
}

TEST_F(MonthCalendarTest, FormsGetThisCalendarFromTheMainBundle) {
    tq::FormsDeviceServices::install();
    auto source = tq::FormSeams::monthCalendar();
    ASSERT_TRUE(source);
    // Captured by reference in the callback below, so it has to outlive every report the calendar
    // makes.
    std::vector<fnd::Date> days;
    EXPECT_FALSE(source->makeCalendar("NoSuchCalendar", [](fnd::Date, bool) {}));
    auto made = source->makeCalendar("TQKCalendarViewController", [&](fnd::Date d, bool) { days.push_back(d); });
    // The source and the calendar are held by shared pointers, and the rest of the test shows that
    // both go on working after the services are uninstalled.
    tq::FormsDeviceServices::uninstall();
    auto month = std::dynamic_pointer_cast<MonthCalendar>(made);
    ASSERT_TRUE(month);
    EXPECT_TRUE(ui::InterfaceRegistry::shared().contains(fnd::Bundle::main(), "TQKCalendarViewController"));
    source->setDate(*month, calendarDate("2026-05-20T09:00:00Z"));
    window->addSubview(month->view());
    EXPECT_EQ(month->monthLabel()->text(), "May 2026");
    // Discards anything reported while the view loaded, so the final comparison sees the touch
    // alone.
    days.clear();
    const fnd::Rect frame = month->dayLabel(21)->frame();
    const fnd::Point inside{frame.origin.x + 5, frame.origin.y + 5};
    // The first call selects the day under the point and the second reports it. Together they do
    // what a finger's down and up would, giving midnight on the 21st.
    month->handleCalendarTouchAtPoint(inside);
    month->stoppedCalendarTouchAtPoint(inside);
    EXPECT_EQ(days, std::vector<fnd::Date>{calendarDate("2026-05-21T00:00:00Z")});
}

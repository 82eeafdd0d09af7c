/*
 * Runs the date, range and month screens inside a window and navigation stack and checks what they
 * hand out. A test configures a screen, sets its handler, calls show, works the controls and
 * usually presses Done; handed-out dates are gathered in a vector and compared as a whole, so an
 * extra call would fail too. Time zone, locale and clock are pinned, which gives "now" and
 * relative dates fixed answers. Date expressions are also tested without a screen, through the
 * static analyzeDate.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "filters/TQKDateFilterSelectViewController.h"
#include "filters/TQKMonthSelectorViewController.h"
#include "filters/TQKRangeViewController.h"
#include "filters/FilterTestDates.h"
#include "foundation/testing/Pin.h"
#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "graphics/FixedMeasurer.h"
#include "support/RecordedLog.h"
#include "ui/Window.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/WindowRoot.h"
#include "ui/controllers/testing/ControllerTesting.h"

using tq::TQKDateFilterSelectViewController;
using tq::TQKMonthSelectorViewController;
using tq::TQKRangeViewController;

namespace {

// New York, whose clocks go forward on 8 March 2026 and back on 1 November;
// now is 5 March 2026 14:35:20 local time.
class SubScreensTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(zone.ok());
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
    }
    // Shows the screen as the top of a navigation stack in the window.
    void show(const std::shared_ptr<ui::ViewController>& screen) {
        navigation = std::make_shared<ui::NavigationController>(screen);
        ui::setRootViewController(*window, navigation);
        // The queue is drained before layout, so that work posted while the screen is being shown
        // is done before a test reads frames.
        fnd::testing::drainMainQueue();
        window->layoutIfNeeded();
    }
    // A failed ASSERT leaves this helper only and not its caller, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE. The size check also guards the access to the first right item.
    static void pressDone(ui::ViewController& screen) {
        ASSERT_EQ(screen.navigationItem().rightItems().size(), 1u);
        EXPECT_EQ(screen.navigationItem().rightItems()[0]->title(), "Done");
        ui::testing::press(*screen.navigationItem().rightItems()[0]);
    }

    fnd::testing::LocalePin locale = fnd::testing::pinLocale("en_US");
    fnd::testing::TimeZonePin zone = fnd::testing::pinTimeZone("America/New_York");
    // Members are built in the order written, so the clock must stay below the zone pin:
    // localMoment needs New York in force to turn 14:35:20 into the right moment.
    fnd::testing::ScopedManualClock clock{filterstest::localMoment(2026, 3, 5, 14, 35, 20)};
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::NavigationController> navigation;
};

// An empty date comes from the clear button. Option 1 is Before and 2 is After; 0 comes with
// hand-outs that Done did not make.
struct HandOut {
    std::optional<fnd::Date> date;
    unsigned option;
    friend bool operator==(const HandOut&, const HandOut&) = default;
};

TEST_F(SubScreensTest, DateExpressionsResolveAgainstNow) {
    const fnd::Date now = fnd::Date::now();
    struct ExpressionCase {
        std::string text;
        bool forMin;
        fnd::Date expected;
    };
    // forMin selects the first or last day of the period, both at midnight, so the end of
    // currentmonth is 03/31 00:00 and not the end of that day. A signed number counts calendar
    // days from now: +7 crosses 8 March and keeps 14:35:20, where adding 7 times 24 hours would
    // give 15:35:20. Text that cannot be read gives now.
    const std::vector<ExpressionCase> cases = {
        {"CurrentYear", true, filterstest::localMoment(2026, 1, 1)},
        {"currentyear", false, filterstest::localMoment(2026, 12, 31)},
        {"currentmonth", true, filterstest::localMoment(2026, 3, 1)},
        {"CURRENTMONTH", false, filterstest::localMoment(2026, 3, 31)},
        {"currentday", true, filterstest::localMoment(2026, 3, 5)},
        {"currentday", false, filterstest::localMoment(2026, 3, 5)},
        // Days keep the time of day across the change to summer time.
        {"+7", false, filterstest::localMoment(2026, 3, 12, 14, 35, 20)},
        {"-30", true, filterstest::localMoment(2026, 2, 3, 14, 35, 20)},
        {"-0", true, now},
        {"+abc", false, now},
        {"", true, now},
        {"yesterday", true, now},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TQKDateFilterSelectViewController::analyzeDate(c.text, c.forMin), c.expected);
    }
}

TEST_F(SubScreensTest, DateScreenHandsOutThePickedDateWithTheMarkedOption) {
    auto screen = std::make_shared<TQKDateFilterSelectViewController>();
    std::vector<HandOut> handed;
    screen->loadOptions(fnd::Dictionary{{"minDate", fnd::Value("-30")}, {"maxDate", fnd::Value("currentmonth")}});
    screen->setSelected([&](std::optional<fnd::Date> date, unsigned option) { handed.push_back({date, option}); });
    show(screen);
    auto picker = screen->datePicker();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->formatTemplate(), "yyyyMMMd hh:mm");
    EXPECT_EQ(picker->minimumDate(), filterstest::localMoment(2026, 2, 3, 14, 35, 20));
    EXPECT_EQ(picker->maximumDate(), filterstest::localMoment(2026, 3, 31));
    EXPECT_EQ(screen->preferredContentSize().height, 1000);

    // "Before" is marked from the start.
    ASSERT_NO_FATAL_FAILURE(pressDone(*screen));
    const fnd::Date picked = filterstest::localMoment(2026, 3, 20, 9, 15);
    picker->pick(picked);
    auto table = screen->tableView();
    // Row 0 is Before and row 1 is After. Tapping After takes the checkmark off Before, and later
    // presses of Done hand out option 2.
    table->tapRow(fnd::IndexPath::forRow(1, 0));
    EXPECT_EQ(table->cellForRow(fnd::IndexPath::forRow(1, 0))->accessoryType(), ui::TableViewCellAccessory::Checkmark);
    EXPECT_EQ(table->cellForRow(fnd::IndexPath::forRow(0, 0))->accessoryType(), ui::TableViewCellAccessory::None);
    EXPECT_EQ(table->cellForRow(fnd::IndexPath::forRow(0, 0))->textLabel().text(), "Before");
    ASSERT_NO_FATAL_FAILURE(pressDone(*screen));
    // A pick beyond the maximum is held at it.
    picker->pick(filterstest::localMoment(2026, 5, 2));
    ASSERT_NO_FATAL_FAILURE(pressDone(*screen));
    // Three presses give three hand-outs; the picks and the tap send nothing themselves. The first
    // carries the clock's now, since no current date was set, and the last is cut from 05/02 to
    // the maximum.
    EXPECT_EQ(handed, (std::vector<HandOut>{{fnd::Date::now(), 1}, {picked, 2}, {filterstest::localMoment(2026, 3, 31), 2}}));
}

TEST_F(SubScreensTest, DateScreenImmediateAndDayOnlyHandOuts) {
    auto screen = std::make_shared<TQKDateFilterSelectViewController>();
    std::vector<HandOut> handed;
    screen->setShowDateOnly(true);
    // With this off, a pick is handed out at once with option 0, and Done still hands out the last
    // date with the marked option, here 1. Day-only dates are cut to midnight, so 04/10 23:59 goes
    // out as 04/10 00:00, while the picker keeps the 08:00 it was given.
    screen->setReturnOnDone(false);
    screen->setCurrentDate(fnd::Value(filterstest::localMoment(2026, 4, 1, 8)));
    screen->setSelected([&](std::optional<fnd::Date> date, unsigned option) { handed.push_back({date, option}); });
    show(screen);
    EXPECT_EQ(screen->datePicker()->formatTemplate(), "yyyyMMMd");
    EXPECT_EQ(screen->datePicker()->date(), filterstest::localMoment(2026, 4, 1, 8));
    screen->datePicker()->pick(filterstest::localMoment(2026, 4, 9, 14, 35));
    screen->datePicker()->pick(filterstest::localMoment(2026, 4, 10, 23, 59));
    ASSERT_NO_FATAL_FAILURE(pressDone(*screen));
    EXPECT_EQ(handed, (std::vector<HandOut>{{filterstest::localMoment(2026, 4, 9), 0},
                                            {filterstest::localMoment(2026, 4, 10), 0},
                                            {filterstest::localMoment(2026, 4, 10), 1}}));
}

TEST_F(SubScreensTest, DateScreenWithoutOptionsFollowsThePickerAndOffersNone) {
    auto screen = std::make_shared<TQKDateFilterSelectViewController>();
    std::vector<HandOut> handed;
    screen->setShowBeforeAfter(false);
    screen->setDynamicHeight(true);
    screen->setShowClearButton(true);
    screen->setSelected([&](std::optional<fnd::Date> date, unsigned option) { handed.push_back({date, option}); });
    show(screen);
    const fnd::Rect picker = screen->datePicker()->frame();
    EXPECT_EQ(picker.origin.y, 0);
    EXPECT_TRUE(screen->tableView()->isHidden());
    // The preferred height is the picker plus 32 for the clear button, which sits directly under
    // it; the hidden table takes no room.
    EXPECT_EQ(screen->preferredContentSize().height, picker.size.height + 32);
    const auto& none = screen->clearButton();
    EXPECT_FALSE(none->isHidden());
    EXPECT_EQ(none->frame(), fnd::Rect(0, picker.size.height, picker.size.width, 32));
    none->sendActions(ui::ControlEventTouchUpInside);
    EXPECT_EQ(handed, (std::vector<HandOut>{{std::nullopt, 0}}));
}

TEST_F(SubScreensTest, RangeScreenStacksItsFieldsAndClosesOnce) {
    auto screen = std::make_shared<TQKRangeViewController>();
    // With this setting the fields are stacked and the start field takes the focus; the next test
    // leaves the options alone and gets label and field side by side. The given label "Quantity:"
    // does not show here, where the labels read "Greater than" and "Less than".
    screen->setOptions(3);
    screen->setStartRange("-20");
    screen->setStartRangeLabel("Quantity:");
    int closed = 0;
    screen->setDonePressedHandler([&](TQKRangeViewController& range) {
        ++closed;
        EXPECT_EQ(range.startRange(), "-20");
        EXPECT_EQ(range.endRange(), "");
    });
    show(screen);
    EXPECT_TRUE(screen->startRangeTextField()->isFirstResponder());
    EXPECT_EQ(screen->startRangeTextField()->text(), "-20");
    EXPECT_EQ(screen->startRangeLabelView()->text(), "Greater than");
    EXPECT_EQ(screen->endRangeLabelView()->text(), "Less than");
    const double width = screen->view()->bounds().size.width;
    // The rows follow each other without gaps: 20 + 32 = 52, 52 + 30 = 82, 82 + 32 = 114. Labels
    // leave 20 free on the right, fields 40.
    EXPECT_EQ(screen->startRangeLabelView()->frame(), fnd::Rect(20, 20, width - 40, 32));
    EXPECT_EQ(screen->startRangeTextField()->frame(), fnd::Rect(20, 52, width - 60, 30));
    EXPECT_EQ(screen->endRangeLabelView()->frame(), fnd::Rect(20, 82, width - 40, 32));
    EXPECT_EQ(screen->endRangeTextField()->frame(), fnd::Rect(20, 114, width - 60, 30));
    screen->close();
    // The second close must not reach the handler, or a caller would receive the range twice.
    screen->close();
    EXPECT_EQ(closed, 1);
}

TEST_F(SubScreensTest, RangeScreenSideBySideStartsAfterTheMeasuredLabel) {
    // The measurer has to be in place before show, whose layout measures the label. The fixture
    // does not reset it, so the test does so at its end.
    gfx::TextMeasurer::setShared(std::make_shared<gfx::FixedMeasurer>());
    auto screen = std::make_shared<TQKRangeViewController>();
    show(screen);
    const double labelWidth = screen->startRangeLabelView()->sizeThatFits(fnd::Size{10000, 10000}).width;
    ASSERT_GT(labelWidth, 0);
    const double width = screen->view()->bounds().size.width;
    // Both labels take the width of the start label, so the fields line up. The expected numbers
    // go through float because the frames are compared exactly. For a label 60 wide in a view of
    // 320, the fields would start at 100 and be 200 wide.
    EXPECT_EQ(screen->startRangeLabelView()->frame(), fnd::Rect(20, 20, float(labelWidth), 32));
    EXPECT_EQ(screen->endRangeLabelView()->frame(), fnd::Rect(20, 52, float(labelWidth), 32));
    const float fieldX = float(20 + labelWidth + 20);
    EXPECT_EQ(screen->startRangeTextField()->frame(), fnd::Rect(fieldX, 20, float(width) - 20 - fieldX, 32));
    EXPECT_EQ(screen->endRangeTextField()->frame(), fnd::Rect(fieldX, 52, float(width) - 20 - fieldX, 32));
    EXPECT_FALSE(screen->startRangeTextField()->isFirstResponder());
    gfx::TextMeasurer::resetForTesting();
}

TEST_F(SubScreensTest, MonthScreenHandsOutTheLastSecondOfTheMonth) {
    struct MonthCase {
        const char* name;
        fnd::Date picked;
        fnd::Date expected;
    };
    // The expected result is a wall-clock time on the month's last day: the 29th in February 2016,
    // the 28th in 2017. March 2016 is an hour short and November an hour long, so counting days of
    // 24 hours from the month's start would miss 23:59:59.
    const std::vector<MonthCase> cases = {
        {"leap February", filterstest::localMoment(2016, 2, 10), filterstest::localMoment(2016, 2, 29, 23, 59, 59)},
        {"February", filterstest::localMoment(2017, 2, 10), filterstest::localMoment(2017, 2, 28, 23, 59, 59)},
        {"clocks forward", filterstest::localMoment(2016, 3, 1), filterstest::localMoment(2016, 3, 31, 23, 59, 59)},
        {"clocks back", filterstest::localMoment(2016, 11, 20), filterstest::localMoment(2016, 11, 30, 23, 59, 59)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto screen = std::make_shared<TQKMonthSelectorViewController>();
        std::vector<fnd::Date> handed;
        screen->setDidSelectDate([&](fnd::Date date) { handed.push_back(date); });
        show(screen);
        ASSERT_TRUE(screen->pickerView());
        EXPECT_TRUE(screen->pickerViewPlaceholder()->isHidden());
        // The picker replaces a hidden placeholder, so it has to take over the placeholder's
        // frame.
        EXPECT_EQ(screen->pickerView()->frame(), screen->pickerViewPlaceholder()->frame());
        screen->pickerView()->pick(c.picked);
        ASSERT_NO_FATAL_FAILURE(pressDone(*screen));
        EXPECT_EQ(handed, std::vector<fnd::Date>{c.expected});
    }
}

TEST_F(SubScreensTest, MonthScreenOpensOnTheGivenValueOrNow) {
    struct OpenCase {
        const char* name;
        std::optional<fnd::Value> value;
        fnd::Date expected;
    };
    // Done without a pick hands out the end of the month the screen opened on. Text without digits
    // reads as 0 seconds, which is 31 December 1969 19:00 in New York, hence the 1969 result.
    // Without a value the pinned clock decides, giving March 2026.
    const std::vector<OpenCase> cases = {
        // 1 December 2016 00:00 UTC is still November in New York.
        {"seconds text", fnd::Value("1480550400"), filterstest::localMoment(2016, 11, 30, 23, 59, 59)},
        {"date", fnd::Value(filterstest::localMoment(2016, 12, 1)), filterstest::localMoment(2016, 12, 31, 23, 59, 59)},
        {"no digits", fnd::Value("soon"), filterstest::localMoment(1969, 12, 31, 23, 59, 59)},
        {"nothing", std::nullopt, filterstest::localMoment(2026, 3, 31, 23, 59, 59)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is opened before the screen is built, so lines from the screen's whole life are
        // counted, and it is new for each case, which keeps the expected counts at 1.
        tqtest::RecordedLog log;
        auto screen = std::make_shared<TQKMonthSelectorViewController>();
        if (c.value) screen->loadDate(*c.value);
        std::vector<fnd::Date> handed;
        screen->setDidSelectDate([&](fnd::Date date) { handed.push_back(date); });
        show(screen);
        ASSERT_NO_FATAL_FAILURE(pressDone(*screen));
        EXPECT_EQ(handed, std::vector<fnd::Date>{c.expected});
        EXPECT_EQ(log.count("Local:  America/New_York, Default: America/New_York"), 1u);
        EXPECT_EQ(log.count("Month Selector: Selected "), 1u);
        EXPECT_EQ(log.count("Month Selector: Converted To "), 1u);
    }
    // Without a block "Done" only logs.
    auto screen = std::make_shared<TQKMonthSelectorViewController>();
    show(screen);
    // This log starts after show, so it counts what pressing Done writes.
    tqtest::RecordedLog log;
    ASSERT_NO_FATAL_FAILURE(pressDone(*screen));
    EXPECT_EQ(log.count("Month Selector: Converted To "), 1u);
}

}  // namespace

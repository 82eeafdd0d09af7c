/*
 * Checks that the wheel picker and the two date pickers keep their values within range, and who
 * hears of a change. Code and user input take separate paths: selectRow and setDate change the
 * value silently, while spin and pick act as the user and notify the delegate or handlers. Dates
 * are checked in UTC against fixed instants, so the results do not depend on the machine.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/testing/Pin.h"
#include "foundation/testing/ScopedManualClock.h"
#include "ui/controllers/DatePicker.h"
#include "ui/controllers/PickerView.h"

namespace {

// Serves as both data source and delegate. A title reads "component:row", so "1:4" is row 4 of the
// second wheel, and each pick is stored in that form.
class Wheels : public ui::PickerViewDataSource, public ui::PickerViewDelegate {
  public:
    std::vector<int> counts{3, 12};
    std::vector<std::string> picks;
    int numberOfComponents(ui::PickerView&) override { return static_cast<int>(counts.size()); }
    int numberOfRows(ui::PickerView&, int c) override { return counts[static_cast<std::size_t>(c)]; }
    unsigned implements() const override { return Title | DidSelect; }
    std::string title(ui::PickerView&, int row, int c) override {
        return std::to_string(c) + ":" + std::to_string(row);
    }
    void didSelect(ui::PickerView&, int row, int c) override { picks.push_back(title(*picker, row, c)); }
    // Not owned. It must be set before a spin, because didSelect goes through it.
    ui::PickerView* picker = nullptr;
};

TEST(PickerTest, SelectionsStayInsideTheRowsAndOnlyASpinTellsTheDelegate) {
    ui::PickerView picker;
    auto wheels = std::make_shared<Wheels>();
    wheels->picker = &picker;
    picker.setDataSource(wheels);
    picker.setDelegate(wheels);
    EXPECT_EQ(picker.numberOfComponents(), 2);
    EXPECT_EQ(picker.selectedRow(1), 0);
    EXPECT_EQ(picker.title(4, 1), "1:4");
    EXPECT_EQ(picker.rowHeight(0), ui::PickerView::kDefaultRowHeight) << "the delegate gives no height";

    // The second wheel has 12 rows, so 11 is its last valid row. The calls with row 12, row -1 and
    // component 5 are out of range and must leave the selections at 11 and 0.
    picker.selectRow(11, 1);
    picker.selectRow(12, 1);
    picker.selectRow(-1, 0);
    picker.selectRow(1, 5);
    EXPECT_EQ(picker.selectedRow(1), 11);
    EXPECT_EQ(picker.selectedRow(0), 0);
    EXPECT_TRUE(wheels->picks.empty()) << "selection by code is not told";

    EXPECT_TRUE(picker.spin(0, 2));
    EXPECT_FALSE(picker.spin(0, 3));
    EXPECT_EQ(wheels->picks, std::vector<std::string>{"0:2"});

    // New counts take effect through reloadAllComponents. The second wheel drops from row 11 to 4,
    // the last of its 5 rows; the first had row 2 selected and now has none to select.
    wheels->counts = {0, 5};
    picker.reloadAllComponents();
    EXPECT_EQ(picker.selectedRow(0), -1) << "an empty wheel selects nothing";
    EXPECT_EQ(picker.selectedRow(1), 4) << "kept within the new count";
}

class RecordingWheelDelegate : public ui::WheelDatePickerDelegate {
  public:
    void didChange(ui::WheelDatePicker&, fnd::Date date) override { dates.push_back(date); }
    std::vector<fnd::Date> dates;
};

TEST(PickerTest, DatePicksLandOnTheIntervalWithinTheBoundsAndAreSent) {
    fnd::testing::TimeZonePin zone{"UTC"};
    fnd::testing::ScopedManualClock clock(fnd::Date(1'700'000'000));
    // The bounds lie exactly 86'400 seconds, one day, apart. Both fall at 22:13:20, which is not
    // on a wheel step.
    const fnd::Date min(1'700'000'000), max(1'700'086'400);
    struct Case {
        double picked;
        int interval;
        double expected;
    };
    // 1'700'000'000 is 22:13:20; intervals floor to whole wheel steps.
    const std::vector<Case> cases = {
        {1'700'003'725, 1, 1'700'003'700},   // seconds dropped
        {1'700'003'725, 15, 1'700'003'700},  // 23:15:25 → 23:15:00, the quarter
        {1'700'003'599, 15, 1'700'002'800},  // 23:13:19 → 23:00:00
        {1'600'000'000, 5, 1'700'000'000},   // before the minimum
        {1'800'000'000, 30, 1'700'086'400},  // after the maximum
    };
    for (const auto& c : cases) {
        ui::DatePicker picker;
        picker.setMinimumDate(min);
        picker.setMaximumDate(max);
        picker.setMinuteInterval(c.interval);
        int changes = 0;
        picker.addHandler(ui::ControlEventValueChanged, [&](ui::Control&) { ++changes; });
        picker.pick(fnd::Date(c.picked));
        EXPECT_EQ(picker.date(), fnd::Date(c.expected)) << c.picked << " every " << c.interval;
        EXPECT_EQ(changes, 1);
        picker.setDate(fnd::Date(c.picked));
        EXPECT_EQ(changes, 1) << "setting by code sends nothing";
    }

    ui::WheelDatePicker wheel;
    wheel.setFormatTemplate("yyyyMMMd hh:mm");
    // An interval must divide 60 evenly; 60 / 7 leaves 4, so the setter falls back to 1.
    wheel.setMinuteInterval(7);
    EXPECT_EQ(wheel.minuteInterval(), 1) << "7 does not divide an hour";
    auto delegate = std::make_shared<RecordingWheelDelegate>();
    wheel.setDelegate(delegate);
    // Flooring to the minute drops 50 seconds: 1'700'000'030 - 50 = 1'699'999'980.
    wheel.pick(fnd::Date(1'700'000'030));  // 22:13:50
    EXPECT_EQ(delegate->dates, std::vector<fnd::Date>{fnd::Date(1'699'999'980)}) << "22:13:00";
}

}  // namespace

#pragma once
// The screen on which a user picks one date for a date filter, and whether
// items must lie before or after it. It hands its result to the `selected`
// block and never dismisses itself: the opener pops back in that block.
//
// Option codes handed out: 1 before the date ("Before" marked at "Done"),
// 2 after it ("After" marked), 0 no comparison (an immediate hand-out while
// returnOnDone is off, and the "None" button, which hands out no date).
//
// Its interface, "TQKDateFilterSelectViewController" in the framework bundle,
// is built in code: a 320 x 1000 root; the option table (320 x 88) at the
// top; the wheel picker (320 x 216) under it. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Date.h"
#include "foundation/Value.h"
#include "ui/Button.h"
#include "ui/TableView.h"
#include "ui/controllers/DatePicker.h"
#include "ui/controllers/ViewController.h"

namespace tq {

class TQKDateFilterSelectViewController : public ui::ViewController {
  public:
    using Selected = std::function<void(std::optional<fnd::Date> date, unsigned option)>;

    static constexpr const char* kInterfaceName = "TQKDateFilterSelectViewController";
    static constexpr const char* kCellIdentifier = "DefaultCell";
    static constexpr double kClearButtonHeight = 32;

    TQKDateFilterSelectViewController();
    ~TQKDateFilterSelectViewController() override;
    static void registerInterface();

    // Reads "minDate" and "maxDate" (date expressions) of the entry's
    // "datePickerOptions"; a missing key leaves that bound unset.
    void loadOptions(const std::optional<fnd::Dictionary>& options);
    // One date expression against now: "currentyear", "currentmonth",
    // "currentday" (any case), "+N" or "-N" days (time of day kept);
    // anything else is now.
    static fnd::Date analyzeDate(const std::string& expression, bool forMinDate);

    const Selected& selected() const { return selected_; }
    void setSelected(Selected block) { selected_ = std::move(block); }
    bool showDateOnly() const { return showDateOnly_; }
    void setShowDateOnly(bool v) { showDateOnly_ = v; }
    bool showBeforeAfter() const { return showBeforeAfter_; }
    void setShowBeforeAfter(bool v) { showBeforeAfter_ = v; }
    bool dynamicHeight() const { return dynamicHeight_; }
    void setDynamicHeight(bool v) { dynamicHeight_ = v; }
    bool returnOnDone() const { return returnOnDone_; }
    void setReturnOnDone(bool v) { returnOnDone_ = v; }
    bool showClearButton() const { return showClearButton_; }
    void setShowClearButton(bool v) { showClearButton_ = v; }
    // Shown at first when it is a date.
    const fnd::Value& currentDate() const { return currentDate_; }
    void setCurrentDate(fnd::Value date) { currentDate_ = std::move(date); }
    int minuteInterval() const { return minuteInterval_; }
    void setMinuteInterval(int minutes) { minuteInterval_ = minutes; }
    const std::optional<fnd::Date>& minDate() const { return minDate_; }
    const std::optional<fnd::Date>& maxDate() const { return maxDate_; }
    // The marked row: 0 "Before", 1 "After".
    int selectedOption() const { return selectedOption_; }

    std::shared_ptr<ui::TableView> tableView() const { return tableView_.lock(); }
    std::shared_ptr<ui::WheelDatePicker> datePicker() const { return datePicker_.lock(); }
    const std::shared_ptr<ui::Button>& clearButton() const { return clearButton_; }
    void setOutlets(const std::shared_ptr<ui::TableView>& table, const std::shared_ptr<ui::WheelDatePicker>& picker);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void layoutViews();
    void donePressed();

  private:
    class TableSource;
    class TableActions;
    class PickerDelegate;
    void pickerChanged(fnd::Date date);
    void clearPressed();
    fnd::Date handedOutDate() const;

    std::shared_ptr<TableSource> tableSource_;
    std::shared_ptr<TableActions> tableActions_;
    std::shared_ptr<PickerDelegate> pickerDelegate_;
    Selected selected_;
    bool showDateOnly_ = false;
    bool showBeforeAfter_ = true;
    bool dynamicHeight_ = false;
    bool returnOnDone_ = true;
    bool showClearButton_ = false;
    fnd::Value currentDate_;
    int minuteInterval_ = 1;
    std::optional<fnd::Date> minDate_;
    std::optional<fnd::Date> maxDate_;
    int selectedOption_ = 0;
    std::weak_ptr<ui::TableView> tableView_;
    std::weak_ptr<ui::WheelDatePicker> datePicker_;
    std::shared_ptr<ui::Button> clearButton_;
};

}  // namespace tq

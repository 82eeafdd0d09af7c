/*
 * Lets a user pick a date on a wheel and mark, in a two-row table above it, whether items lie
 * before or after that date. The registered builder creates both views and hands them to the
 * screen, which keeps only weak references while the root view holds them. Date limits and picker
 * settings reach the wheel in viewDidLoad, so they have to be set before the view loads;
 * layoutViews sizes the screen after it appears. Row taps only change the marked option, while
 * "Done", wheel changes and "None" report through the selected_ block.
 */
#include "filters/TQKDateFilterSelectViewController.h"

#include "core/TQKDate.h"
#include "foundation/Bundle.h"
#include "foundation/Text.h"
#include "ui/Autoresizing.h"
#include "ui/controllers/BarButtonItem.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

namespace {

constexpr double kDateFilterTableHeight = 88;
constexpr double kDateFilterPickerHeight = 216;
constexpr double kDateFilterPopoverHeight = 1000;
constexpr double kDateFilterRowHeight = 44;

}  // namespace

// Serves the two fixed rows; the checkmark is derived from the screen's selectedOption_ each time
// a cell is asked for, so no cell state has to be kept in step.
class TQKDateFilterSelectViewController::TableSource : public ui::TableViewDataSource {
  public:
    explicit TableSource(TQKDateFilterSelectViewController& screen) : screen_(screen) {}
    int numberOfRows(ui::TableView&, int) override { return 2; }
    std::shared_ptr<ui::TableViewCell> cellForRow(ui::TableView& table, const fnd::IndexPath& path) override {
        auto cell = table.dequeue(kCellIdentifier, path);
        if (!cell) cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
        // A dequeued cell may still carry the other row's checkmark, so the accessory is written
        // in both cases.
        cell->setAccessoryType(int(path.row()) == screen_.selectedOption_ ? ui::TableViewCellAccessory::Checkmark
                                                                          : ui::TableViewCellAccessory::None);
        cell->textLabel().setText(path.row() == 0 ? "Before" : "After");
        return cell;
    }

  private:
    TQKDateFilterSelectViewController& screen_;
};

class TQKDateFilterSelectViewController::TableActions : public ui::TableViewDelegate {
  public:
    explicit TableActions(TQKDateFilterSelectViewController& screen) : screen_(screen) {}
    std::uint64_t implements() const override { return HeightForRow | DidSelectRow; }
    double heightForRow(ui::TableView&, const fnd::IndexPath&) override { return kDateFilterRowHeight; }
    void didSelectRow(ui::TableView& table, const fnd::IndexPath& path) override {
        // Marking an option hands nothing out; "Done" does.
        screen_.selectedOption_ = int(path.row());
        // Both rows are reloaded because the mark leaves one and enters the other. selectedOption_
        // has to be set before this, as cellForRow reads it.
        table.reloadRows({fnd::IndexPath::forRow(0, 0), fnd::IndexPath::forRow(1, 0)}, ui::TableViewRowAnimation::Automatic);
    }

  private:
    TQKDateFilterSelectViewController& screen_;
};

// Forwards wheel changes to the screen, which decides in pickerChanged whether they are reported.
class TQKDateFilterSelectViewController::PickerDelegate : public ui::WheelDatePickerDelegate {
  public:
    explicit PickerDelegate(TQKDateFilterSelectViewController& screen) : screen_(screen) {}
    void didChange(ui::WheelDatePicker&, fnd::Date date) override { screen_.pickerChanged(date); }

  private:
    TQKDateFilterSelectViewController& screen_;
};

// The three helpers refer back to this screen by plain reference and are owned by it.
// pickerDelegate_ has to exist before the interface is built, since setOutlets attaches it to the
// wheel.
TQKDateFilterSelectViewController::TQKDateFilterSelectViewController()
    : ui::ViewController(kInterfaceName, fnd::Bundle::framework()),
      tableSource_(std::make_shared<TableSource>(*this)),
      tableActions_(std::make_shared<TableActions>(*this)),
      pickerDelegate_(std::make_shared<PickerDelegate>(*this)) {
    registerInterface();
}

TQKDateFilterSelectViewController::~TQKDateFilterSelectViewController() = default;

void TQKDateFilterSelectViewController::registerInterface() {
    // The root's subview list keeps the table and wheel alive once this function returns. An owner
    // of another class still gets the views, but no outlets are connected.
    ViewTQKExtensions::addFrameworkInterface(kInterfaceName, [](ui::Responder* owner) {
        auto root = std::make_shared<ui::View>(fnd::Rect(0, 0, 320, kDateFilterPopoverHeight));
        auto table = std::make_shared<ui::TableView>(fnd::Rect(0, 0, 320, kDateFilterTableHeight));
        table->setAutoresizingMask(ui::FlexibleWidth);
        root->addSubview(table);
        auto picker = std::make_shared<ui::WheelDatePicker>(
            fnd::Rect(0, kDateFilterTableHeight, 320, kDateFilterPickerHeight));
        picker->setAutoresizingMask(ui::FlexibleWidth);
        root->addSubview(picker);
        if (auto* screen = dynamic_cast<TQKDateFilterSelectViewController*>(owner)) screen->setOutlets(table, picker);
        return root;
    });
}

void TQKDateFilterSelectViewController::setOutlets(const std::shared_ptr<ui::TableView>& table,
                                                   const std::shared_ptr<ui::WheelDatePicker>& picker) {
    // Both outlets are weak, so each later use locks them and copes with a view that is gone; a
    // null picker is accepted here too.
    tableView_ = table;
    datePicker_ = picker;
    if (picker) picker->setDelegate(pickerDelegate_);
}

// Relative expressions are resolved to fixed dates now, not when the wheel is shown. viewDidLoad
// copies the limits to the wheel, so a call after that changes minDate_ and maxDate_ without
// moving the wheel's limits.
void TQKDateFilterSelectViewController::loadOptions(const std::optional<fnd::Dictionary>& options) {
    if (!options) return;
    if (auto it = options->find("minDate"); it != options->end()) minDate_ = analyzeDate(it->second.stringValue(), true);
    if (auto it = options->find("maxDate"); it != options->end())
        maxDate_ = analyzeDate(it->second.stringValue(), false);
}

// forMinDate matters only for the year and month words, where it chooses the first or the last
// date of the period. The other forms give the same result for either limit.
fnd::Date TQKDateFilterSelectViewController::analyzeDate(const std::string& expression, bool forMinDate) {
    const fnd::Date now = fnd::Date::now();
    if (fnd::text::equalsIgnoringCase(expression, "currentyear"))
        return forMinDate ? TQKDate::minimumDateForSameYear(now) : TQKDate::maximumDateForSameYear(now);
    if (fnd::text::equalsIgnoringCase(expression, "currentmonth"))
        return forMinDate ? TQKDate::minimumDateForSameMonth(now) : TQKDate::maximumDateForSameMonth(now);
    if (fnd::text::equalsIgnoringCase(expression, "currentday")) return TQKDate::dateWithZeroTime(now);
    if (!expression.empty() && (expression[0] == '+' || expression[0] == '-')) {
        // The whole count of days: the rest's leading digits, 0 without any.
        const auto days = int(fnd::Value(expression.substr(1)).intValue());
        return expression[0] == '+' ? TQKDate::dateByAddingDays(now, days) : TQKDate::dateBySubtractingDays(now, days);
    }
    return now;
}

void TQKDateFilterSelectViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    auto picker = datePicker();
    auto table = tableView();
    if (picker) {
        picker->setFormatTemplate(showDateOnly_ ? "yyyyMMMd" : "yyyyMMMd hh:mm");
        picker->setMinuteInterval(minuteInterval_);
        // An unset limit is not passed on, so the wheel keeps its own.
        if (minDate_) picker->setMinimumDate(minDate_);
        if (maxDate_) picker->setMaximumDate(maxDate_);
        // A value that is not a date leaves the wheel on the date it started with.
        if (currentDate_.isDate()) picker->setDate(currentDate_.date());
    }
    if (table) {
        table->setTableHeaderView(nullptr);
        table->registerCell(kCellIdentifier, [] {
            return std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kCellIdentifier);
        });
        table->setDelegate(tableActions_);
        table->setDataSource(tableSource_);
    }
    setEdgesForExtendedLayout(0);
    setAutomaticallyAdjustsScrollViewInsets(false);

    clearButton_ = std::make_shared<ui::Button>(ui::ButtonType::System);
    clearButton_->setTitle(std::string("None"));
    // The button is created in every case but stays hidden and without a frame until layoutViews
    // places it, which happens only with showClearButton_ on. layoutViews uses the pointer
    // unchecked, so it relies on this method having run.
    clearButton_->setHidden(true);
    view()->addSubview(clearButton_);
    clearButton_->addHandler(ui::ControlEventTouchUpInside, [this](ui::Control&) { clearPressed(); });

    auto done = std::make_shared<ui::BarButtonItem>("Done", ui::BarButtonItemStyle::Done,
                                                    [this](ui::BarButtonItem&) { donePressed(); });
    navigationItem().setRightItem(done);
}

void TQKDateFilterSelectViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // One point smaller now, the real size after appearing: a containing
    // popover then takes the new size.
    const fnd::Size size = preferredContentSize();
    setPreferredContentSize(fnd::Size{size.width - 1, size.height - 1});
}

void TQKDateFilterSelectViewController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    layoutViews();
}

// Derives the preferred size from the flags. The height stays 1000 unless the option table is off
// and dynamicHeight_ is on; then it is the wheel's height plus the "None" button if shown, for
// example 216 + 32 = 248.
void TQKDateFilterSelectViewController::layoutViews() {
    const double width = view()->bounds().size.width;
    auto picker = datePicker();
    double height = kDateFilterPopoverHeight;
    if (!showBeforeAfter_) {
        if (auto table = tableView()) table->setHidden(true);
        if (dynamicHeight_ && picker) {
            fnd::Rect frame = picker->frame();
            // The wheel moves up into the place of the hidden table. Without dynamicHeight_ it
            // stays where it is, below the table's empty 88 points.
            frame.origin.y = 0;
            picker->setFrame(frame);
            height = float(frame.size.height);
        }
    }
    if (showClearButton_ && picker) {
        const fnd::Rect frame = picker->frame();
        // The button goes directly under the wheel, so its frame has to be computed after the
        // wheel may have moved: y is 88 + 216 = 304 below the table, or 216 with the wheel at the
        // top.
        clearButton_->setFrame(
            fnd::Rect(0, frame.origin.y + frame.size.height, frame.size.width, kClearButtonHeight));
        clearButton_->setHidden(false);
        if (!showBeforeAfter_ && dynamicHeight_) height += kClearButtonHeight;
    }
    setPreferredContentSize(fnd::Size{width, height});
}

// The one place where the reported date is formed, shared by "Done" and the immediate hand-out, so
// both cut the time of day in the same way. Without a wheel the date is now.
fnd::Date TQKDateFilterSelectViewController::handedOutDate() const {
    auto picker = datePicker();
    const fnd::Date date = picker ? picker->date() : fnd::Date::now();
    return showDateOnly_ ? TQKDate::dateWithZeroTime(date) : date;
}

void TQKDateFilterSelectViewController::donePressed() {
    if (!selected_) return;
    // Rows count from 0 but the handed-out codes from 1, because 0 already means no comparison:
    // row 0 becomes 1 and row 1 becomes 2.
    const unsigned option = selectedOption_ == 0 ? 1u : selectedOption_ == 1 ? 2u : 0u;
    selected_(handedOutDate(), option);
}

// Reports while the wheel turns only when returnOnDone_ is off. The date argument is ignored in
// favour of handedOutDate, which applies showDateOnly_.
void TQKDateFilterSelectViewController::pickerChanged(fnd::Date) {
    if (returnOnDone_ || !selected_) return;
    selected_(handedOutDate(), 0);
}

// Reports at once whatever returnOnDone_ says; the missing date tells the opener that the choice
// was cleared.
void TQKDateFilterSelectViewController::clearPressed() {
    if (selected_) selected_(std::nullopt, 0);
}

}  // namespace tq

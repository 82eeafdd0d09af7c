/*
 * Lets the user choose a day in a month calendar and a time of day on a picker, and keeps both as
 * one date. Each control reports through a handler that replaces only its own half of date_ by way
 * of join, so the two can be changed in either order. Done passes the combined date to
 * didSelectDate_. The views come from an interface built in code, which must be registered before
 * the view loads.
 */
#include "forms/fieldvalue/TQKDateCalViewController.h"

#include "forms/FormSeams.h"
#include "foundation/Bundle.h"
#include "ui/Autoresizing.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/DatePicker.h"
#include "uikit/ViewControllerTQKExtensions.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

namespace {
constexpr double kDateCalWidth = 320;
constexpr double kDateCalHeight = 460;
constexpr double kDateCalContentHeight = 214;
// The picker starts 10 points below the content area (214 to 224) and ends at 440, 20 points above
// the root's bottom edge.
constexpr double kDateCalPickerTop = 224;
constexpr double kDateCalPickerHeight = 216;
}  // namespace

// Without a bundle the framework's own is used, since the interface is registered there.
TQKDateCalViewController::TQKDateCalViewController(std::string nibName, std::shared_ptr<fnd::Bundle> bundle)
    : ui::ViewController(std::move(nibName), bundle ? std::move(bundle) : fnd::Bundle::framework()),
      calendar_(fnd::Calendar::current()) {
    registerInterface();
}

void TQKDateCalViewController::registerInterface() {
    ViewTQKExtensions::addFrameworkInterface(kInterfaceName, [](ui::Responder* owner) {
        auto root = std::make_shared<ui::View>(fnd::Rect{0, 0, kDateCalWidth, kDateCalHeight});
        auto content = std::make_shared<ui::View>(fnd::Rect{0, 0, kDateCalWidth, kDateCalContentHeight});
        content->setAutoresizingMask(ui::FlexibleWidth);
        root->addSubview(content);
        auto picker = std::make_shared<ui::DatePicker>(
            fnd::Rect{0, kDateCalPickerTop, kDateCalWidth, kDateCalPickerHeight});
        picker->setMode(ui::DatePickerMode::Time);
        picker->setAutoresizingMask(ui::FlexibleWidth);
        root->addSubview(picker);
        // An owner of another class still gets the views, but no outlets and no change handler.
        if (auto* screen = dynamic_cast<TQKDateCalViewController*>(owner)) {
            screen->setContentView(content.get());
            screen->setTimePicker(picker.get());
            // The handler holds the screen weakly: the picker sits in the screen's own view, so a
            // strong reference would keep both alive.
            std::weak_ptr<ui::ViewController> weak = screen->shared_from_this();
            picker->addHandler(ui::ControlEventValueChanged, [weak](ui::Control& control) {
                auto self = std::dynamic_pointer_cast<TQKDateCalViewController>(weak.lock());
                if (auto* changed = dynamic_cast<ui::DatePicker*>(&control); self && changed)
                    self->timePickerDidChange(*changed);
            });
        }
        return root;
    });
}

void TQKDateCalViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // Set before the controls are filled, so Done pressed without a change still has a date to
    // give.
    if (!date_) date_ = fnd::Date::now();
    if (contentView_) contentView_->setBackgroundColor(gfx::Color::white(1));
    if (auto source = FormSeams::monthCalendar()) {
        std::weak_ptr<ui::ViewController> weak = shared_from_this();
        // The initialLoad flag makes no difference: a day reported while loading is joined like a
        // tapped one.
        monthCalendar_ = source->makeCalendar(kCalendarInterfaceName, [weak](fnd::Date day, bool initialLoad) {
            if (auto self = std::dynamic_pointer_cast<TQKDateCalViewController>(weak.lock()))
                self->calendarViewConroller(day, initialLoad);
        });
        if (monthCalendar_ && contentView_)
            ViewControllerTQKExtensions::safeAddChildViewController(*this, monthCalendar_, *contentView_);
        if (monthCalendar_ && date_) source->setDate(*monthCalendar_, *date_);
    }
    if (date_ && timePicker_) timePicker_->setDate(*date_);
    std::weak_ptr<ui::ViewController> weak = shared_from_this();
    navigationItem().setRightItem(
        std::make_shared<ui::BarButtonItem>(kDoneTitle, ui::BarButtonItemStyle::Done, [weak](ui::BarButtonItem&) {
            if (auto self = std::dynamic_pointer_cast<TQKDateCalViewController>(weak.lock())) self->donePressed();
        }));
}

// Takes year, month and day from the first date and the clock from the second: 5 March 09:00
// joined with 1 January 17:30:15 gives 5 March 17:30:15. Fractions of a second are dropped. The
// result is empty when the calendar can form no date.
std::optional<fnd::Date> TQKDateCalViewController::join(fnd::Date day, fnd::Date time) const {
    constexpr unsigned kDayUnits = fnd::Calendar::Year | fnd::Calendar::Month | fnd::Calendar::Day;
    constexpr unsigned kTimeUnits = fnd::Calendar::Hour | fnd::Calendar::Minute | fnd::Calendar::Second;
    fnd::DateComponents joined = calendar_.components(kDayUnits, day);
    const fnd::DateComponents clock = calendar_.components(kTimeUnits, time);
    joined.hour = clock.hour;
    joined.minute = clock.minute;
    joined.second = clock.second;
    return calendar_.dateFromComponents(joined);
}

void TQKDateCalViewController::timePickerDidChange(ui::DatePicker& picker) {
    // After a join that formed no date, the day starts from the clock.
    date_ = join(date_.value_or(fnd::Date::now()), picker.date());
}

// The mirror of timePickerDidChange: the clock already chosen stays, or the present one is used
// when date_ is empty.
void TQKDateCalViewController::calendarViewConroller(fnd::Date day, bool) {
    date_ = join(day, date_.value_or(fnd::Date::now()));
}

// Does not close the screen; the callback receives it along with the date.
void TQKDateCalViewController::donePressed() {
    if (didSelectDate_ && date_) didSelectDate_(*this, *date_);
}

}  // namespace tq

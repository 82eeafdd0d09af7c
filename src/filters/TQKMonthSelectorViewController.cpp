/*
 * Shows a month-year wheel in place of a placeholder view and turns the month on it into a single
 * closing instant for the opener. The starting date flows from loadDate or setCurrentDate into the
 * wheel once, in viewDidLoad, so it has to be set before the view loads. From then on the wheel
 * holds the choice, and donePressed reads it from there without writing it back to currentDate_.
 */
#include "filters/TQKMonthSelectorViewController.h"

#include "core/TQCLog.h"
#include "core/TQKDate.h"
#include "foundation/Bundle.h"
#include "foundation/DateFormatter.h"
#include "foundation/TimeZone.h"
#include "ui/Autoresizing.h"
#include "ui/controllers/BarButtonItem.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

namespace {

// Gives log text in the default zone on a 12-hour clock, such as "Feb 2024 - 29 11:59:59 PM".
std::string monthSelectorLogText(fnd::Date date) {
    fnd::DateFormatter formatter;
    formatter.setPattern("MMM yyyy - dd hh:mm:ss a");
    formatter.setTimeZone(fnd::TimeZone::defaultZone());
    return formatter.format(date);
}

}  // namespace

TQKMonthSelectorViewController::TQKMonthSelectorViewController()
    : ui::ViewController(kInterfaceName, fnd::Bundle::framework()) {
    registerInterface();
}

void TQKMonthSelectorViewController::registerInterface() {
    ViewTQKExtensions::addFrameworkInterface(kInterfaceName, [](ui::Responder* owner) {
        auto root = std::make_shared<ui::View>(fnd::Rect(0, 0, 320, 480));
        auto placeholder = std::make_shared<ui::View>(fnd::Rect(0, 0, 320, 216));
        placeholder->setAutoresizingMask(ui::FlexibleWidth);
        root->addSubview(placeholder);
        if (auto* screen = dynamic_cast<TQKMonthSelectorViewController*>(owner))
            screen->setPickerViewPlaceholder(placeholder);
        return root;
    });
}

void TQKMonthSelectorViewController::loadDate(const fnd::Value& value) {
    if (value.isString())
        currentDate_ = fnd::Date(double(value.integerValue()));
    else if (value.isDate())
        currentDate_ = value.date();
}

void TQKMonthSelectorViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    fnd::Rect frame = view()->bounds();
    unsigned mask = ui::FlexibleWidth;
    // The placeholder only lends its frame and resizing mask and is then hidden. Without one, the
    // wheel fills the view's bounds and stretches in width.
    if (auto placeholder = pickerViewPlaceholder()) {
        frame = placeholder->frame();
        mask = placeholder->autoresizingMask();
        placeholder->setHidden(true);
    }
    pickerView_ = std::make_shared<ui::MonthYearPicker>(frame);
    pickerView_->setAutoresizingMask(mask);
    pickerView_->setBackgroundColor(gfx::Color::white(1.0));
    view()->addSubview(pickerView_);
    // The fallback is stored, so currentDate() also reports it once the view has loaded.
    if (!currentDate_) currentDate_ = fnd::Date::now();
    pickerView_->setDate(*currentDate_);
    // The wheel's changes are read only when "Done" is pressed.
    pickerView_->addHandler(ui::ControlEventValueChanged, [](ui::Control&) {});
    navigationItem().setRightItem(std::make_shared<ui::BarButtonItem>(
        "Done", ui::BarButtonItemStyle::Done, [this](ui::BarButtonItem&) { donePressed(); }));
}

void TQKMonthSelectorViewController::donePressed() {
    // Before the view has loaded there is no wheel, so the preset date is used, or the present
    // moment.
    const fnd::Date picked = pickerView_ ? pickerView_->date() : currentDate_.value_or(fnd::Date::now());
    // The day is moved first and the time second. Any date in February 2024 becomes 29 February
    // and then 23:59:59 on that day.
    const fnd::Date result = TQKDate::endOfDay(TQKDate::lastDayOfMonth(picked));
    const std::string zone = fnd::TimeZone::defaultZone().name();
    TQLog("Local:  %@, Default: %@", zone, zone);
    TQLog("Month Selector: Selected %@ - %@", picked, monthSelectorLogText(picked));
    TQLog("Month Selector: Converted To %@ - %@", result, monthSelectorLogText(result));
    if (didSelectDate_) didSelectDate_(result);
}

}  // namespace tq

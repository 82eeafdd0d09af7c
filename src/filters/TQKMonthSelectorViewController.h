#pragma once
// Picks a month and a year on a month-year wheel and hands out the last
// instant of that month: its last day at 23:59:59 in the device's zone. The
// opener pops back in didSelectDate; the screen never dismisses itself.
//
// Its interface, "TQKMonthSelectorViewController" in the framework bundle, is
// built in code: a 320 x 480 root holding one placeholder view (0, 0,
// 320 x 216, stretching in width) where the wheel goes. Main thread only.
#include <functional>
#include <memory>
#include <optional>

#include "foundation/Date.h"
#include "foundation/Value.h"
#include "ui/View.h"
#include "ui/controllers/DatePicker.h"
#include "ui/controllers/ViewController.h"

namespace tq {

class TQKMonthSelectorViewController : public ui::ViewController {
  public:
    using DidSelectDate = std::function<void(fnd::Date date)>;

    static constexpr const char* kInterfaceName = "TQKMonthSelectorViewController";

    TQKMonthSelectorViewController();
    static void registerInterface();

    // A text is whole seconds since 1970 (its leading integer); a date is
    // taken as it is; anything else leaves currentDate unchanged.
    void loadDate(const fnd::Value& value);

    const std::optional<fnd::Date>& currentDate() const { return currentDate_; }
    void setCurrentDate(std::optional<fnd::Date> date) { currentDate_ = date; }
    const DidSelectDate& didSelectDate() const { return didSelectDate_; }
    void setDidSelectDate(DidSelectDate block) { didSelectDate_ = std::move(block); }
    std::shared_ptr<ui::View> pickerViewPlaceholder() const { return placeholder_.lock(); }
    void setPickerViewPlaceholder(const std::shared_ptr<ui::View>& view) { placeholder_ = view; }
    const std::shared_ptr<ui::MonthYearPicker>& pickerView() const { return pickerView_; }

    void viewDidLoad() override;
    // The "Done" hand-out: logs the pick and calls didSelectDate with the end
    // of the last day of the wheel's month.
    void donePressed();

  private:
    std::optional<fnd::Date> currentDate_;
    DidSelectDate didSelectDate_;
    std::weak_ptr<ui::View> placeholder_;
    std::shared_ptr<ui::MonthYearPicker> pickerView_;
};

}  // namespace tq

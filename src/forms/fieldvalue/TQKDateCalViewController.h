#pragma once
// The date and time screen: a month calendar above a time picker, and a
// "Done" button that hands the chosen date to the caller, who stores it and
// closes the screen. The calendar supplies the day, the picker the time of
// day; each change keeps the other part of the date. Day and time are split
// and joined in the screen's calendar (the device's by default), whole
// seconds only.
//
// Its interface, "TQKDateCalViewController" in the framework bundle, is
// built in code: a 320 x 460 root with a white content view (0, 0, 320, 214)
// that the month calendar fills and, below it, a time picker (0, 224, 320,
// 216) whose value-changed event calls timePickerDidChange.
//
// The month calendar comes from FormsMonthCalendar (FormSeams.h), which looks
// it up in the main bundle only; without one the screen has no calendar.
#include <functional>
#include <memory>
#include <optional>

#include "foundation/Calendar.h"
#include "foundation/Date.h"
#include "ui/controllers/ViewController.h"

namespace ui {
class DatePicker;
}

namespace tq {

class TQKDateCalViewController : public ui::ViewController {
  public:
    static constexpr const char* kInterfaceName = "TQKDateCalViewController";
    static constexpr const char* kCalendarInterfaceName = "TQKCalendarViewController";
    static constexpr const char* kDoneTitle = "Done";
    using DidSelectDate = std::function<void(TQKDateCalViewController& screen, fnd::Date date)>;

    explicit TQKDateCalViewController(std::string nibName = kInterfaceName, std::shared_ptr<fnd::Bundle> bundle = nullptr);
    static void registerInterface();

    // The value being chosen; loading turns none into the current date.
    const std::optional<fnd::Date>& date() const { return date_; }
    void setDate(std::optional<fnd::Date> date) { date_ = date; }
    const DidSelectDate& didSelectDate() const { return didSelectDate_; }
    void setDidSelectDate(DidSelectDate block) { didSelectDate_ = std::move(block); }
    // The calendar and zone that split and join the date.
    const fnd::Calendar& calendar() const { return calendar_; }
    void setCalendar(fnd::Calendar calendar) { calendar_ = std::move(calendar); }

    // Outlets (connected by the interface's builder).
    ui::View* contentView() const { return contentView_; }
    void setContentView(ui::View* view) { contentView_ = view; }
    ui::DatePicker* timePicker() const { return timePicker_; }
    void setTimePicker(ui::DatePicker* picker) { timePicker_ = picker; }
    // The embedded month calendar, once loaded; none without one.
    const std::shared_ptr<ui::ViewController>& monthCalendar() const { return monthCalendar_; }

    void viewDidLoad() override;
    // The time of day from the picker, the day from the date.
    void timePickerDidChange(ui::DatePicker& picker);
    // The day from the calendar, the time of day from the date. The flag is
    // not consulted.
    void calendarViewConroller(fnd::Date day, bool initialLoad);
    // Reports the date; nothing without a callback or a date.
    void donePressed();

  private:
    // Year, month and day of `day` joined with hour, minute and second of
    // `time`; none when the calendar cannot form it.
    std::optional<fnd::Date> join(fnd::Date day, fnd::Date time) const;

    std::optional<fnd::Date> date_;
    DidSelectDate didSelectDate_;
    fnd::Calendar calendar_;
    ui::View* contentView_ = nullptr;
    ui::DatePicker* timePicker_ = nullptr;
    std::shared_ptr<ui::ViewController> monthCalendar_;
};

}  // namespace tq

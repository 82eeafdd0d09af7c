#pragma once
// Pickers of a date. Each keeps its date within its minimum and maximum.
// Setting the date by code sends nothing; a user's pick (pick()) lands on
// the minute interval, is kept in range, and sends value changed (the wheel
// picker tells its delegate instead).
//
// DatePicker: modes time, date, date and time. WheelDatePicker: a format
// template ("yyyyMMMd hh:mm" or "yyyyMMMd") picks its wheels. MonthYearPicker:
// month and year only.
#include <memory>
#include <optional>
#include <string>

#include "foundation/Date.h"
#include "ui/Control.h"

namespace ui {

enum class DatePickerMode { Time = 0, Date = 1, DateAndTime = 2 };

// What the three pickers share: the date, its bounds and the minute interval.
class DateWheel : public Control {
  public:
    using Control::Control;

    fnd::Date date() const { return date_; }
    // Kept within the minimum and maximum.
    void setDate(fnd::Date date, bool animated = false);
    const std::optional<fnd::Date>& minimumDate() const { return minimum_; }
    void setMinimumDate(std::optional<fnd::Date> date);
    const std::optional<fnd::Date>& maximumDate() const { return maximum_; }
    void setMaximumDate(std::optional<fnd::Date> date);
    int minuteInterval() const { return minuteInterval_; }
    // 1 to 30 and a divisor of 60, as the wheel allows; others are ignored.
    void setMinuteInterval(int minutes);

    // --- test hook: the user picks a date.
    void pick(fnd::Date date);

  protected:
    virtual void userChanged() { sendActions(ControlEventValueChanged); }

  private:
    fnd::Date clamped(fnd::Date date) const;

    fnd::Date date_ = fnd::Date::now();
    std::optional<fnd::Date> minimum_;
    std::optional<fnd::Date> maximum_;
    int minuteInterval_ = 1;
};

class DatePicker : public DateWheel {
  public:
    using DateWheel::DateWheel;
    DatePickerMode mode() const { return mode_; }
    void setMode(DatePickerMode mode) { mode_ = mode; }

  private:
    DatePickerMode mode_ = DatePickerMode::DateAndTime;
};

class WheelDatePicker;

class WheelDatePickerDelegate {
  public:
    virtual ~WheelDatePickerDelegate() = default;
    virtual void didChange(WheelDatePicker& picker, fnd::Date date) = 0;
};

class WheelDatePicker : public DateWheel {
  public:
    using DateWheel::DateWheel;
    const std::string& formatTemplate() const { return template_; }
    void setFormatTemplate(std::string format) { template_ = std::move(format); }
    void setDelegate(std::weak_ptr<WheelDatePickerDelegate> delegate) { delegate_ = std::move(delegate); }

  protected:
    void userChanged() override;

  private:
    std::string template_ = "yyyyMMMd";
    std::weak_ptr<WheelDatePickerDelegate> delegate_;
};

class MonthYearPicker : public DateWheel {
  public:
    using DateWheel::DateWheel;
};

}  // namespace ui

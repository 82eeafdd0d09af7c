/*
 * Holds the date within its bounds by passing it through clamped() whenever the date or a bound
 * changes. Only pick() goes on to userChanged(), the hook a subclass overrides to report
 * differently.
 */
#include "ui/controllers/DatePicker.h"

#include <cmath>

namespace ui {

fnd::Date DateWheel::clamped(fnd::Date date) const {
    if (minimum_ && date < *minimum_) return *minimum_;
    if (maximum_ && date > *maximum_) return *maximum_;
    return date;
}

void DateWheel::setDate(fnd::Date date, bool animated) {
    (void)animated;
    date_ = clamped(date);
}

void DateWheel::setMinimumDate(std::optional<fnd::Date> date) {
    minimum_ = date;
    date_ = clamped(date_);
}

void DateWheel::setMaximumDate(std::optional<fnd::Date> date) {
    maximum_ = date;
    date_ = clamped(date_);
}

void DateWheel::setMinuteInterval(int minutes) {
    // 15 is taken; 7 does not divide 60 and 60 is over 30, so both leave the old interval.
    if (minutes < 1 || minutes > 30 || 60 % minutes != 0) return;
    minuteInterval_ = minutes;
}

void DateWheel::pick(fnd::Date date) {
    // A wheel stops on whole minutes of the interval; seconds are dropped.
    const double step = 60.0 * minuteInterval_;
    // With an interval of 15 the step is 900 seconds, so 1000 becomes 900. The floor also goes to
    // the earlier stop before 1970: -100 becomes -900.
    const double seconds = std::floor(date.timeIntervalSince1970() / step) * step;
    // Clamped after rounding, so a minimum of 1000 turns that 900 back into 1000, off the
    // interval.
    date_ = clamped(fnd::Date::fromTimeIntervalSince1970(seconds));
    userChanged();
}

void WheelDatePicker::userChanged() {
    if (auto delegate = delegate_.lock()) delegate->didChange(*this, date());
}

}  // namespace ui

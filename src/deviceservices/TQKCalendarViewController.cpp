/*
 * Draws a month grid from 31 day labels that are made once and then moved, coloured or hidden for
 * the month shown. The shown year and month, the selected day and today's date are the shared
 * state; loading, setting a date and the arrows change it and then redraw everything. The full
 * date of the selection is kept apart from the shown month, so turning pages does not mark the
 * same day number elsewhere. A touch works out the day under it and updates the marks directly,
 * and its end reports the day to the delegate.
 */
#include "deviceservices/TQKCalendarViewController.h"

#include <array>

#include "device/EventStore.h"
#include "foundation/Bundle.h"
#include "foundation/NotificationCenter.h"
#include "graphics/Font.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Touch.h"
#include "ui/controllers/InterfaceRegistry.h"

namespace tq {
namespace {

constexpr double kDayFontSize = 14;
constexpr const char* kCurrentDateLabel = "APPOINTMENTS_UILABEL_CURRENTDATE";
// The top row of the interface: "<", the month label, ">".
constexpr double kTopRowY = 8;
constexpr double kTopRowHeight = 24;
constexpr double kButtonWidth = 26;
constexpr double kMonthLabelX = 30;
constexpr double kMonthLabelWidth = 143;
// The month label's left edge plus its width, 30 + 143, so the button starts where the label ends.
constexpr double kNextButtonX = 173;
// The weekday header between the top row and the grid, one short name per
// column (Sunday first), centred over the column's days.
constexpr double kWeekdayRowY = 46;
constexpr double kWeekdayRowHeight = 18;
constexpr double kWeekdayFontSize = 11;

gfx::Color grey255(double value) { return gfx::Color::rgba(value / 255.0, value / 255.0, value / 255.0, 1); }
gfx::Color clearColor() { return gfx::Color::rgba(0, 0, 0, 0); }

// Century years count only when divisible by 400: 2000 and 2024 are leap years, 1900 is not.
bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
    static constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // With 0 days the drawing hides all the day labels, which covers a month that could not be
    // read from a date.
    if (month < 1 || month > 12) return 0;
    return month == 2 && isLeapYear(year) ? 29 : days[static_cast<std::size_t>(month - 1)];
}

TQKCalendarViewController* calendarOwner(ui::Responder* owner) {
    return dynamic_cast<TQKCalendarViewController*>(owner);
}

std::shared_ptr<ui::View> buildCalendarInterface(ui::Responder* owner) {
    auto root = std::make_shared<ui::View>(
        fnd::Rect(0, 0, TQKCalendarViewController::kViewWidth, TQKCalendarViewController::kViewHeight));
    root->setBackgroundColor(gfx::Color::white(1));
    auto* calendar = calendarOwner(owner);
    // The buttons belong to the controller's own view, so a strong pointer in their handlers would
    // keep the two alive in a cycle.
    std::weak_ptr<ui::ViewController> weak;
    if (calendar) weak = calendar->shared_from_this();

    auto monthLabel = std::make_shared<ui::Label>(fnd::Rect(kMonthLabelX, kTopRowY, kMonthLabelWidth, kTopRowHeight));
    monthLabel->setTextAlignment(gfx::TextAlignment::Center);
    monthLabel->setFont(gfx::Font::boldSystem(16));
    root->addSubview(monthLabel);
    // A plain pointer: the root view owns the label, so it is good only as long as that view
    // exists.
    if (calendar) calendar->setMonthLabel(monthLabel.get());

    // Both arrows are built here and differ only in position, title and the member function they
    // call.
    auto button = [&](double x, const char* title, void (TQKCalendarViewController::*action)()) {
        auto made = std::make_shared<ui::Button>(ui::ButtonType::System,
                                                 fnd::Rect(x, kTopRowY, kButtonWidth, kTopRowHeight));
        made->setTitle(std::string(title));
        made->addHandler(ui::ControlEventTouchUpInside, [weak, action](ui::Control&) {
            if (auto controller = weak.lock())
                if (auto* screen = dynamic_cast<TQKCalendarViewController*>(controller.get())) (screen->*action)();
        });
        root->addSubview(made);
    };
    button(TQKCalendarViewController::kGridLeft, "<", &TQKCalendarViewController::prevMonth);
    button(kNextButtonX, ">", &TQKCalendarViewController::nextMonth);

    for (int weekday = 1; weekday <= 7; ++weekday) {
        // The middle of a day label in this column. The header is as wide as the column while a
        // day is narrower, so both are centred on this point instead of sharing a left edge.
        const double dayCentre = TQKCalendarViewController::kGridLeft +
                                 TQKCalendarViewController::kColumnWidth * (weekday - 1) +
                                 TQKCalendarViewController::kDaySize / 2;
        auto header = std::make_shared<ui::Label>(fnd::Rect(dayCentre - TQKCalendarViewController::kColumnWidth / 2,
                                                            kWeekdayRowY, TQKCalendarViewController::kColumnWidth,
                                                            kWeekdayRowHeight));
        // The first three letters, such as "Sun" or "Wed".
        header->setText(TQKCalendarViewController::weekdayToString(weekday).substr(0, 3));
        header->setTextAlignment(gfx::TextAlignment::Center);
        header->setFont(gfx::Font::system(kWeekdayFontSize));
        header->setTextColor(TQKCalendarViewController::otherDayColor());
        header->setUserInteractionEnabled(false);
        root->addSubview(header);
    }

    // The drawing places the days; until then they sit at the grid's origin.
    for (int day = 1; day <= 31; ++day) {
        auto label = std::make_shared<ui::Label>(fnd::Rect(TQKCalendarViewController::kGridLeft,
                                                           TQKCalendarViewController::kGridTop,
                                                           TQKCalendarViewController::kDaySize,
                                                           TQKCalendarViewController::kDaySize));
        // The tag is how a day's label is found again later, so no other view inside this one may
        // use the tags 1 to 31.
        label->setTag(day);
        label->setText(std::to_string(day));
        label->setTextAlignment(gfx::TextAlignment::Center);
        // The labels leave touches to the view behind them; the controller works out the day from
        // the point.
        label->setUserInteractionEnabled(false);
        root->addSubview(label);
    }
    return root;
}

}  // namespace

void TQKCalendarViewController::registerInterface(const std::shared_ptr<fnd::Bundle>& bundle) {
    auto& registry = ui::InterfaceRegistry::shared();
    const auto target = bundle ? bundle : fnd::Bundle::framework();
    // A builder already registered for this bundle stays in place, so repeated construction does
    // no harm.
    if (!registry.contains(target, kInterfaceName)) registry.add(target, kInterfaceName, buildCalendarInterface);
}

TQKCalendarViewController::TQKCalendarViewController(std::string nibName, std::shared_ptr<fnd::Bundle> bundle)
    : ui::ViewController(std::move(nibName), std::move(bundle)) {
    registerInterface();
}

TQKCalendarViewController::~TQKCalendarViewController() { removeAllObservers(); }

gfx::Color TQKCalendarViewController::todayColor() { return gfx::Color::rgba(140 / 255.0, 40 / 255.0, 20 / 255.0, 1); }
gfx::Color TQKCalendarViewController::pastDayColor() { return grey255(150); }
gfx::Color TQKCalendarViewController::otherDayColor() { return grey255(70); }
gfx::Color TQKCalendarViewController::selectedColor() { return grey255(200); }

// Days count from 1 for Sunday, the same numbering the drawing uses for the first weekday of a
// month.
std::string TQKCalendarViewController::weekdayToString(int weekday) {
    static constexpr std::array<const char*, 7> names{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                      "Thursday", "Friday", "Saturday"};
    return weekday >= 1 && weekday <= 7 ? names[static_cast<std::size_t>(weekday - 1)] : "ERROR";
}

std::string TQKCalendarViewController::monthToString(int month) {
    static constexpr std::array<const char*, 12> names{"January", "February", "March",     "April",
                                                       "May",     "June",     "July",      "August",
                                                       "September", "October", "November", "December"};
    return month >= 1 && month <= 12 ? names[static_cast<std::size_t>(month - 1)] : "ERROR";
}

ui::Label* TQKCalendarViewController::dayLabel(int day) const {
    // Checking that the view is loaded first means that looking up a label does not start loading
    // it. A missing day, passed as 0 by callers, gives null here, so callers test the label and
    // not the number.
    if (day < 1 || day > 31 || !isViewLoaded()) return nullptr;
    auto& root = const_cast<TQKCalendarViewController*>(this)->view();
    return dynamic_cast<ui::Label*>(root->viewWithTag(day));
}

// --- loading -------------------------------------------------------------------

void TQKCalendarViewController::readToday() {
    // Only year, month and day are read, which is all the comparisons with the shown month need.
    todayComp_ = fnd::Calendar::current().components(fnd::Calendar::Year | fnd::Calendar::Month | fnd::Calendar::Day,
                                                     fnd::Date::now());
}

void TQKCalendarViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    readToday();
    // Without a date set beforehand, the delegate is told of the present moment. The flag is true
    // for this first report and false for a day picked by touch.
    if (!pendingDate_)
        if (auto delegate = delegate_.lock()) delegate->calendarViewConroller(*this, fnd::Date::now(), true);
    // The screen starts on today's month with today selected; a date set earlier replaces this at
    // the end.
    selectedComp_ = todayComp_;
    year_ = todayComp_.year.value_or(0);
    month_ = todayComp_.month.value_or(0);
    selectedDay_ = todayComp_.day.value_or(0);
    updateCalendar();
    setPreferredContentSize(fnd::Size{kViewWidth, kViewHeight});
    // The kept token shows that the observer is already there, so loading the view again does not
    // add a second one.
    if (!timeChangeObserver_.isValid()) {
        std::weak_ptr<ui::ViewController> weak = shared_from_this();
        timeChangeObserver_ = fnd::NotificationCenter::defaultCenter().addObserver(
            dev::EventStore::kSignificantTimeChangeNotification, fnd::Value(), nullptr, [weak](const fnd::Notification&) {
                auto controller = weak.lock();
                auto* screen = dynamic_cast<TQKCalendarViewController*>(controller.get());
                if (!screen) return;
                // Today is read again before the redraw, because the colours and the today mark
                // depend on it. The selection and the shown month stay as they were.
                screen->readToday();
                screen->updateCalendar();
            });
    }
    if (pendingDate_) {
        // Applied last, so it wins over the selection of today above. The view is loaded by now,
        // so the date is drawn and not stored again.
        const fnd::Date given = *pendingDate_;
        pendingDate_.reset();
        setDate(given);
    }
}

void TQKCalendarViewController::removeAllObservers() {
    // Resetting the token makes a second call harmless and lets a later load add the observer
    // again.
    if (!timeChangeObserver_.isValid()) return;
    fnd::NotificationCenter::defaultCenter().removeObserver(timeChangeObserver_);
    timeChangeObserver_ = fnd::ObserverToken();
}

// --- date ----------------------------------------------------------------------

void TQKCalendarViewController::setDate(fnd::Date date) {
    // There are no labels to draw on yet, so the date waits for the view to load. A later call
    // before then replaces it.
    if (!isViewLoaded()) {
        pendingDate_ = date;
        return;
    }
    const auto parts =
        fnd::Calendar::current().components(fnd::Calendar::Year | fnd::Calendar::Month | fnd::Calendar::Day, date);
    year_ = parts.year.value_or(0);
    month_ = parts.month.value_or(0);
    selectedDay_ = parts.day.value_or(0);
    // The arrows change the shown year and month but not this copy, which is how the drawing knows
    // the selection's own month.
    selectedComp_ = parts;
    updateCalendar();
}

std::optional<fnd::Date> TQKCalendarViewController::date() const {
    // Month 0 means no date has been set. Otherwise the answer joins the selected day with the
    // month shown, so it changes with the arrows.
    if (month_ == 0) return std::nullopt;
    fnd::DateComponents parts;
    parts.year = year_;
    parts.month = month_;
    parts.day = selectedDay_;
    return fnd::Calendar::current().dateFromComponents(parts);
}

void TQKCalendarViewController::prevMonth() {
    // From January 2024 the month drops to 0, which becomes December 2023. The selected day is
    // left alone.
    if (--month_ < 1) {
        month_ = 12;
        --year_;
    }
    updateCalendar();
}

void TQKCalendarViewController::nextMonth() {
    // The opposite wrap: December 2023 becomes 13 and then January 2024.
    if (++month_ > 12) {
        month_ = 1;
        ++year_;
    }
    updateCalendar();
}

// --- drawing -------------------------------------------------------------------

bool TQKCalendarViewController::showingTodaysMonth() const {
    // A missing part of today's date never equals a number, so an unread today matches no month.
    return todayComp_.year == year_ && todayComp_.month == month_;
}

bool TQKCalendarViewController::selectionInShownMonth() const {
    return selectedComp_.year == year_ && selectedComp_.month == month_;
}

void TQKCalendarViewController::markToday() {
    if (!showingTodaysMonth()) return;
    if (auto* today = dayLabel(todayComp_.day.value_or(0))) {
        today->setTextColor(todayColor());
        today->setFont(gfx::Font::boldSystem(kDayFontSize));
    }
}

void TQKCalendarViewController::markSelection() {
    auto* selected = dayLabel(selectedDay_);
    if (!selected) return;
    // Today, when selected, is filled with its own colour, so its text has to turn white to stay
    // readable. Other days get a grey fill and keep their text colour.
    if (showingTodaysMonth() && selectedDay_ == todayComp_.day.value_or(0)) {
        selected->setBackgroundColor(todayColor());
        selected->setTextColor(gfx::Color::white(1));
        selected->setAccessibilityLabel(kCurrentDateLabel);
    } else {
        selected->setBackgroundColor(selectedColor());
    }
}

void TQKCalendarViewController::updateCalendar() {
    if (!isViewLoaded()) return;
    if (monthLabel_) monthLabel_->setText(monthToString(month_) + " " + std::to_string(year_));
    if (selectedDay_ >= 1 && selectedDay_ <= 31)
        if (auto* selected = dayLabel(selectedDay_)) selected->setBackgroundColor(gfx::Color::white(1));

    fnd::DateComponents first;
    first.year = year_;
    first.month = month_;
    first.day = 1;
    const auto calendar = fnd::Calendar::current();
    const auto firstDate = calendar.dateFromComponents(first);
    // The weekday of the 1st, from 1 for Sunday to 7 for Saturday. It shifts the whole grid here
    // and is used again to turn a touch into a day; 1 stands in when no date can be formed.
    startOfMonth_ = firstDate ? calendar.component(fnd::Calendar::Weekday, *firstDate) : 1;
    daysInCurrentMonth_ = daysInMonth(year_, month_);

    const int todayYear = todayComp_.year.value_or(0);
    const int todayMonth = todayComp_.month.value_or(0);
    const int todayDay = todayComp_.day.value_or(0);
    for (int day = 1; day <= 31; ++day) {
        auto* label = dayLabel(day);
        if (!label) continue;
        // The labels are reused for every month, so the marks left by the last drawing are cleared
        // first.
        label->setBackgroundColor(clearColor());
        label->setFont(gfx::Font::system(kDayFontSize));
        label->setAccessibilityLabel("");
        // Splits today's own month: if today is the 15th, the 16th onwards get the normal colour,
        // while the 15th and earlier fall to the next branch. Today itself is recoloured after the
        // loop.
        if (year_ == todayYear && month_ == todayMonth && day > todayDay)
            label->setTextColor(otherDayColor());
        else if (month_ <= todayMonth && year_ <= todayYear)
            label->setTextColor(pastDayColor());
        else
            label->setTextColor(otherDayColor());
        // In February 2023 the labels 29 to 31 are hidden; they come back when a longer month is
        // drawn.
        label->setHidden(day > daysInCurrentMonth_);
        // The day's cell counted from 0 at the top left. In a month starting on Wednesday (4), day
        // 1 gives 3, so column 3 of row 0, and day 5 gives 7, so column 0 of row 1.
        const int k = day - 1 + startOfMonth_ - 1;
        label->setFrame(fnd::Rect(kGridLeft + kColumnWidth * (k % 7), kGridTop + kRowHeight * (k / 7), kDaySize,
                                  kDaySize));
    }
    // The marks come after the loop, which would overwrite them. Today comes before the selection,
    // so that a selected today ends with white text.
    markToday();
    // The month test keeps a selection of 10 March from also marking 10 April.
    if (selectedDay_ >= 1 && selectedDay_ <= 31 && selectionInShownMonth()) markSelection();
}

// --- touches -------------------------------------------------------------------

void TQKCalendarViewController::handleCalendarTouchAtPoint(fnd::Point point) {
    // Points outside the view keep column and row at 0. The day formula below then gives 1 minus
    // the first weekday, which is 0 or less and so no day.
    const fnd::Size size = view()->bounds().size;
    int column = 0;
    int row = 0;
    if (point.x > 0 && point.x < size.width && point.y > 0 && point.y < size.height) {
        // Both truncate toward zero, so a touch just above the grid is row 0.
        column = static_cast<int>(point.x - kGridLeft) / static_cast<int>(kColumnWidth) + 1;
        row = static_cast<int>(point.y - kGridTop) / static_cast<int>(kRowHeight);
    }
    // The old highlight has to go before the selected day changes, as that number is the only way
    // to find its label.
    if (selectedDayInMonth())
        if (auto* previous = dayLabel(selectedDay_)) previous->setBackgroundColor(clearColor());
    // Reverses the placement of the labels, with columns counted from 1 and rows from 0. In a
    // month starting on Wednesday (4), column 1 of row 1 gives 1 + 7 - 4 + 1 = 5.
    selectedDay_ = column + 7 * row - startOfMonth_ + 1;
    if (selectedDayInMonth()) {
        // If today was selected until now, its text is white and needs its own colour back. This
        // comes before marking, which turns it white again when today is the day touched.
        if (showingTodaysMonth())
            if (auto* today = dayLabel(todayComp_.day.value_or(0))) today->setTextColor(todayColor());
        markSelection();
        // Records the full date, so a redraw after paging away and back marks this day again.
        selectedComp_.year = year_;
        selectedComp_.month = month_;
        selectedComp_.day = selectedDay_;
    } else if (auto* today = dayLabel(todayComp_.day.value_or(0))) {
        today->setTextColor(todayColor());
    }
}

void TQKCalendarViewController::stoppedCalendarTouchAtPoint(fnd::Point point) {
    (void)point;
    // The end point is ignored: the day found by the last begin or move counts. A touch that left
    // the days reports nothing.
    if (!selectedDayInMonth()) return;
    const auto picked = date();
    if (!picked) return;
    if (auto delegate = delegate_.lock()) delegate->calendarViewConroller(*this, *picked, false);
}

fnd::Point TQKCalendarViewController::touchPoint(const std::vector<ui::Touch*>& touches) const {
    // This point fails the bounds test in the touch handling, so having no touch is treated as a
    // touch outside the view.
    if (touches.empty() || !isViewLoaded()) return fnd::Point{-1, -1};
    // Only the first touch counts; further fingers are ignored.
    return touches.front()->location(const_cast<TQKCalendarViewController*>(this)->view().get());
}

void TQKCalendarViewController::touchesBegan(const std::vector<ui::Touch*>& touches, const ui::Event&) {
    handleCalendarTouchAtPoint(touchPoint(touches));
}

void TQKCalendarViewController::touchesMoved(const std::vector<ui::Touch*>& touches, const ui::Event&) {
    // Handled like a new touch, so the highlight follows the finger from day to day and the
    // delegate hears nothing until the end.
    handleCalendarTouchAtPoint(touchPoint(touches));
}

void TQKCalendarViewController::touchesEnded(const std::vector<ui::Touch*>& touches, const ui::Event&) {
    stoppedCalendarTouchAtPoint(touchPoint(touches));
}

void TQKCalendarViewController::touchesCancelled(const std::vector<ui::Touch*>& touches, const ui::Event&) {
    // A cancelled touch ends like a normal one: the highlighted day stays selected and is
    // reported.
    stoppedCalendarTouchAtPoint(touchPoint(touches));
}

}  // namespace tq

#pragma once
// A month calendar drawn as a grid of day labels: the user picks a day by
// touch (began and moved select, ended or cancelled report) and moves
// between months with two buttons; the picked date goes to the delegate.
//
// The interface "TQKCalendarViewController" (framework bundle) is built in
// code: a 203 x 214 point view with the month label, the two buttons and 31
// day labels tagged 1 to 31. The grid's own arithmetic places the days:
// day d sits at x = 4 + 29 * column, y = 68 + 25 * row, 21 x 21 points,
// Sunday first. Today's colours, the selection and the midnight redraw
// (the significant time change notification) follow the clock and the
// current calendar. Call on the main thread.
#include <memory>
#include <optional>
#include <string>

#include "foundation/Calendar.h"
#include "foundation/Date.h"
#include "foundation/Geometry.h"
#include "foundation/ObserverToken.h"
#include "ui/controllers/ViewController.h"

namespace gfx {
class Color;
}
namespace ui {
class Label;
}

namespace tq {

class TQKCalendarViewController;

class TQKCalendarViewControllerDelegate {
  public:
    virtual ~TQKCalendarViewControllerDelegate() = default;
    // initialLoad is YES only for the report of today when the screen loads
    // without a date.
    virtual void calendarViewConroller(TQKCalendarViewController& calendar, fnd::Date date, bool initialLoad) = 0;
};

class TQKCalendarViewController : public ui::ViewController {
  public:
    static constexpr const char* kInterfaceName = "TQKCalendarViewController";
    // The builder's numbers: the view, the month label between the two
    // buttons on the top row, and the day grid the drawing fills in.
    static constexpr double kViewWidth = 203;
    static constexpr double kViewHeight = 214;
    static constexpr double kGridLeft = 4;
    static constexpr double kGridTop = 68;
    static constexpr double kColumnWidth = 29;
    static constexpr double kRowHeight = 25;
    static constexpr double kDaySize = 21;

    // Registers the interface in a bundle (none: the framework bundle), once;
    // again after the registry was reset.
    static void registerInterface(const std::shared_ptr<fnd::Bundle>& bundle = nullptr);

    // The designated initializer: the interface by name from a bundle (none:
    // the framework bundle's own).
    explicit TQKCalendarViewController(std::string nibName = kInterfaceName,
                                       std::shared_ptr<fnd::Bundle> bundle = nullptr);
    ~TQKCalendarViewController() override;

    std::shared_ptr<TQKCalendarViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<TQKCalendarViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    // --- outlets (connected by the interface's builder)
    ui::Label* monthLabel() const { return monthLabel_; }
    void setMonthLabel(ui::Label* label) { monthLabel_ = label; }
    // The label of day 1-31; none outside that range or before loading.
    ui::Label* dayLabel(int day) const;

    // Shows the date's month with the date selected. Before the view has
    // loaded the date is kept and shown at loading.
    void setDate(fnd::Date date);
    // The displayed year and month with the selected day, in the current
    // calendar; none before the view has loaded.
    std::optional<fnd::Date> date() const;

    void prevMonth();
    void nextMonth();
    void updateCalendar();

    // Touch selection, with points in the screen's view.
    void handleCalendarTouchAtPoint(fnd::Point point);
    void stoppedCalendarTouchAtPoint(fnd::Point point);

    // 1 "Sunday" ... 7 "Saturday"; 1 "January" ... 12 "December"; else "ERROR".
    static std::string weekdayToString(int weekday);
    static std::string monthToString(int month);

    void removeAllObservers();

    // --- state, for the host and tests
    const fnd::DateComponents& todayComp() const { return todayComp_; }
    const fnd::DateComponents& selectedComp() const { return selectedComp_; }
    int month() const { return month_; }
    int year() const { return year_; }
    int selectedDay() const { return selectedDay_; }
    int startOfMonth() const { return startOfMonth_; }
    int daysInCurrentMonth() const { return daysInCurrentMonth_; }

    // --- colours (opaque, out of 255)
    static gfx::Color todayColor();      // 140, 40, 20
    static gfx::Color pastDayColor();    // 150, 150, 150
    static gfx::Color otherDayColor();   // 70, 70, 70
    static gfx::Color selectedColor();   // 200, 200, 200

    void viewDidLoad() override;
    bool shouldAutorotateTo(ui::InterfaceOrientation) const override { return true; }
    void touchesBegan(const std::vector<ui::Touch*>& touches, const ui::Event& event) override;
    void touchesMoved(const std::vector<ui::Touch*>& touches, const ui::Event& event) override;
    void touchesEnded(const std::vector<ui::Touch*>& touches, const ui::Event& event) override;
    void touchesCancelled(const std::vector<ui::Touch*>& touches, const ui::Event& event) override;

  private:
    void readToday();
    bool selectedDayInMonth() const { return selectedDay_ >= 1 && selectedDay_ <= daysInCurrentMonth_; }
    bool showingTodaysMonth() const;
    bool selectionInShownMonth() const;
    // Today's label in the today colour (and bold), when its month shows.
    void markToday();
    // The selected day's label: today's colours, else the selection grey.
    void markSelection();
    fnd::Point touchPoint(const std::vector<ui::Touch*>& touches) const;

    std::weak_ptr<TQKCalendarViewControllerDelegate> delegate_;
    ui::Label* monthLabel_ = nullptr;
    fnd::DateComponents todayComp_;
    fnd::DateComponents selectedComp_;
    std::optional<fnd::Date> pendingDate_;
    fnd::ObserverToken timeChangeObserver_;
    int month_ = 0;
    int year_ = 0;
    int selectedDay_ = 0;
    int startOfMonth_ = 1;
    int daysInCurrentMonth_ = 0;
};

}  // namespace tq

#pragma once
// What forms need of neighbours that sit above them or are still being
// built: one small interface per neighbour, filled by TQKit::install()
// (the grid header by the grid's own registration, the rest by
// tqkit/FormsDeviceServices.h), recorded by tests. With nothing
// installed each falls back as its comment says.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Date.h"

namespace ui {
class View;
class ViewController;
}  // namespace ui

namespace tq {

class TQMItem;

// The device calendar writer. Without one the calendar answers NO.
class FormsCalendarWriter {
  public:
    virtual ~FormsCalendarWriter() = default;
    // Adds or updates the activity's event and, on success, writes its
    // identifier into the item's "appleEventId" when empty. The completion
    // runs on the main thread.
    virtual void addOrUpdateActivityInCalendar(const std::shared_ptr<TQMItem>& item,
                                               std::function<void(bool success)> completion) = 0;
};

// Telephone calls. Without one nothing is dialled.
class FormsCalls {
  public:
    virtual ~FormsCalls() = default;
    virtual void directCallWithNumber(const std::string& number) = 0;
};

// The data grid's section cell, which forms never link: hides or shows its
// column header row. Answers whether the view was such a cell.
class FormsGridHeader {
  public:
    virtual ~FormsGridHeader() = default;
    virtual bool setHideHeader(ui::View& cell, bool hide) = 0;
};

// The month calendar that the date screen embeds. Without one the date
// screen shows no calendar; its time picker still works.
class FormsMonthCalendar {
  public:
    virtual ~FormsMonthCalendar() = default;
    // Makes the calendar from the interface `nibName`, looked up in the main
    // bundle only. `didSelectDay` hears the start of each day the user picks
    // and the initial-load flag. None when the main bundle lacks it.
    virtual std::shared_ptr<ui::ViewController> makeCalendar(
        const std::string& nibName, std::function<void(fnd::Date day, bool initialLoad)> didSelectDay) = 0;
    // Shows the date's month with its day selected.
    virtual void setDate(ui::ViewController& calendar, fnd::Date date) = 0;
};

class FormSeams {
  public:
    static std::shared_ptr<FormsCalendarWriter> calendarWriter();
    static void setCalendarWriter(std::shared_ptr<FormsCalendarWriter> writer);
    static std::shared_ptr<FormsCalls> calls();
    static void setCalls(std::shared_ptr<FormsCalls> calls);
    static std::shared_ptr<FormsGridHeader> gridHeader();
    static void setGridHeader(std::shared_ptr<FormsGridHeader> gridHeader);
    static std::shared_ptr<FormsMonthCalendar> monthCalendar();
    static void setMonthCalendar(std::shared_ptr<FormsMonthCalendar> calendar);

    // Asks the calendar writer, or answers NO on the main queue without one.
    static void addOrUpdateActivityInCalendar(const std::shared_ptr<TQMItem>& item,
                                              std::function<void(bool success)> completion);

    static void resetForTesting();
};

}  // namespace tq

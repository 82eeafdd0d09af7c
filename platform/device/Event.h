#pragma once
// A calendar event as the library edits it. An event is a plain record until
// the store saves it: saving assigns its identifiers (once) and keeps a copy,
// so later edits reach the store only through another save. Every fetch
// answers fresh copies.
#include <memory>
#include <string>
#include <vector>

#include "device/Alarm.h"
#include "device/EventCalendar.h"
#include "foundation/Date.h"
#include "foundation/Object.h"

namespace dev {

class Event : public fnd::Object {
  public:
    static std::shared_ptr<Event> make() { return std::make_shared<Event>(); }

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    fnd::Date startDate() const { return startDate_; }
    void setStartDate(fnd::Date date) { startDate_ = date; }
    fnd::Date endDate() const { return endDate_; }
    void setEndDate(fnd::Date date) { endDate_ = date; }
    bool allDay() const { return allDay_; }
    void setAllDay(bool allDay) { allDay_ = allDay; }
    const std::string& location() const { return location_; }
    void setLocation(std::string location) { location_ = std::move(location); }
    const std::shared_ptr<EventCalendar>& calendar() const { return calendar_; }
    void setCalendar(std::shared_ptr<EventCalendar> calendar) { calendar_ = std::move(calendar); }

    const std::vector<Alarm>& alarms() const { return alarms_; }
    void addAlarm(Alarm alarm) { alarms_.push_back(alarm); }
    void clearAlarms() { alarms_.clear(); }

    // Empty until the event is first saved.
    const std::string& eventIdentifier() const { return eventIdentifier_; }
    const std::string& calendarItemIdentifier() const { return calendarItemIdentifier_; }

    std::string className() const override { return "Event"; }

  private:
    friend class EventStore;
    std::string title_;
    fnd::Date startDate_, endDate_;
    bool allDay_ = false;
    std::string location_;
    std::shared_ptr<EventCalendar> calendar_;
    std::vector<Alarm> alarms_;
    std::string eventIdentifier_, calendarItemIdentifier_;
};

}  // namespace dev

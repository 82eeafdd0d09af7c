#pragma once
// Lists the device's calendars by source type and lets the user choose the
// one appointments are written to (the user default "defaultCalendar").
//
// Sections are "Exchange", "CalDAV" and "Local", in that order. Local and
// birthday calendars are left out, so "Local" is always empty; subscribed
// calendars are grouped but belong to no section. Without calendar access
// nothing is listed. With no chosen calendar yet, the calendar writer's own
// rule chooses and stores one.
//
// The interface "TQCDefaultCalendarViewController" (framework bundle) is
// built in code: a view holding one table that fills it. Call on the main
// thread.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/IndexPath.h"
#include "ui/TableView.h"
#include "ui/controllers/ViewController.h"

namespace dev {
class EventCalendar;
class EventStore;
}  // namespace dev

namespace tq {

class TQCDefaultCalendarViewController : public ui::ViewController {
  public:
    static constexpr const char* kInterfaceName = "TQCDefaultCalendarViewController";
    static constexpr const char* kCellIdentifier = "Cell";
    // The builder's view; the table fills it and follows its size.
    static constexpr double kViewWidth = 320;
    static constexpr double kViewHeight = 480;

    static void registerInterface();

    explicit TQCDefaultCalendarViewController(std::string nibName = kInterfaceName,
                                              std::shared_ptr<fnd::Bundle> bundle = nullptr);
    ~TQCDefaultCalendarViewController() override;

    // --- outlet (connected by the interface's builder)
    std::shared_ptr<ui::TableView> tableView() const { return tableView_.lock(); }
    void setTableView(std::weak_ptr<ui::TableView> table) { tableView_ = std::move(table); }

    const std::map<std::string, std::vector<std::shared_ptr<dev::EventCalendar>>>& calsByType() const {
        return calsByType_;
    }
    const std::vector<std::string>& calKeys() const { return calKeys_; }
    const std::string& defaultCalendarID() const { return defaultCalendarID_; }

    void viewDidLoad() override;
    // Asks for calendar access; with it, groups the calendars, reads (or
    // chooses) the default calendar and reloads the table on the main queue.
    void displayCalendarInfo();
    // 0 "Local", 1 "CalDAV", 2 "Exchange", 3 "Subscription", 4 "Birthday",
    // any other "Other".
    static std::string stringValueForCalType(int type);

    // --- table: one section per key
    int numberOfSectionsInTableView() const { return static_cast<int>(calKeys_.size()); }
    int numberOfRowsInSection(int section) const;
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, const fnd::IndexPath& path);
    std::optional<fnd::IndexPath> willSelectRowAtIndexPath(const fnd::IndexPath& path) const { return path; }
    std::string titleForHeaderInSection(int section) const;
    void didSelectRowAtIndexPath(ui::TableView& table, const fnd::IndexPath& path);

  private:
    class TableSource;
    class TableDelegate;

    const std::vector<std::shared_ptr<dev::EventCalendar>>* calendarsOfSection(int section) const;
    void showCalendars(dev::EventStore& store);

    std::weak_ptr<ui::TableView> tableView_;
    std::map<std::string, std::vector<std::shared_ptr<dev::EventCalendar>>> calsByType_;
    std::vector<std::string> calKeys_;
    std::string defaultCalendarID_;
    std::shared_ptr<dev::EventStore> eventStore_;
    std::shared_ptr<TableSource> tableSource_;
    std::shared_ptr<TableDelegate> tableDelegate_;
};

}  // namespace tq

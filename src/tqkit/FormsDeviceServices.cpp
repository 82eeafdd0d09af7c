/*
 * Connects three form interfaces to the device side: calendar writes and phone calls go straight
 * to shared managers, while the month calendar is built here as a view controller. A picked day
 * travels from the calendar through its delegate method to the callback given at creation, and a
 * date set by the form goes the other way through setDate. Installing fills the three slots with
 * new adapters, and uninstalling empties them.
 */
#include "tqkit/FormsDeviceServices.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "deviceservices/TQCCallManager.h"
#include "deviceservices/TQKCalendarViewController.h"
#include "deviceservices/TQMCalendarManager.h"
#include "forms/FormSeams.h"
#include "foundation/Bundle.h"
#include "ui/controllers/InterfaceRegistry.h"

namespace tq {

namespace {

class DeviceCalendarWriterForForms : public FormsCalendarWriter {
  public:
    void addOrUpdateActivityInCalendar(const std::shared_ptr<TQMItem>& item,
                                       std::function<void(bool success)> completion) override {
        TQMCalendarManager::sharedInstance().addOrUpdateActivityInCalendar(item, std::move(completion));
    }
};

class DeviceCallsForForms : public FormsCalls {
  public:
    void directCallWithNumber(const std::string& number) override {
        TQCCallManager::sharedInstance().directCallWithNumber(number);
    }
};

// The month calendar as its own delegate, passing each picked day on.
class MonthCalendarForForms : public TQKCalendarViewController, public TQKCalendarViewControllerDelegate {
  public:
    using DidSelectDay = std::function<void(fnd::Date, bool)>;
    MonthCalendarForForms(const std::string& nibName, DidSelectDay didSelectDay)
        : TQKCalendarViewController(nibName, fnd::Bundle::main()), didSelectDay_(std::move(didSelectDay)) {}
    // Passes the initial-load flag on unchanged, so the form can tell the calendar's first report
    // from a later pick.
    void calendarViewConroller(TQKCalendarViewController&, fnd::Date date, bool initialLoad) override {
        if (didSelectDay_) didSelectDay_(date, initialLoad);
    }

  private:
    DidSelectDay didSelectDay_;
};

class DeviceMonthCalendarForForms : public FormsMonthCalendar {
  public:
    std::shared_ptr<ui::ViewController> makeCalendar(const std::string& nibName,
                                                     std::function<void(fnd::Date, bool)> didSelectDay) override {
        // The date screen looks in the main bundle only; this library's
        // calendar interface is registered there for it.
        const auto main = fnd::Bundle::main();
        // Must come before the lookup below, which would otherwise miss this interface on first
        // use. Other names get no registration and succeed only if the main bundle already has
        // them.
        if (nibName == TQKCalendarViewController::kInterfaceName)
            TQKCalendarViewController::registerInterface(main);
        // A null result means no calendar was made, and the day callback is then dropped uncalled.
        if (!ui::InterfaceRegistry::shared().contains(main, nibName)) return nullptr;
        auto calendar = std::make_shared<MonthCalendarForForms>(nibName, std::move(didSelectDay));
        // Done after construction because the delegate is passed as a shared pointer, which exists
        // only once make_shared has returned.
        calendar->setDelegate(std::static_pointer_cast<TQKCalendarViewControllerDelegate>(calendar));
        return calendar;
    }
    void setDate(ui::ViewController& calendar, fnd::Date date) override {
        // The form holds only the base type; a controller that is not a month calendar is left
        // unchanged.
        if (auto* month = dynamic_cast<TQKCalendarViewController*>(&calendar)) month->setDate(date);
    }
};

}  // namespace

void FormsDeviceServices::install() {
    FormSeams::setMonthCalendar(std::make_shared<DeviceMonthCalendarForForms>());
    FormSeams::setCalendarWriter(std::make_shared<DeviceCalendarWriterForForms>());
    FormSeams::setCalls(std::make_shared<DeviceCallsForForms>());
}

void FormsDeviceServices::uninstall() {
    FormSeams::setMonthCalendar(nullptr);
    FormSeams::setCalendarWriter(nullptr);
    FormSeams::setCalls(nullptr);
}

}  // namespace tq

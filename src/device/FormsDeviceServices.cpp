/*
 * Connects the forms' calendar and call seams to the device's shared managers. The adapters hold
 * no state and look their manager up on each call, so installing them does not itself ask for a
 * manager. Installing puts a new pair into the seams, and uninstalling sets both seams to null.
 */
#include "device/FormsDeviceServices.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "device/TQCCallManager.h"
#include "device/TQMCalendarManager.h"
#include "forms/FormSeams.h"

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

}  // namespace

void FormsDeviceServices::install() {
    FormSeams::setCalendarWriter(std::make_shared<DeviceCalendarWriterForForms>());
    FormSeams::setCalls(std::make_shared<DeviceCallsForForms>());
}

void FormsDeviceServices::uninstall() {
    FormSeams::setCalendarWriter(nullptr);
    FormSeams::setCalls(nullptr);
}

}  // namespace tq

/*
 * Makes a new device calendar chooser on each call, handed back as a plain view controller.
 */
#include "tqkit/DeviceDefaultCalendarScreens.h"

#include "deviceservices/TQCDefaultCalendarViewController.h"

namespace tq {

std::shared_ptr<ui::ViewController> DeviceDefaultCalendarScreens::makeDefaultCalendarViewController() {
    return std::make_shared<TQCDefaultCalendarViewController>();
}

}  // namespace tq

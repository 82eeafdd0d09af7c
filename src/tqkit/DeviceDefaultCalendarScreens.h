#pragma once
// Fills the login screens' default-calendar seam with the device services'
// calendar chooser (TQCDefaultCalendarViewController), the second screen of
// the information menu's "Selected Calendar" entry. TQKit::install()
// installs it.
#include <memory>

#include "login/TQKDefaultCalendarScreens.h"

namespace tq {

class DeviceDefaultCalendarScreens : public TQKDefaultCalendarScreens {
  public:
    std::shared_ptr<ui::ViewController> makeDefaultCalendarViewController() override;
};

}  // namespace tq

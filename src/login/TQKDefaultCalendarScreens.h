#pragma once
// Seam to the device services, which own the default-calendar screen shown
// beside the information menu's "Selected Calendar" entry. TQKit::install()
// fills it with their calendar chooser (tqkit/DeviceDefaultCalendarScreens.h).
// With nothing installed the entry has no second screen.
#include <memory>

#include "ui/controllers/ViewController.h"

namespace tq {

class TQKDefaultCalendarScreens {
  public:
    virtual ~TQKDefaultCalendarScreens() = default;
    virtual std::shared_ptr<ui::ViewController> makeDefaultCalendarViewController() = 0;

    static std::shared_ptr<TQKDefaultCalendarScreens> shared();
    static void setShared(std::shared_ptr<TQKDefaultCalendarScreens> screens);
};

}  // namespace tq

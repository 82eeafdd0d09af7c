#pragma once
// The login flow's screens for the application delegate's login-screen seam:
// the real login form, and the shell's plain screens for the steps whose own
// screens are still to come (progress, community and login-as pickers).
#include <memory>

#include "shell/StandInLoginScreens.h"

namespace tq {

class TQKLoginScreens : public StandInLoginScreens {
  public:
    std::shared_ptr<LoginScreens::Login> makeLogin() override;

    // Puts these screens into the application delegate's seam and the
    // information popover into the navigation shell's; a host calls
    // it once at start-up.
    static void install();
};

}  // namespace tq

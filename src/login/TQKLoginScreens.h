#pragma once
// The login flow's screens for the application delegate's login-screen seam:
// the login form, the first-sync progress screen with its slideshow, and the
// community and login-as pickers.
#include <memory>

#include "shell/LoginScreens.h"

namespace tq {

class TQKLoginScreens : public LoginScreens {
  public:
    std::shared_ptr<LoginScreens::Login> makeLogin() override;
    std::shared_ptr<LoginScreens::Progress> makeProgress() override;
    std::shared_ptr<LoginScreens::CommunityPicker> makeCommunityPicker() override;
    std::shared_ptr<LoginScreens::LoginAsPicker> makeLoginAsPicker() override;

    // Puts these screens into the application delegate's seam. TQKit::install()
    // (tqkit/TQKit.h) calls it, and gives the navigation shell the
    // information popover of this library (TQKInfoPopoverProvider).
    static void install();
};

}  // namespace tq

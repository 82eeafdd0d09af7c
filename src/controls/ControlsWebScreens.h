#pragma once
// The login screens' Office 365 page opens in a web screen they cannot reach
// (this subsystem sits above them); this is the real one: the simple web
// screen with the page's address, loaded when it appears as a child.
// ControlsPickerScreens::install() installs it with the other screens.
#include <memory>

#include "login/TQKWebScreens.h"

namespace tq {

class ControlsWebScreens : public TQKWebScreens {
  public:
    std::shared_ptr<ui::ViewController> makeWebScreen(const fnd::Url& url) override;

    // Installs these screens as the shared TQKWebScreens.
    static void install();
};

}  // namespace tq

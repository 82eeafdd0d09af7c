#pragma once
// The login screens' Office 365 page opens in a web screen they cannot reach
// (the controls are a neighbour they do not link); this is the real one: the
// controls' simple web screen with the page's address, loaded when it
// appears as a child. TQKit::install() installs it.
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

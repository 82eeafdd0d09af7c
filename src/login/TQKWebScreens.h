#pragma once
// Seam to the simple web screen of the capture controls, which this
// subsystem does not link: the Office 365 page is shown in it. TQKit::install()
// fills it (tqkit/ControlsWebScreens.h); until then there is no web screen,
// and the Office 365 screen only stops its indicator.
#include <memory>

#include "foundation/Url.h"
#include "ui/controllers/ViewController.h"

namespace tq {

class TQKWebScreens {
  public:
    virtual ~TQKWebScreens() = default;
    // A screen that loads the address when it appears.
    virtual std::shared_ptr<ui::ViewController> makeWebScreen(const fnd::Url& url) = 0;

    // The installed maker, else none.
    static std::shared_ptr<TQKWebScreens> shared();
    static void setShared(std::shared_ptr<TQKWebScreens> screens);
};

}  // namespace tq

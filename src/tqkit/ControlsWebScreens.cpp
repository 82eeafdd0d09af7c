/*
 * Builds a fresh simple web screen per call, with its address set before it is handed back, and
 * registers this maker as the shared one.
 */
#include "tqkit/ControlsWebScreens.h"

#include "controls/TQKSimpleWebViewController.h"

namespace tq {

std::shared_ptr<ui::ViewController> ControlsWebScreens::makeWebScreen(const fnd::Url& url) {
    auto screen = std::make_shared<TQKSimpleWebViewController>();
    screen->setUrl(url);
    return screen;
}

void ControlsWebScreens::install() { TQKWebScreens::setShared(std::make_shared<ControlsWebScreens>()); }

}  // namespace tq

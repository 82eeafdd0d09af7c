/*
 * Answers from the main screen's bounds and the shared application; the screen parameters are
 * unnamed because their values are not used.
 */
#include "uikit/ScreenTQKExtensions.h"

#include <algorithm>

namespace tq {

double ScreenTQKExtensions::screenWidth(const ui::Screen&) {
    return ui::Screen::main().bounds().size.width;
}

double ScreenTQKExtensions::screenHeight(const ui::Screen&) {
    return ui::Screen::main().bounds().size.height;
}

ui::InterfaceOrientation ScreenTQKExtensions::screenOrientation(const ui::Screen&) {
    return ui::Application::shared().statusBarOrientation();
}

double ScreenTQKExtensions::screenWidthForOrientation(const ui::Screen&, ui::InterfaceOrientation orientation) {
    const fnd::Size size = ui::Screen::main().bounds().size;
    // Any value but the two portrait ones takes the longer side. Bounds of 1024 x 768 and of 768 x
    // 1024 both give 768 for portrait.
    const bool portrait = orientation == ui::InterfaceOrientation::Portrait ||
                          orientation == ui::InterfaceOrientation::PortraitUpsideDown;
    return portrait ? std::min(size.width, size.height) : std::max(size.width, size.height);
}

}  // namespace tq

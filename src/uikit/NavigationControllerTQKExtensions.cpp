/*
 * Colours a bar and sets the matching status-bar style in one step. The light and dark calls
 * differ only in the title colour and style they hand to colourBar, which does the work for both.
 */
#include "uikit/NavigationControllerTQKExtensions.h"

#include "ui/controllers/NavigationBar.h"
#include "uikit/NavigationBarTQKExtensions.h"

namespace tq {

void NavigationControllerTQKExtensions::setPreferredStatusBarStyle(ui::StatusBarStyle style) {
    ui::NavigationController::setPreferredStatusBarStyleForAll(style);
}

ui::StatusBarStyle NavigationControllerTQKExtensions::preferredStatusBarStyle() {
    // The stored style is optional, and value_or covers the time before anything has set it.
    return ui::NavigationController::preferredStatusBarStyleForAll().value_or(ui::StatusBarStyle::Default);
}

void NavigationControllerTQKExtensions::setLightContentStyleColor(ui::NavigationController& controller,
                                                                  const gfx::Color& color, bool translucent) {
    // The argument of white is a grey level: 1 is white here, and 0 is black in the dark variant.
    colourBar(controller, color, gfx::Color::white(1), ui::StatusBarStyle::LightContent, translucent);
}

void NavigationControllerTQKExtensions::setDarkContentStyleColor(ui::NavigationController& controller,
                                                                 const gfx::Color& color, bool translucent) {
    colourBar(controller, color, gfx::Color::white(0), ui::StatusBarStyle::Default, translucent);
}

void NavigationControllerTQKExtensions::colourBar(ui::NavigationController& controller, const gfx::Color& color,
                                                  const gfx::Color& titleColor, ui::StatusBarStyle style,
                                                  bool translucent) {
    auto& bar = controller.navigationBar();
    bar.setBarTintColor(color);
    // This also sets the bar's tint, so titleColor reaches more than the title, while color goes
    // to the bar tint alone.
    NavigationBarTQKExtensions::setTitleColor(bar, titleColor);
    setPreferredStatusBarStyle(style);
    bar.setTranslucent(translucent);
}

}  // namespace tq

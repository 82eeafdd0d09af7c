#include "uikit/NavigationControllerTQKExtensions.h"

#include "ui/controllers/NavigationBar.h"
#include "uikit/NavigationBarTQKExtensions.h"

namespace tq {

void NavigationControllerTQKExtensions::setPreferredStatusBarStyle(ui::StatusBarStyle style) {
    ui::NavigationController::setPreferredStatusBarStyleForAll(style);
}

ui::StatusBarStyle NavigationControllerTQKExtensions::preferredStatusBarStyle() {
    return ui::NavigationController::preferredStatusBarStyleForAll().value_or(ui::StatusBarStyle::Default);
}

void NavigationControllerTQKExtensions::setLightContentStyleColor(ui::NavigationController& controller,
                                                                  const gfx::Color& color, bool translucent) {
    auto& bar = controller.navigationBar();
    bar.setBarTintColor(color);
    NavigationBarTQKExtensions::setTitleColor(bar, gfx::Color::white(1));
    setPreferredStatusBarStyle(ui::StatusBarStyle::LightContent);
    bar.setTranslucent(translucent);
}

void NavigationControllerTQKExtensions::setDarkContentStyleColor(ui::NavigationController& controller,
                                                                 const gfx::Color& color, bool translucent) {
    auto& bar = controller.navigationBar();
    bar.setBarTintColor(color);
    NavigationBarTQKExtensions::setTitleColor(bar, gfx::Color::white(0));
    setPreferredStatusBarStyle(ui::StatusBarStyle::Default);
    bar.setTranslucent(translucent);
}

}  // namespace tq

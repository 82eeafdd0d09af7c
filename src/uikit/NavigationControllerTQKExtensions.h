#pragma once
// Colours a navigation controller's bar in one call, with the status-bar
// style that suits it. The style is one for the whole process: every
// navigation controller answers the last one set.
#include "graphics/Color.h"
#include "ui/Application.h"
#include "ui/controllers/NavigationController.h"

namespace tq {

class NavigationControllerTQKExtensions {
public:
    static void setPreferredStatusBarStyle(ui::StatusBarStyle style);
    // The process-wide style (the default style until one is set).
    static ui::StatusBarStyle preferredStatusBarStyle();
    // Bar tint, a white title, light-content status bar.
    static void setLightContentStyleColor(ui::NavigationController& controller, const gfx::Color& color,
                                          bool translucent = false);
    // Bar tint, a black title, default status bar.
    static void setDarkContentStyleColor(ui::NavigationController& controller, const gfx::Color& color,
                                         bool translucent = false);

private:
    static void colourBar(ui::NavigationController& controller, const gfx::Color& color, const gfx::Color& titleColor,
                          ui::StatusBarStyle style, bool translucent);
};

}  // namespace tq

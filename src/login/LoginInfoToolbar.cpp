/*
 * Builds the login flow's info bar in one pass and hands back its parts as shared pointers, so a
 * caller can keep or drop them while the root holds the bar.
 */
#include "login/LoginInfoToolbar.h"

#include "ui/Button.h"
#include "ui/View.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/Toolbar.h"
#include "uikit/TQKDrawnIcons.h"

namespace tq {

namespace {
constexpr double kInfoIconSide = 22;
}

LoginInfoToolbar LoginInfoToolbar::addTo(ui::View& root) {
    LoginInfoToolbar bar;
    bar.toolBar = std::make_shared<ui::Toolbar>(fnd::Rect{0, 436, 320, 44});
    // The free top margin keeps the bar at the foot: a root growing from 480 to 568 points moves
    // it from y 436 to 524.
    bar.toolBar->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleTopMargin);
    bar.infoButton = std::make_shared<ui::Button>();
    bar.infoButton->setFrame({0, 0, 44, 44});
    bar.infoButton->setAccessibilityLabel("Info");
    // Light, for the dark panel or the pictures behind the clear bar.
    bar.infoButton->setImage(TQKDrawnIcons::iconImage(TQKDrawnIcons::Icon::Info, kInfoIconSide, gfx::Color::white(1)));
    bar.infoBarButtonItem = std::make_shared<ui::BarButtonItem>(bar.infoButton);
    bar.toolBar->setItems({bar.infoBarButtonItem});
    root.addSubview(bar.toolBar);
    return bar;
}

}  // namespace tq

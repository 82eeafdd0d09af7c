#pragma once
// The bottom bar the login-flow screens share: a toolbar across the foot of
// a 320 x 480 root (0, 436, 320, 44) whose one item wraps the info button
// (0, 0, 44, 44), the anchor of the information popover; the button shows a
// light info mark.
#include <memory>

namespace ui {
class BarButtonItem;
class Button;
class Toolbar;
class View;
}  // namespace ui

namespace tq {

struct LoginInfoToolbar {
    std::shared_ptr<ui::Toolbar> toolBar;
    std::shared_ptr<ui::Button> infoButton;
    std::shared_ptr<ui::BarButtonItem> infoBarButtonItem;

    // Builds the bar and adds it to the root.
    static LoginInfoToolbar addTo(ui::View& root);
};

}  // namespace tq

/*
 * Lays a toolbar with the camera symbol over a custom button. The constructor creates the toolbar
 * before setup() fills it, and each layout pass tints the items again.
 */
#include "controls/TQKCameraButton.h"

#include "uikit/TQKStyleManager.h"
#include "uikit/ToolbarTQKExtensions.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

TQKCameraButton::TQKCameraButton(const fnd::Rect& frame)
    : ui::Button(ui::ButtonType::Custom, frame), toolbar_(std::make_shared<ui::Toolbar>(fnd::Rect())) {
    setup();
}

void TQKCameraButton::setup() {
    const gfx::Color tint = TQKStyleManager::colorFromString(kTintColor, gfx::Color::systemBlue());
    auto camera = std::make_shared<ui::BarButtonItem>(ui::SystemItem::Camera);
    camera->setTintColor(tint);
    toolbar_->setItems({std::make_shared<ui::BarButtonItem>(ui::SystemItem::FlexibleSpace), camera,
                        std::make_shared<ui::BarButtonItem>(ui::SystemItem::FlexibleSpace)});
    ToolbarTQKExtensions::setTransparentBackground(*toolbar_);
    toolbar_->setUserInteractionEnabled(false);
    setTitle(std::nullopt);
    // setup() can run more than once, as the design-time preview calls it too: the items are
    // replaced each time, but the toolbar is added and pinned only while it is not yet a subview
    // of this button.
    if (toolbar_->superview() != this) {
        addSubview(toolbar_);
        ViewTQKExtensions::pinParentFull(*toolbar_);
    }
}

void TQKCameraButton::layoutSubviews() {
    ui::Button::layoutSubviews();
    ToolbarTQKExtensions::setItemTintColor(*toolbar_, TQKStyleManager::colorFromString(kTintColor, gfx::Color::systemBlue()));
}

}  // namespace tq

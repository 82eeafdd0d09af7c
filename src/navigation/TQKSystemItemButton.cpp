/*
 * Puts a system bar symbol on a button by hosting a toolbar with a single visible item. The
 * constructor builds the toolbar content through setup(), and layoutSubviews() tints it again
 * after the base class has laid out.
 */
#include "navigation/TQKSystemItemButton.h"

#include "ui/controllers/Toolbar.h"
#include "uikit/TQKStyleManager.h"
#include "uikit/ToolbarTQKExtensions.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

namespace {
gfx::Color systemItemButtonTint() {
    // System blue stands in if the tint string does not parse.
    return TQKStyleManager::colorFromString(TQKSystemItemButton::kTint).value_or(gfx::Color::systemBlue());
}
}  // namespace

TQKSystemItemButton::TQKSystemItemButton(ui::SystemItem item, const fnd::Rect& frame)
    : ui::Button(ui::ButtonType::Custom, frame), item_(item), toolbar_(std::make_shared<ui::Toolbar>(fnd::Rect())) {
    // setup() reads item_ and toolbar_, so it can run only after the initialiser list has set
    // both.
    setup();
}

void TQKSystemItemButton::setup() {
    auto leading = std::make_shared<ui::BarButtonItem>(ui::SystemItem::FlexibleSpace);
    auto trailing = std::make_shared<ui::BarButtonItem>(ui::SystemItem::FlexibleSpace);
    auto symbol = std::make_shared<ui::BarButtonItem>(item_);
    symbol->setTintColor(systemItemButtonTint());
    toolbar_->setItems({leading, symbol, trailing});
    ToolbarTQKExtensions::setTransparentBackground(*toolbar_);
    toolbar_->setUserInteractionEnabled(false);
    setTitle(std::nullopt, ui::ControlStateNormal);
    addSubview(toolbar_);
    ViewTQKExtensions::pinParentFull(*toolbar_);
}

void TQKSystemItemButton::layoutSubviews() {
    ui::Button::layoutSubviews();
    ToolbarTQKExtensions::setItemTintColor(*toolbar_, systemItemButtonTint());
}

}  // namespace tq

/*
 * Keeps the layer's border in step with the button's state by calling setBorder() after each
 * layout pass and each highlight or selection change.
 */
#include "uikit/TQKBorderedButton.h"

#include "ui/Layer.h"
#include "uikit/TQKStyleManager.h"

namespace tq {

TQKBorderedButton::TQKBorderedButton() : ui::Button(ui::ButtonType::Custom) {}

TQKBorderedButton::TQKBorderedButton(const fnd::Rect& frame) : ui::Button(ui::ButtonType::Custom, frame) {}

void TQKBorderedButton::setBorder() {
    layer().setBorderWidth(1.0);
    layer().setCornerRadius(2.0);
    // Highlight wins over selection: a button that is both gets colour 9, not 5.
    const std::size_t colorIndex = isHighlighted() ? 9 : isSelected() ? 5 : 8;
    if (auto color = TQKStyleManager::standardColorForKey(colorIndex)) layer().setBorderColor(*color);
}

void TQKBorderedButton::initialLayout() {
    setTitleColor(TQKStyleManager::standardColorForKey(8), ui::ControlStateNormal);
    setTitleColor(TQKStyleManager::standardColorForKey(9), ui::ControlStateHighlighted);
}

void TQKBorderedButton::layoutSubviews() {
    ui::Button::layoutSubviews();
    // The flag limits this to one run, so title colours set after the first layout survive later
    // passes.
    if (!hasDoneFirstLayout_) {
        hasDoneFirstLayout_ = true;
        initialLayout();
    }
    setBorder();
}

void TQKBorderedButton::setHighlighted(bool highlighted) {
    // The base class goes first, so that setBorder() reads the new state.
    ui::Button::setHighlighted(highlighted);
    setBorder();
}

void TQKBorderedButton::setSelected(bool selected) {
    ui::Button::setSelected(selected);
    setBorder();
}

}  // namespace tq

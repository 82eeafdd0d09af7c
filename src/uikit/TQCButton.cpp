/*
 * Adds a forced title font and an enlarged touch area to the base button. Both are plain stored
 * values, read when layoutSubviews and hitTest run, so a new font shows at the next layout pass
 * and a new touch size counts from the next touch.
 */
#include "uikit/TQCButton.h"

namespace tq {

TQCButton::TQCButton() : ui::Button(ui::ButtonType::Custom) { TQCButton::setup(); }

TQCButton::TQCButton(const fnd::Rect& frame) : ui::Button(ui::ButtonType::Custom, frame) { TQCButton::setup(); }

void TQCButton::setup() { setAdjustsImageWhenHighlighted(false); }

ui::View* TQCButton::hitTest(fnd::Point point) {
    const fnd::Rect frameRect = frame();
    const bool larger = touchSize_.width > frameRect.size.width || touchSize_.height > frameRect.size.height;
    if (!larger || isHidden()) return ui::Button::hitTest(point);
    // The area is in the button's own coordinates, so its origin turns negative when the touch
    // size exceeds the bounds: 44 by 44 over a 20 by 20 button starts at -12 and ends just before
    // 32.
    const fnd::Rect area{{(bounds().size.width - touchSize_.width) / 2, (bounds().size.height - touchSize_.height) / 2},
                         touchSize_};
    const bool inside = point.x >= area.origin.x && point.x < area.origin.x + area.size.width &&
                        point.y >= area.origin.y && point.y < area.origin.y + area.size.height;
    return inside ? this : nullptr;
}

void TQCButton::makeStretchableButton(const gfx::Image& image, const fnd::EdgeInsets& insets, unsigned state) {
    setBackgroundImage(image.resizable(insets), state);
    if (state == ui::ControlStateDisabled) setTitleColor(gfx::Color::named("gray"), ui::ControlStateDisabled);
}

void TQCButton::layoutSubviews() {
    // Set ahead of the base layout so that the base class arranges the title with this font
    // already in place.
    if (forcedFont_) titleLabel().setFont(*forcedFont_);
    ui::Button::layoutSubviews();
}

void TQCButton::setLabelFontColor(const gfx::Color& color, const gfx::Color& selectedColor) {
    setTitleColor(color, ui::ControlStateNormal);
    setTitleColor(selectedColor, ui::ControlStateSelected);
    setTitleColor(selectedColor, ui::ControlStateHighlighted);
}

}  // namespace tq

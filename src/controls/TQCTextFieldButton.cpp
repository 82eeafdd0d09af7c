/*
 * Passes its fixed background to the image button's constructor, then, with that base complete,
 * makes the title black for the normal state.
 */
#include "controls/TQCTextFieldButton.h"

#include "graphics/Color.h"

namespace tq {

TQCTextFieldButton::TQCTextFieldButton() : TQCImageBackgroundButton(kBackground) { showBlackTitle(); }

TQCTextFieldButton::TQCTextFieldButton(const fnd::Rect& frame) : TQCImageBackgroundButton(frame, kBackground) {
    showBlackTitle();
}

void TQCTextFieldButton::showBlackTitle() { setTitleColor(gfx::Color::white(0), ui::ControlStateNormal); }

}  // namespace tq

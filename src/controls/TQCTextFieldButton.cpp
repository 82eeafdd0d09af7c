#include "controls/TQCTextFieldButton.h"

#include "controls/KeyButtonImages.h"

namespace tq {

TQCTextFieldButton::TQCTextFieldButton() { TQCTextFieldButton::setup(); }

TQCTextFieldButton::TQCTextFieldButton(const fnd::Rect& frame) : TQCButton(frame) { TQCTextFieldButton::setup(); }

void TQCTextFieldButton::setup() {
    TQCButton::setup();
    setAdjustsImageWhenHighlighted(false);
    setTitleColor(gfx::Color::white(0), ui::ControlStateNormal);
    setBackgroundImage(applyKeyButtonBackground(*this, kImageName, fnd::EdgeInsets{6, 5, 4, 5}, false));
}

}  // namespace tq

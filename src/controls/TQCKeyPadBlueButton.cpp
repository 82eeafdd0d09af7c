/*
 * Both constructors run setup(), which completes the base button's setup before applying the key
 * image with cap insets 19, 5, 19, 5.
 */
#include "controls/TQCKeyPadBlueButton.h"

#include "controls/KeyButtonImages.h"

namespace tq {

TQCKeyPadBlueButton::TQCKeyPadBlueButton() { TQCKeyPadBlueButton::setup(); }

TQCKeyPadBlueButton::TQCKeyPadBlueButton(const fnd::Rect& frame) : TQCButton(frame) { TQCKeyPadBlueButton::setup(); }

void TQCKeyPadBlueButton::setup() {
    TQCButton::setup();
    applyKeyButtonBackground(*this, kImageName, fnd::EdgeInsets{19, 5, 19, 5}, true);
}

}  // namespace tq

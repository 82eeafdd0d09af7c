/*
 * Completes the base button's setup, applies the key image without a darker pressed copy, and
 * stores the image the helper returns through setBackgroundImage().
 */
#include "controls/TQCKeyPadGreenButton.h"

#include "controls/KeyButtonImages.h"

namespace tq {

TQCKeyPadGreenButton::TQCKeyPadGreenButton() { TQCKeyPadGreenButton::setup(); }

TQCKeyPadGreenButton::TQCKeyPadGreenButton(const fnd::Rect& frame) : TQCButton(frame) {
    TQCKeyPadGreenButton::setup();
}

void TQCKeyPadGreenButton::setup() {
    TQCButton::setup();
    setBackgroundImage(applyKeyButtonBackground(*this, kImageName, fnd::EdgeInsets{19, 5, 19, 5}, false));
}

}  // namespace tq

/*
 * Both constructors run setup(), which completes the base button's setup before applying the key
 * image with cap insets 19, 3, 19, 3.
 */
#include "controls/TQCKeyPadButton.h"

#include "controls/KeyButtonImages.h"

namespace tq {

TQCKeyPadButton::TQCKeyPadButton() { TQCKeyPadButton::setup(); }

TQCKeyPadButton::TQCKeyPadButton(const fnd::Rect& frame) : TQCButton(frame) { TQCKeyPadButton::setup(); }

void TQCKeyPadButton::setup() {
    TQCButton::setup();
    applyKeyButtonBackground(*this, kImageName, fnd::EdgeInsets{19, 3, 19, 3}, true);
}

}  // namespace tq

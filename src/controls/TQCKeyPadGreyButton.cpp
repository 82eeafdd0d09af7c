/*
 * Both constructors run setup(), which applies the key image, with a darker pressed copy, only
 * after the base button's own setup.
 */
#include "controls/TQCKeyPadGreyButton.h"

#include "controls/KeyButtonImages.h"

namespace tq {

TQCKeyPadGreyButton::TQCKeyPadGreyButton() { TQCKeyPadGreyButton::setup(); }

TQCKeyPadGreyButton::TQCKeyPadGreyButton(const fnd::Rect& frame) : TQCButton(frame) { TQCKeyPadGreyButton::setup(); }

void TQCKeyPadGreyButton::setup() {
    TQCButton::setup();
    applyKeyButtonBackground(*this, kImageName, fnd::EdgeInsets{19, 5, 19, 5}, true);
}

}  // namespace tq

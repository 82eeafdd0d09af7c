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

std::optional<gfx::Image> TQCKeyPadGreenButton::backgroundImage() const {
    std::lock_guard lock(mutex_);
    return backgroundImage_;
}

void TQCKeyPadGreenButton::setBackgroundImage(std::optional<gfx::Image> image) {
    std::lock_guard lock(mutex_);
    backgroundImage_ = std::move(image);
}

}  // namespace tq

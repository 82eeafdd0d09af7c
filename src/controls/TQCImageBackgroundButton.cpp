/*
 * Runs the base button's setup, then applies the image described by the Background stored at
 * construction and keeps whatever the helper returns; the description must be stored before
 * setup() reads it.
 */
#include "controls/TQCImageBackgroundButton.h"

namespace tq {

TQCImageBackgroundButton::TQCImageBackgroundButton(const Background& background) : background_(background) {
    TQCImageBackgroundButton::setup();
}

TQCImageBackgroundButton::TQCImageBackgroundButton(const fnd::Rect& frame, const Background& background)
    : TQCButton(frame), background_(background) {
    TQCImageBackgroundButton::setup();
}

void TQCImageBackgroundButton::setup() {
    TQCButton::setup();
    setKeptBackgroundImage(
        applyKeyButtonBackground(*this, background_.imageName, background_.capInsets, background_.tintHighlighted));
}

}  // namespace tq

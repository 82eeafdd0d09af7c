#pragma once
// The key pad's grey key (backspace): its background darkens while pressed.
#include "controls/TQCImageBackgroundButton.h"
#include "foundation/Geometry.h"

namespace tq {

class TQCKeyPadGreyButton : public TQCImageBackgroundButton {
  public:
    static constexpr const char* kImageName = "TQC-qtyPicker-clearCell.png";
    static constexpr Background kBackground{kImageName, fnd::EdgeInsets{19, 5, 19, 5}, true};

    TQCKeyPadGreyButton() : TQCImageBackgroundButton(kBackground) {}
    explicit TQCKeyPadGreyButton(const fnd::Rect& frame) : TQCImageBackgroundButton(frame, kBackground) {}
};

}  // namespace tq

#pragma once
// A number key of the key pad: its background darkens while pressed.
#include "controls/TQCImageBackgroundButton.h"
#include "foundation/Geometry.h"

namespace tq {

class TQCKeyPadButton : public TQCImageBackgroundButton {
  public:
    static constexpr const char* kImageName = "TQC-qtyPicker-numberCell.png";
    static constexpr Background kBackground{kImageName, fnd::EdgeInsets{19, 3, 19, 3}, true};

    TQCKeyPadButton() : TQCImageBackgroundButton(kBackground) {}
    explicit TQCKeyPadButton(const fnd::Rect& frame) : TQCImageBackgroundButton(frame, kBackground) {}
};

}  // namespace tq

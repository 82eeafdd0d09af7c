#pragma once
// The key pad's blue key (done): its background darkens while pressed.
#include "controls/TQCImageBackgroundButton.h"
#include "foundation/Geometry.h"

namespace tq {

class TQCKeyPadBlueButton : public TQCImageBackgroundButton {
  public:
    static constexpr const char* kImageName = "TQC-qtyPicker-doneCell.png";
    static constexpr Background kBackground{kImageName, fnd::EdgeInsets{19, 5, 19, 5}, true};

    TQCKeyPadBlueButton() : TQCImageBackgroundButton(kBackground) {}
    explicit TQCKeyPadBlueButton(const fnd::Rect& frame) : TQCImageBackgroundButton(frame, kBackground) {}
};

}  // namespace tq

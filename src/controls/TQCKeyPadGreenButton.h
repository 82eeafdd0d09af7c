#pragma once
// The key pad's green key: one background for every state, kept so callers
// can reuse it.
#include "controls/TQCImageBackgroundButton.h"
#include "foundation/Geometry.h"

namespace tq {

class TQCKeyPadGreenButton : public TQCImageBackgroundButton {
  public:
    static constexpr const char* kImageName = "TQC-qtyPicker-addToCartCell.png";
    static constexpr Background kBackground{kImageName, fnd::EdgeInsets{19, 5, 19, 5}, false};

    TQCKeyPadGreenButton() : TQCImageBackgroundButton(kBackground) {}
    explicit TQCKeyPadGreenButton(const fnd::Rect& frame) : TQCImageBackgroundButton(frame, kBackground) {}

    // None when the image is missing.
    std::optional<gfx::Image> backgroundImage() const { return keptBackgroundImage(); }
    void setBackgroundImage(std::optional<gfx::Image> image) { setKeptBackgroundImage(std::move(image)); }
};

}  // namespace tq

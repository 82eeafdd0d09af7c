#pragma once
// The key pad's green key: one background for every state, kept so callers
// can reuse it.
#include <optional>

#include "controls/KeyButtonImages.h"
#include "foundation/Geometry.h"
#include "graphics/Image.h"
#include "uikit/TQCButton.h"

namespace tq {

class TQCKeyPadGreenButton : public TQCButton {
  public:
    static constexpr const char* kImageName = "TQC-qtyPicker-addToCartCell.png";

    TQCKeyPadGreenButton();
    explicit TQCKeyPadGreenButton(const fnd::Rect& frame);

    // None when the image is missing.
    std::optional<gfx::Image> backgroundImage() const { return backgroundImage_.get(); }
    void setBackgroundImage(std::optional<gfx::Image> image) { backgroundImage_.set(std::move(image)); }

  protected:
    void setup() override;

  private:
    KeptButtonImage backgroundImage_;
};

}  // namespace tq

#pragma once
// A button drawn like a text field: a light field background, black title.
// Its background is kept so callers can reuse it.
#include <optional>

#include "controls/KeyButtonImages.h"
#include "foundation/Geometry.h"
#include "graphics/Image.h"
#include "uikit/TQCButton.h"

namespace tq {

class TQCTextFieldButton : public TQCButton {
  public:
    static constexpr const char* kImageName = "TQC-buttons-text.png";

    TQCTextFieldButton();
    explicit TQCTextFieldButton(const fnd::Rect& frame);

    // None when the image is missing.
    std::optional<gfx::Image> backgroundImage() const { return backgroundImage_.get(); }
    void setBackgroundImage(std::optional<gfx::Image> image) { backgroundImage_.set(std::move(image)); }

  protected:
    void setup() override;

  private:
    KeptButtonImage backgroundImage_;
};

}  // namespace tq

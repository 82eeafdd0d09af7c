#pragma once
// A button drawn like a text field: a light field background, black title.
// Its background is kept so callers can reuse it.
#include <optional>

#include "controls/TQCImageBackgroundButton.h"
#include "foundation/Geometry.h"
#include "graphics/Image.h"

namespace tq {

class TQCTextFieldButton : public TQCImageBackgroundButton {
  public:
    static constexpr const char* kImageName = "TQC-buttons-text.png";
    static constexpr Background kBackground{kImageName, fnd::EdgeInsets{6, 5, 4, 5}, false};

    TQCTextFieldButton();
    explicit TQCTextFieldButton(const fnd::Rect& frame);

    // None when the image is missing.
    std::optional<gfx::Image> backgroundImage() const { return keptBackgroundImage(); }
    void setBackgroundImage(std::optional<gfx::Image> image) { setKeptBackgroundImage(std::move(image)); }

  private:
    void showBlackTitle();
};

}  // namespace tq

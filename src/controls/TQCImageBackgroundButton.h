#pragma once
// A button whose background is an image of the framework bundle stretched
// with cap insets, optionally with a darker copy while pressed. The key pad's
// keys and the text-field button differ only in that background. The image
// found is kept, readable from any thread; a missing image leaves the button
// plain.
#include <optional>

#include "controls/KeyButtonImages.h"
#include "foundation/Geometry.h"
#include "graphics/Image.h"
#include "uikit/TQCButton.h"

namespace tq {

class TQCImageBackgroundButton : public TQCButton {
  public:
    struct Background {
        const char* imageName;
        fnd::EdgeInsets capInsets;
        bool tintHighlighted;  // a darker copy of the image while pressed
    };

  protected:
    explicit TQCImageBackgroundButton(const Background& background);
    TQCImageBackgroundButton(const fnd::Rect& frame, const Background& background);

    void setup() override;

    // The image the background was made of; none when it is missing.
    std::optional<gfx::Image> keptBackgroundImage() const { return keptBackground_.get(); }
    void setKeptBackgroundImage(std::optional<gfx::Image> image) { keptBackground_.set(std::move(image)); }

  private:
    Background background_;
    KeptButtonImage keptBackground_;
};

}  // namespace tq

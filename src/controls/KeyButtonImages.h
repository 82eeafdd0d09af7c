#pragma once
// The backgrounds of the key pad's buttons: an image of the framework bundle
// stretched with cap insets, optionally a darker copy for the highlighted
// state. A missing image leaves the button without a background; keys still
// work, they only look plain.
#include <mutex>
#include <optional>
#include <string>

#include "foundation/Geometry.h"
#include "graphics/Image.h"
#include "uikit/TQCButton.h"

namespace tq {

// A background image a button keeps for its callers, readable from any
// thread.
class KeptButtonImage {
  public:
    std::optional<gfx::Image> get() const {
        std::lock_guard lock(mutex_);
        return image_;
    }
    void set(std::optional<gfx::Image> image) {
        std::lock_guard lock(mutex_);
        image_ = std::move(image);
    }

  private:
    mutable std::mutex mutex_;
    std::optional<gfx::Image> image_;
};

// The image of that name in the framework bundle, or none.
std::optional<gfx::Image> keyButtonImageNamed(const std::string& name);

// Sets the image as the normal background and, when `tintHighlighted`, the
// same image tinted dark grey at opacity 0.5 as the highlighted one. Answers
// the image that was found.
std::optional<gfx::Image> applyKeyButtonBackground(TQCButton& button, const std::string& imageName,
                                                   const fnd::EdgeInsets& capInsets, bool tintHighlighted);

}  // namespace tq

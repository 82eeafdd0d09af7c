#pragma once
// An image as a value that statements and functions can pass around (the
// signature screen hands one to encodeToBase64String:).
#include <memory>
#include <string>

#include "foundation/Value.h"
#include "graphics/Image.h"

namespace tq {

class TQMImageObject : public fnd::Object {
  public:
    explicit TQMImageObject(gfx::Image image) : image_(std::move(image)) {}
    static fnd::Value valueWithImage(gfx::Image image) {
        return fnd::Value(
            std::static_pointer_cast<fnd::Object>(std::make_shared<TQMImageObject>(std::move(image))));
    }
    const gfx::Image& image() const { return image_; }

  private:
    gfx::Image image_;
};

}  // namespace tq

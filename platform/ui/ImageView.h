#pragma once
// Shows an image (or its highlighted image while highlighted) placed by the
// content mode.
#include <optional>

#include "graphics/Image.h"
#include "ui/View.h"

namespace ui {

class ImageView : public View {
  public:
    ImageView();
    explicit ImageView(const fnd::Rect& frame);
    explicit ImageView(std::optional<gfx::Image> image);

    const std::optional<gfx::Image>& image() const { return image_; }
    void setImage(std::optional<gfx::Image> image);
    const std::optional<gfx::Image>& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(std::optional<gfx::Image> image) { highlightedImage_ = std::move(image); }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h) { highlighted_ = h; }

    // The image's size in points (zero without one).
    fnd::Size sizeThatFits(fnd::Size size) const override;
    // Where the image lands in the bounds for the content mode.
    fnd::Rect imageRect() const;
    void drawRect(gfx::Context& context, const fnd::Rect& rect) override;

  private:
    std::optional<gfx::Image> image_;
    std::optional<gfx::Image> highlightedImage_;
    bool highlighted_ = false;
};

}  // namespace ui

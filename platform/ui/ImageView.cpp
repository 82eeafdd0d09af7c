/*
 * Draws one of two optional images into a rectangle worked out from the content mode. The
 * constructors turn user interaction off, and only the one taking an image sizes the view to it;
 * setImage() keeps the frame.
 */
#include "ui/ImageView.h"

#include <algorithm>

#include "graphics/Context.h"

namespace ui {

ImageView::ImageView() : ImageView(fnd::Rect()) {}

ImageView::ImageView(const fnd::Rect& frame) : View(frame) {
    setUserInteractionEnabled(false);
}

ImageView::ImageView(std::optional<gfx::Image> image) : ImageView(fnd::Rect()) {
    if (image) setFrame(fnd::Rect({0, 0}, image->size()));
    image_ = std::move(image);
}

void ImageView::setImage(std::optional<gfx::Image> image) {
    image_ = std::move(image);
    setNeedsDisplay();
}

fnd::Size ImageView::sizeThatFits(fnd::Size) const {
    return image_ ? image_->size() : fnd::Size{};
}

fnd::Rect ImageView::imageRect() const {
    const fnd::Rect b = bounds();
    if (!image_) return b;
    const fnd::Size s = image_->size();
    // An image without area would make the scale factors below divide by zero.
    if (s.width <= 0 || s.height <= 0) return b;
    switch (contentMode()) {
        case ContentMode::ScaleAspectFit:
        case ContentMode::ScaleAspectFill: {
            // A 100 by 50 image in 200 by 200 bounds has factors 2 and 4. Fit gives 200 by 100 at
            // y 50; fill gives 400 by 200 at x -100.
            const double fx = b.width() / s.width, fy = b.height() / s.height;
            const double f =
                contentMode() == ContentMode::ScaleAspectFit ? std::min(fx, fy) : std::max(fx, fy);
            const double w = s.width * f, h = s.height * f;
            return fnd::Rect(b.midX() - w / 2, b.midY() - h / 2, w, h);
        }
        case ContentMode::Center:
            return fnd::Rect(b.midX() - s.width / 2, b.midY() - s.height / 2, s.width, s.height);
        default:
            return b;
    }
}

void ImageView::drawRect(gfx::Context& context, const fnd::Rect&) {
    // Falls back to the normal image when no highlighted one is set.
    const auto& img = highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
    if (!img || img->isEmpty()) return;
    context.drawImage(*img, imageRect());
}

}  // namespace ui

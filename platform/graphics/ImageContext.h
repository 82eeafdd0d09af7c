#pragma once
// A context that draws into a new bitmap of a size in points at a scale
// (pixels per point; a scale that is not positive is 1). An opaque context
// starts opaque black, another transparent. makeImage() takes a copy, so
// drawing may go on afterwards. A bitmap beyond 64 megapixels is not made: the
// context then draws nothing and makes empty images.
#include <memory>
#include <string>

#include "graphics/CairoContext.h"

namespace gfx {

class ImageContext : public CairoContext {
  public:
    ImageContext(fnd::Size size, bool opaque, double scale);
    ~ImageContext() override;

    fnd::Size size() const { return size_; }
    double imageScale() const { return scale_; }
    int pixelWidth() const;
    int pixelHeight() const;

    Image makeImage();
    // The bitmap itself as an image, without the copy makeImage() takes: for
    // a context whose drawing is done and that goes next.
    Image takeImage() &&;
    // The colour of a pixel (pixel coordinates; not premultiplied).
    Color pixelAt(int x, int y);
    bool writePng(const std::string& path);

  private:
    ImageContext(std::shared_ptr<_cairo_surface> surface, fnd::Size size, double scale, bool opaque);
    std::shared_ptr<_cairo_surface> surface_;
    fnd::Size size_;
    double scale_;
};

}  // namespace gfx

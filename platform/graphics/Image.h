#pragma once
// A bitmap image: pixels, a scale (pixels per point) and an orientation.
// Images are values that share their pixels, which are never changed after
// the image is made; every operation returns a new image.
//
// Orientation: 0 up, 1 down, 2 left, 3 right, then 4-7 the same four mirrored.
// Left and right (and their mirrors) swap width and height in size().
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Geometry.h"
#include "graphics/Color.h"

struct _cairo_surface;

namespace fnd {
class Bundle;
}

namespace gfx {

// Encoded picture bytes; the same type as fnd::Data, without its header.
using Bytes = std::vector<std::uint8_t>;

class Image {
  public:
    Image() = default;  // no pixels: size 0 x 0

    // --- decoding and encoding
    // PNG or JPEG (recognised by content); none for anything else or for
    // damaged data, a picture whose data ends early (cut short) included:
    // only a picture decoded whole is answered.
    static std::optional<Image> decode(const Bytes& data, double scale = 1.0);
    static std::optional<Image> fromFile(const std::string& path, double scale = 1.0);
    // Looked up by name in a bundle: "<name>.png", "<name>@2x.png" (scale 2),
    // "<name>.jpg", or the name as given when it carries its extension. An
    // empty name, or one that would leave the bundle, gives none.
    static std::optional<Image> named(const std::string& name, const fnd::Bundle& bundle);
    std::optional<Bytes> encodePng() const;
    // quality 0-1. Transparent pixels become black; JPEG has no alpha.
    std::optional<Bytes> encodeJpeg(double quality) const;

    // --- facts
    bool isEmpty() const { return !surface_; }
    fnd::Size size() const;  // points, after orientation
    double scale() const { return scale_; }
    int orientation() const { return orientation_; }
    int pixelWidth() const;  // of the stored pixels
    int pixelHeight() const;
    // The colour of a stored pixel (not premultiplied); clear outside the image.
    Color pixelAt(int x, int y) const;

    // --- variants
    Image withOrientation(int orientation) const;
    // Records the caps a stretched drawing keeps; drawing stretches the whole
    // image all the same.
    Image resizable(const fnd::EdgeInsets& capInsets) const;
    bool isResizable() const { return resizable_; }
    const fnd::EdgeInsets& capInsets() const { return capInsets_; }
    // The colour laid over the image at the opacity, only where it is opaque.
    Image tinted(const Color& color, double opacity) const;
    // Redrawn to exactly the size (stretched) in a bitmap of the scale. The
    // three scalings give an empty image for a size that is not finite or
    // whose pixels pass the limits decode keeps (32767 a side, 64
    // megapixels): no size takes memory without bound.
    Image scaledToSize(fnd::Size size, double scale = 1.0) const;
    // Redrawn to the largest size of its own aspect ratio within the size.
    Image scaledToFit(fnd::Size size, double scale = 1.0) const;
    // Redrawn to the height at scale 1, the width keeping the aspect ratio;
    // the factor and both sides are computed in single precision.
    Image scaledToHeight(float height) const;

    // Same pixels (not equal pixel values), scale and orientation.
    bool isSame(const Image& o) const {
        return surface_ == o.surface_ && scale_ == o.scale_ && orientation_ == o.orientation_;
    }

    // --- memory
    // Bytes held by the live pixel buffers of images and image contexts
    // (counted when made, released when the last image using them goes), and
    // the most held at once since the last reset of the peak.
    static std::size_t liveImageBytes();
    static std::size_t peakImageBytes();
    // Starts a new peak from the bytes live now.
    static void resetPeakImageBytes();

    // For drawing code in this module: the pixels and a maker of images.
    _cairo_surface* surface() const { return surface_.get(); }
    static Image fromSurface(std::shared_ptr<_cairo_surface> surface, double scale);

  private:
    std::shared_ptr<_cairo_surface> surface_;
    double scale_ = 1.0;
    int orientation_ = 0;
    bool resizable_ = false;
    fnd::EdgeInsets capInsets_;
};

}  // namespace gfx

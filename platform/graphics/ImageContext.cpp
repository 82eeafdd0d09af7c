/*
 * Draws into a cairo bitmap and hands it out as an Image. The public constructor sizes the
 * surface, then delegates to the private one, which makes the cairo context over it for
 * CairoContext and keeps the surface in surface_. Methods that read pixels flush that surface
 * first. makeImage copies the pixels; takeImage moves surface_ out, after which the other pixel
 * methods find it null and answer empty.
 */
#include "graphics/ImageContext.h"

#include <cmath>
#include <utility>

#include "graphics/internal/Cairo.h"

namespace gfx {

namespace {

double usable(double scale) {
    return (std::isfinite(scale) && scale > 0) ? scale : 1.0;
}

int pixels(double points, double scale) {
    // The small subtraction absorbs rounding error: 0.07 points at scale 100 computes as
    // 7.000000000000001 and would otherwise round up to 8. Larger sides are clamped to 32767.
    double p = std::ceil(points * scale - 1e-9);
    return (std::isfinite(p) && p > 0) ? static_cast<int>(std::min(p, 32767.0)) : 0;
}

std::shared_ptr<cairo_surface_t> makeSurface(fnd::Size size, double scale) {
    int w = pixels(size.width, scale), h = pixels(size.height, scale);
    if (static_cast<long long>(w) * h > (1LL << 26)) w = h = 0;  // beyond 64 megapixels: nothing to draw on
    return internal::share(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
}

// A context for the surface, owned by the caller.
cairo_t* contextFor(const std::shared_ptr<cairo_surface_t>& surface, double scale, bool opaque) {
    // With no surface, an empty one gives the context something to point at; cairo_create holds
    // its own reference, so this one can go.
    cairo_surface_t* s = surface ? surface.get() : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 0, 0);
    cairo_t* cr = cairo_create(s);
    if (!surface) cairo_surface_destroy(s);
    if (opaque) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
    }
    cairo_scale(cr, scale, scale);
    return cr;
}

}  // namespace

ImageContext::ImageContext(fnd::Size size, bool opaque, double scale)
    : ImageContext(makeSurface(size, usable(scale)), size, usable(scale), opaque) {}

ImageContext::ImageContext(std::shared_ptr<_cairo_surface> surface, fnd::Size size, double scale, bool opaque)
    : CairoContext(contextFor(surface, scale, opaque)),
      surface_(std::move(surface)),
      size_(size),
      scale_(scale) {
    cairo_destroy(cairo());  // CairoContext holds its own reference
}

ImageContext::~ImageContext() = default;

int ImageContext::pixelWidth() const {
    return surface_ ? cairo_image_surface_get_width(surface_.get()) : 0;
}
int ImageContext::pixelHeight() const {
    return surface_ ? cairo_image_surface_get_height(surface_.get()) : 0;
}

Image ImageContext::makeImage() {
    if (!surface_) return {};
    cairo_surface_flush(surface_.get());
    auto copy = internal::newSurface(pixelWidth(), pixelHeight());
    if (!copy) return {};
    internal::CairoPtr cr(cairo_create(copy.get()));
    cairo_set_source_surface(cr.get(), surface_.get(), 0, 0);
    // SOURCE copies colour and alpha as they are, without blending.
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr.get());
    cairo_surface_flush(copy.get());
    return Image::fromSurface(copy, scale_);
}

// The cairo context still refers to the same surface, so drawing after this call would change the
// returned image's pixels.
Image ImageContext::takeImage() && {
    if (!surface_ || pixelWidth() <= 0 || pixelHeight() <= 0) return {};
    cairo_surface_flush(surface_.get());
    return Image::fromSurface(std::move(surface_), scale_);
}

Color ImageContext::pixelAt(int x, int y) {
    if (!surface_) return Color::rgba(0, 0, 0, 0);
    cairo_surface_flush(surface_.get());
    // Read through an image that shares the pixels (no copy).
    return Image::fromSurface(surface_, scale_).pixelAt(x, y);
}

bool ImageContext::writePng(const std::string& path) {
    if (!surface_) return false;
    cairo_surface_flush(surface_.get());
    return cairo_surface_write_to_png(surface_.get(), path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace gfx

#pragma once
// RAII for cairo handles and the image painter shared by contexts and images.
#include <cairo.h>

#include <memory>

#include "foundation/Geometry.h"
#include "graphics/Color.h"

namespace gfx {
class Image;
}

namespace gfx::internal {

struct CairoDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
    void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
    void operator()(cairo_path_t* p) const { cairo_path_destroy(p); }
};
using CairoPtr = std::unique_ptr<cairo_t, CairoDeleter>;
using SurfacePtr = std::unique_ptr<cairo_surface_t, CairoDeleter>;
using PatternPtr = std::unique_ptr<cairo_pattern_t, CairoDeleter>;

// A new transparent ARGB surface; none when cairo cannot make it.
std::shared_ptr<cairo_surface_t> newSurface(int width, int height);
std::shared_ptr<cairo_surface_t> share(cairo_surface_t* owned);

void setSourceColor(cairo_t* cr, const Color& c, double alpha = 1.0);

// Paints the image, turned upright, stretched over the rectangle.
void paintImage(cairo_t* cr, const Image& image, const fnd::Rect& rect, double alpha);

}  // namespace gfx::internal

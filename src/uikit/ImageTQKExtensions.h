#pragma once
// Small images made in code: multi-stop gradients, one-point colour images,
// tinted and scaled copies, and chevron arrows. Every call makes a new image.
#include <cstdint>
#include <vector>

#include "foundation/Geometry.h"
#include "graphics/Color.h"
#include "graphics/Image.h"

namespace tq {

class ImageTQKExtensions {
public:
    // A linear gradient through the colours from start to end (image
    // coordinates) at the main screen's scale; colour i sits at
    // (m + 0.5) - (n - 2) * 0.5 * m + i * m for magnitude m and n colours.
    // The locations point changes nothing.
    static gfx::Image griadientImageWithSize(fnd::Size size, fnd::Point locations, float magnitude,
                                             fnd::Point start, fnd::Point end, const std::vector<gfx::Color>& colors);
    // The gradient locations of n colours at magnitude m, in single precision.
    static std::vector<float> gradientLocations(std::size_t count, float magnitude);
    // 1 x 1 point at scale 1.
    static gfx::Image imageWithColor(const gfx::Color& color);
    static gfx::Image addTintColor(const gfx::Image& image, const gfx::Color& color, double opacity);
    static gfx::Image imageScaledToSize(const gfx::Image& image, fnd::Size size, float scale = 1.0f);
    static gfx::Image imageScaledToFitSize(const gfx::Image& image, fnd::Size size, float scale = 1.0f);
    // Types 0 and 1 point right, 2 up, 3 down; any other type gives an empty
    // picture of the size.
    static gfx::Image arrowAccessoryImageOfType(unsigned type, fnd::Size size, const gfx::Color& color);
};

}  // namespace tq

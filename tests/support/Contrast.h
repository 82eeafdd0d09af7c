#pragma once
// How well text reads against what it is drawn on, measured in a rendered
// picture: the contrast ratio of two colours by their relative luminance
// (sRGB, the WCAG measure). 1 for equal colours, 21 for black on white;
// 4.5 is the least that normal-size text needs.
#include <algorithm>
#include <cmath>

#include "foundation/Geometry.h"
#include "graphics/Color.h"
#include "graphics/Image.h"

namespace tqtest {

inline double relativeLuminance(const gfx::Color& colour) {
    auto linear = [](double channel) {
        return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.red()) + 0.7152 * linear(colour.green()) + 0.0722 * linear(colour.blue());
}

// Lighter over darker, each with the 0.05 of veiling glare; the order of the
// two colours does not matter.
inline double contrastRatio(const gfx::Color& a, const gfx::Color& b) {
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The text's ink against its background: the strongest contrast that any
// pixel of the rectangle (picture pixels, clipped to the picture) has with
// the background colour. The glyphs' solid pixels carry the text colour;
// their smoothed edges only blend towards the background, so they never
// raise the figure. A rectangle without ink gives 1.
inline double inkContrastIn(const gfx::Image& image, const fnd::Rect& rect, const gfx::Color& background) {
    double strongest = 1;
    const int top = std::max(0, static_cast<int>(std::floor(rect.minY())));
    const int bottom = std::min(image.pixelHeight(), static_cast<int>(std::ceil(rect.maxY())));
    const int left = std::max(0, static_cast<int>(std::floor(rect.minX())));
    const int right = std::min(image.pixelWidth(), static_cast<int>(std::ceil(rect.maxX())));
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) strongest = std::max(strongest, contrastRatio(image.pixelAt(x, y), background));
    return strongest;
}

}  // namespace tqtest

/*
 * Draws small images in code and puts a check for empty input in front of the image type's own
 * tinting and scaling. The drawing functions each open a context, draw into it and take the image
 * from it. Gradients and arrows use the main screen's scale, and a size without area gives an
 * empty image before any context is made.
 */
#include "uikit/ImageTQKExtensions.h"

#include "core/TQCLog.h"
#include "graphics/Gradient.h"
#include "graphics/ImageContext.h"
#include "graphics/Path.h"
#include "ui/Screen.h"

namespace tq {

namespace {

// The distance from the centre to each end of the chevron along both axes. It is fixed, so an
// arrow spans 9 points between its ends whatever the image size, and a larger image only adds
// margin.
constexpr double kChevronArm = 4.5;
constexpr double kChevronLineWidth = 3.0;

}  // namespace

std::vector<float> ImageTQKExtensions::gradientLocations(std::size_t count, float magnitude) {
    std::vector<float> locations;
    // Held as a float so that n - 2 can go below zero for a count of 0 or 1; the unsigned count
    // would wrap around.
    const float n = static_cast<float>(count);
    // Neighbouring locations lie one magnitude apart, and each further colour moves the first one
    // down by half a magnitude. For 4 colours and 0.25 the first is 0.75 - 0.25 = 0.5, followed by
    // 0.75, 1.0 and 1.25; nothing is clamped to 1.
    for (std::size_t i = 0; i < count; ++i)
        locations.push_back((magnitude + 0.5f) - (n - 2.0f) * 0.5f * magnitude + static_cast<float>(i) * magnitude);
    return locations;
}

gfx::Image ImageTQKExtensions::griadientImageWithSize(fnd::Size size, fnd::Point, float magnitude, fnd::Point start,
                                                      fnd::Point end, const std::vector<gfx::Color>& colors) {
    if (size.width <= 0 || size.height <= 0) return gfx::Image();
    gfx::ImageContext context(size, false, ui::Screen::main().scale());
    std::vector<double> components;
    std::vector<double> locations;
    for (float location : gradientLocations(colors.size(), magnitude)) {
        TQLog("%f", static_cast<double>(location));
        locations.push_back(location);
    }
    // Each colour adds four components in the order red, green, blue, alpha, and the loop above
    // added one location for it, so the two lists must keep the same colour order.
    for (const auto& color : colors) {
        components.push_back(color.red());
        components.push_back(color.green());
        components.push_back(color.blue());
        components.push_back(color.alpha());
    }
    if (!colors.empty())
        context.drawLinearGradient(gfx::Gradient::fromComponents(components, locations), start, end);
    return context.makeImage();
}

gfx::Image ImageTQKExtensions::imageWithColor(const gfx::Color& color) {
    // Scale 1 makes this a single pixel on any screen, which is enough for one flat colour.
    gfx::ImageContext context({1, 1}, false, 1.0);
    context.setFillColor(color);
    context.fillRect({0, 0, 1, 1});
    return context.makeImage();
}

gfx::Image ImageTQKExtensions::addTintColor(const gfx::Image& image, const gfx::Color& color, double opacity) {
    if (image.isEmpty()) return gfx::Image();
    return image.tinted(color, opacity);
}

gfx::Image ImageTQKExtensions::imageScaledToSize(const gfx::Image& image, fnd::Size size, float scale) {
    if (image.isEmpty()) return gfx::Image();
    return image.scaledToSize(size, scale);
}

gfx::Image ImageTQKExtensions::imageScaledToFitSize(const gfx::Image& image, fnd::Size size, float scale) {
    if (image.isEmpty()) return gfx::Image();
    return image.scaledToFit(size, scale);
}

gfx::Image ImageTQKExtensions::arrowAccessoryImageOfType(unsigned type, fnd::Size size, const gfx::Color& color) {
    if (size.width <= 0 || size.height <= 0) return gfx::Image();
    gfx::ImageContext context(size, false, ui::Screen::main().scale());
    // The test also keeps the type within the table of ends. A higher type skips the drawing and
    // gives a blank image of the requested size, not an empty one.
    if (type <= 3) {
        const double cx = size.width / 2, cy = size.height / 2;
        const double a = kChevronArm;
        // Each row holds the two outer ends, and the path runs from one end through the centre to
        // the other, so the tip is always at the centre. Rows 0 and 1 have their ends to the left,
        // row 2 at larger y and row 3 at smaller y.
        const fnd::Point ends[4][2] = {
            {{cx - a, cy + a}, {cx - a, cy - a}},
            {{cx - a, cy - a}, {cx - a, cy + a}},
            {{cx - a, cy + a}, {cx + a, cy + a}},
            {{cx - a, cy - a}, {cx + a, cy - a}},
        };
        gfx::Path path;
        path.moveTo(ends[type][0]);
        path.lineTo({cx, cy});
        path.lineTo(ends[type][1]);
        context.addPath(path);
        // Square caps carry each arm half the line width, 1.5, beyond its end point. Cap, join,
        // width and colour must all be set before the stroke, which uses them as they stand at
        // that moment.
        context.setLineCap(gfx::LineCap::Square);
        context.setLineJoin(gfx::LineJoin::Miter);
        context.setLineWidth(kChevronLineWidth);
        context.setStrokeColor(color);
        context.strokePath();
    }
    return context.makeImage();
}

}  // namespace tq

/*
 * Draws gradients, rectangles, lines and centred text straight onto the given context, keeping no
 * state of its own. Both gradient functions build their gradient in coreEffectsGradient and then
 * choose the axis to draw it along. drawText takes its start from centredTextY, so a caller that
 * asks for that y gets the value the drawing uses.
 */
#include "uikit/TQKCoreGraphicsEffects.h"

#include <cmath>

#include "graphics/Gradient.h"
#include "graphics/TextMeasurer.h"

namespace tq {

namespace {

// Flattens the colours into four components each, red to alpha, with one location per colour.
// Three colours get the locations 0, 0.5 and 1; a single colour gets 0, as dividing by n - 1 would
// give 0 / 0.
gfx::Gradient coreEffectsGradient(const std::vector<gfx::Color>& colors) {
    std::vector<double> components;
    std::vector<double> locations;
    const std::size_t n = colors.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto& c = colors[i];
        components.insert(components.end(), {c.red(), c.green(), c.blue(), c.alpha()});
        locations.push_back(n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0.0);
    }
    return gfx::Gradient::fromComponents(components, locations);
}

}  // namespace

void TQKCoreGraphicsEffects::linearGradientOnContext(gfx::Context& context, const fnd::Rect& rect,
                                                     const gfx::Color& startColor, const gfx::Color& endColor) {
    const double midX = rect.origin.x + rect.size.width / 2;
    context.drawLinearGradient(coreEffectsGradient({startColor, endColor}), {midX, rect.origin.y},
                               {midX, rect.origin.y + rect.size.height});
}

void TQKCoreGraphicsEffects::fillGradientOnContext(gfx::Context& context, const fnd::Rect& rect,
                                                   const std::vector<gfx::Color>& colors, unsigned direction) {
    // Without colours there is nothing to build a gradient from.
    if (colors.empty()) return;
    const auto gradient = coreEffectsGradient(colors);
    if (direction == 1) {
        const double midY = rect.origin.y + rect.size.height / 2;
        context.drawLinearGradient(gradient, {rect.origin.x, midY}, {rect.origin.x + rect.size.width, midY});
    } else {
        const double midX = rect.origin.x + rect.size.width / 2;
        context.drawLinearGradient(gradient, {midX, rect.origin.y}, {midX, rect.origin.y + rect.size.height});
    }
}

void TQKCoreGraphicsEffects::fillRect(const fnd::Rect& rect, gfx::Context& context, const gfx::Color& color) {
    context.setFillColor(color);
    context.fillRect(rect);
}

void TQKCoreGraphicsEffects::drawLineOnContext(gfx::Context& context, fnd::Point from, fnd::Point to,
                                               const gfx::Color& color, float width) {
    // Saved so that the colours and line width set here do not leak into the caller's later
    // drawing.
    context.save();
    context.setFillColor(color);
    context.setStrokeColor(color);
    context.setLineWidth(width);
    gfx::Path path;
    path.moveTo(from);
    path.lineTo(to);
    context.addPath(path);
    context.strokePath();
    context.restore();
}

double TQKCoreGraphicsEffects::centredTextY(const std::optional<std::string>& text, const fnd::Rect& rect,
                                            const gfx::Font& font) {
    const auto measured = gfx::TextMeasurer::shared()->size(text.value_or(""), font, rect.size);
    // A rectangle 40 high and text measured at 17 give 20 - 8.5 = 11.5, rounded to 12; text
    // clearly taller than the rectangle gives a negative y.
    return std::round(rect.size.height * 0.5 - measured.height * 0.5);
}

void TQKCoreGraphicsEffects::drawText(const std::optional<std::string>& text, gfx::Context& context,
                                      const fnd::Rect& rect, const gfx::Font& font, gfx::LineBreakMode lLineBreakMode,
                                      gfx::TextAlignment alignment, const gfx::Color& color) {
    const double y = centredTextY(text, rect, font);
    // Taking y off the height keeps the bottom edge at rect.size.height: 12 + 28 = 40 in a
    // rectangle 40 high.
    context.drawText(text.value_or(""), fnd::Rect(rect.origin.x, y, rect.size.width, rect.size.height - y), font,
                     color, lLineBreakMode, alignment);
}

}  // namespace tq

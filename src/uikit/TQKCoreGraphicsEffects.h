#pragma once
// Drawing helpers for views that draw themselves: gradients, filled
// rectangles, lines and vertically centred text on a given context.
#include <optional>
#include <string>
#include <vector>

#include "foundation/Geometry.h"
#include "graphics/Color.h"
#include "graphics/Context.h"
#include "graphics/Font.h"
#include "graphics/TextStyle.h"

namespace tq {

class TQKCoreGraphicsEffects {
public:
    // Top to bottom through the middle x, not extended; the clip bounds it.
    static void linearGradientOnContext(gfx::Context& context, const fnd::Rect& rect, const gfx::Color& startColor,
                                        const gfx::Color& endColor);
    // The colours spread evenly from 0 to 1; direction 1 runs left to right
    // through the middle y, every other direction top to bottom through the
    // middle x.
    static void fillGradientOnContext(gfx::Context& context, const fnd::Rect& rect,
                                      const std::vector<gfx::Color>& colors, unsigned direction);
    // The fill colour stays set afterwards.
    static void fillRect(const fnd::Rect& rect, gfx::Context& context, const gfx::Color& color);
    // The context's state is as before afterwards.
    static void drawLineOnContext(gfx::Context& context, fnd::Point from, fnd::Point to, const gfx::Color& color,
                                  float width);
    // Centred vertically by the measured height (rounded), counted from the
    // rectangle's top at 0; no text draws the empty string.
    static void drawText(const std::optional<std::string>& text, gfx::Context& context, const fnd::Rect& rect,
                         const gfx::Font& font, gfx::LineBreakMode lLineBreakMode, gfx::TextAlignment alignment,
                         const gfx::Color& color);
    // The y at which drawText starts the text.
    static double centredTextY(const std::optional<std::string>& text, const fnd::Rect& rect, const gfx::Font& font);
};

}  // namespace tq

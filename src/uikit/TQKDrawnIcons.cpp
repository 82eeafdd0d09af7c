/*
 * Draws small line icons into an off-screen image. iconImage sets up a square context with the
 * colour, line width and round joins and caps, then hands it to one stroke function per icon.
 * These place their shapes by fractions of the side s, so the shapes scale with the icon while the
 * basic line width stays fixed.
 */
#include "uikit/TQKDrawnIcons.h"

#include <algorithm>
#include <numbers>

#include "graphics/ImageContext.h"
#include "graphics/Path.h"
#include "ui/Screen.h"

namespace tq {

namespace {

constexpr double kLineWidth = 1.5;

void strokeCards(gfx::Context& context, double s) {
    // A card in front, the edges of a second one peeking out behind it.
    gfx::Path back;
    // Starts on the front card's top edge and ends on its right edge, leaving out the hidden part:
    // at s = 100 it runs from (30, 32) to (70, 64), and the front card spans x 14 to 70 and y 32
    // to 82.
    back.moveTo({s * 0.3, s * 0.32});
    back.lineTo({s * 0.3, s * 0.14});
    back.lineTo({s * 0.86, s * 0.14});
    back.lineTo({s * 0.86, s * 0.64});
    back.lineTo({s * 0.7, s * 0.64});
    context.addPath(back);
    context.strokePath();
    context.addPath(gfx::Path::roundedRect(fnd::Rect(s * 0.14, s * 0.32, s * 0.56, s * 0.5), s * 0.06));
    context.strokePath();
}

void strokeGrid(gfx::Context& context, double s) {
    // The origin centres the block: at s = 100 three cells of 22 and two gaps of 8 take 82, so it
    // starts at 9.
    const double cell = s * 0.22, gap = s * 0.08, origin = (s - 3 * cell - 2 * gap) / 2;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            context.strokeRect(fnd::Rect(origin + column * (cell + gap), origin + row * (cell + gap), cell, cell));
}

void strokeMapPin(gfx::Context& context, double s) {
    // A round head with a hole, over a point.
    const double cx = s / 2, cy = s * 0.38, r = s * 0.24;
    constexpr double pi = std::numbers::pi;
    gfx::Path head;
    head.addArc({cx, cy}, r, 0, 2 * pi, true);
    context.addPath(head);
    context.strokePath();
    gfx::Path point;
    // Both upper ends lie on the head's circle, as 0.75 squared plus 0.66 squared is about 1, so
    // the point meets the head without a gap.
    point.moveTo({cx - r * 0.75, cy + r * 0.66});
    point.lineTo({cx, s * 0.9});
    point.lineTo({cx + r * 0.75, cy + r * 0.66});
    context.addPath(point);
    context.strokePath();
    gfx::Path hole;
    hole.addArc({cx, cy}, r * 0.35, 0, 2 * pi, true);
    context.addPath(hole);
    context.strokePath();
}

void strokeList(gfx::Context& context, double s) {
    // Three entries: a dot and a line each.
    for (int row = 0; row < 3; ++row) {
        // At s = 100 the rows are centred on 25, 50 and 75.
        const double y = s * (0.25 + 0.25 * row);
        context.fillRect(fnd::Rect(s * 0.14, y - s * 0.05, s * 0.1, s * 0.1));
        gfx::Path line;
        line.moveTo({s * 0.34, y});
        line.lineTo({s * 0.86, y});
        context.addPath(line);
        context.strokePath();
    }
}

void strokeInfo(gfx::Context& context, double s) {
    constexpr double pi = std::numbers::pi;
    const double cx = s / 2, cy = s / 2;
    gfx::Path ring;
    ring.addArc({cx, cy}, s * 0.4, 0, 2 * pi, true);
    context.addPath(ring);
    context.strokePath();
    context.fillRect(fnd::Rect(cx - s * 0.05, s * 0.24, s * 0.1, s * 0.1));
    gfx::Path stem;
    stem.moveTo({cx, s * 0.42});
    stem.lineTo({cx, s * 0.74});
    // The stem grows thicker than the ring once s passes 15. The width stays set on the context,
    // so the ring has to be stroked before this.
    context.setLineWidth(std::max(kLineWidth, s * 0.1));
    context.addPath(stem);
    context.strokePath();
}

}  // namespace

gfx::Image TQKDrawnIcons::iconImage(Icon icon, double side, const gfx::Color& color) {
    if (side <= 0) return gfx::Image();
    gfx::ImageContext context(fnd::Size{side, side}, false, ui::Screen::main().scale());
    context.setStrokeColor(color);
    // Needed besides the stroke colour, as the list and info icons fill their dots.
    context.setFillColor(color);
    context.setLineWidth(kLineWidth);
    context.setLineJoin(gfx::LineJoin::Round);
    context.setLineCap(gfx::LineCap::Round);
    switch (icon) {
        case Icon::Cards: strokeCards(context, side); break;
        case Icon::Grid: strokeGrid(context, side); break;
        case Icon::MapPin: strokeMapPin(context, side); break;
        case Icon::List: strokeList(context, side); break;
        case Icon::Info: strokeInfo(context, side); break;
    }
    return context.makeImage();
}

}  // namespace tq

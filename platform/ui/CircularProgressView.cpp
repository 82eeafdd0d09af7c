/*
 * Paints progress in layers from back to front: outer disc, inner disc, arc, then text, so the
 * order of the drawing steps decides what covers what. The sizes come from preferredDrawingBox,
 * not from the view's bounds. setProgress() only stores the value and asks for a redraw.
 */
#include "ui/CircularProgressView.h"

#include <algorithm>
#include <cmath>

#include "graphics/Context.h"

namespace ui {

CircularProgressView::CircularProgressView(const fnd::Rect& frame) : View(frame) {
    setOpaque(false);
}

void CircularProgressView::setProgress(double progress) {
    // NaN needs its own test, because clamp() would let it through: comparisons with NaN are
    // false.
    progress_ = std::isnan(progress) ? 0 : std::clamp(progress, 0.0, 1.0);
    setNeedsDisplay();
}

void CircularProgressView::drawRect(gfx::Context& context, const fnd::Rect&) {
    const fnd::Rect box = preferredDrawingBox;
    const fnd::Point c{box.midX(), box.midY()};
    const double outer = std::min(box.width(), box.height()) / 2;
    const double thickness = outer * thicknessRatio;
    // A stroke spreads evenly to both sides of its path, so the radius is pulled in by half the
    // thickness. A box of 35 at ratio 0.15 gives outer 17.5, thickness 2.625 and mid 16.1875.
    const double mid = outer - thickness / 2;
    if (outerBackgroundColor) {
        context.setFillColor(*outerBackgroundColor);
        context.addPath(gfx::Path::roundedRect(box, outer));
        context.fillPath();
    }
    if (innerBackgroundColor) {
        context.setFillColor(*innerBackgroundColor);
        const double r = outer - thickness;
        context.addPath(gfx::Path::roundedRect(fnd::Rect(c.x - r, c.y - r, 2 * r, 2 * r), r));
        context.fillPath();
    }
    if (progress_ > 0) {
        gfx::Path arc;
        const double start = -M_PI / 2;
        // Progress 0.25 runs from the top to angle 0, at the right.
        arc.addArc(c, mid, start, start + 2 * M_PI * progress_, true);
        context.setStrokeColor(fillColor);
        context.setLineWidth(thickness);
        context.setLineCap(curvedHead ? gfx::LineCap::Round : gfx::LineCap::Butt);
        context.addPath(arc);
        context.strokePath();
    }
    if (!centredText.empty()) {
        const gfx::Font font = gfx::Font::system(std::max(6.0, outer * 0.6));
        context.drawText(centredText,
                         fnd::Rect(box.minX(), c.y - font.lineHeight() / 2, box.width(), font.lineHeight()),
                         font, textColor, gfx::LineBreakMode::Clip, gfx::TextAlignment::Center);
    }
}

}  // namespace ui

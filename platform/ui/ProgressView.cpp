/*
 * Draws a light track over the whole bounds, then a tint-coloured fill whose width is the stored
 * fraction of the bounds' width.
 */
#include "ui/ProgressView.h"

#include <algorithm>
#include <cmath>

#include "graphics/Context.h"

namespace ui {

ProgressView::ProgressView() : ProgressView(fnd::Rect(0, 0, 150, 2)) {}

ProgressView::ProgressView(const fnd::Rect& frame) : View(frame) {
    setOpaque(false);
}

void ProgressView::setProgress(float progress, bool) {
    // NaN is caught before the clamp, whose comparisons cannot order it, and counts as 0.
    progress_ = std::isnan(progress) ? 0.0f : std::clamp(progress, 0.0f, 1.0f);
    setNeedsDisplay();
}

void ProgressView::drawRect(gfx::Context& context, const fnd::Rect&) {
    const fnd::Rect b = bounds();
    context.setFillColor(gfx::Color::white(0.85));
    context.fillRect(b);
    context.setFillColor(tintColor());
    context.fillRect(fnd::Rect(b.minX(), b.minY(), b.width() * progress_, b.height()));
}

}  // namespace ui

/*
 * Shows a wheel of twelve spokes whose colour and size come from the style. Starting and stopping
 * set a flag and the view's visibility, with hidesWhenStopped_ deciding whether a stopped wheel
 * disappears. Drawing scales to the current bounds.
 */
#include "ui/ActivityIndicator.h"

#include <cmath>

#include "graphics/Context.h"

namespace ui {

ActivityIndicator::ActivityIndicator(ActivityIndicatorStyle style) : style_(style) {
    setStyle(style);
    setOpaque(false);
    setUserInteractionEnabled(false);
    setHidden(true);
}

void ActivityIndicator::setStyle(ActivityIndicatorStyle style) {
    style_ = style;
    // This replaces a colour given to setColor(), so a custom colour has to be set after the
    // style.
    color_ = style == ActivityIndicatorStyle::Gray ? gfx::Color::white(0.5) : gfx::Color::white(1);
    const fnd::Rect f = frame();
    setFrame(fnd::Rect(f.origin, sizeThatFits({})));
}

fnd::Size ActivityIndicator::sizeThatFits(fnd::Size) const {
    return style_ == ActivityIndicatorStyle::WhiteLarge ? fnd::Size{37, 37} : fnd::Size{20, 20};
}

void ActivityIndicator::startAnimating() {
    animating_ = true;
    setHidden(false);
}

void ActivityIndicator::stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicator::setHidesWhenStopped(bool v) {
    hidesWhenStopped_ = v;
    // While animating, the new value is just stored and stopAnimating() applies it; when stopped,
    // it takes effect at once.
    if (!animating_) setHidden(v);
}

void ActivityIndicator::drawRect(gfx::Context& context, const fnd::Rect&) {
    const fnd::Rect b = bounds();
    const double r = std::min(b.width(), b.height()) / 2;
    context.setStrokeColor(color_);
    // At 20 x 20 the radius is 10, so the line is about 1.67 wide and spokes run from 5 to 9 out
    // from the centre. The minimum applies below radius 6.
    context.setLineWidth(std::max(1.0, r / 6));
    context.setLineCap(gfx::LineCap::Round);
    for (int i = 0; i < 12; ++i) {
        const double a = i * M_PI / 6;
        gfx::Path spoke;
        spoke.moveTo({b.midX() + std::cos(a) * r * 0.5, b.midY() + std::sin(a) * r * 0.5});
        spoke.lineTo({b.midX() + std::cos(a) * r * 0.9, b.midY() + std::sin(a) * r * 0.9});
        context.addPath(spoke);
        context.strokePath();
    }
}

}  // namespace ui

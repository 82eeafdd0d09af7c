/*
 * Flips a stored state when a highlighted touch ends inside, and draws a rounded track with a
 * round knob at one end.
 */
#include "ui/Switch.h"

#include "graphics/Context.h"
#include "ui/Touch.h"

namespace ui {

Switch::Switch() : Control(fnd::Rect(0, 0, 51, 31)) {
    // The rounded track leaves the corners unpainted, so what lies behind must show through.
    setOpaque(false);
}

void Switch::setOn(bool on, bool) {
    on_ = on;
    setNeedsDisplay();
}

void Switch::touchesEnded(const std::vector<Touch*>& touches, const Event& event) {
    const bool inside =
        isEnabled() && isHighlighted() && !touches.empty() && pointInside(touches.front()->location(this));
    if (inside) {
        // Flipped before the actions go out, so handlers read the new state.
        setOn(!on_);
        sendActions(ControlEventValueChanged);
    }
    Control::touchesEnded(touches, event);
}

void Switch::drawRect(gfx::Context& context, const fnd::Rect&) {
    const fnd::Rect b = bounds();
    const double r = b.height() / 2;
    context.setFillColor(on_ ? gfx::Color::rgba(0.3, 0.85, 0.39) : gfx::Color::white(0.9));
    context.addPath(gfx::Path::roundedRect(b, r));
    context.fillPath();
    const double d = b.height() - 4;
    // At 51 x 31 the knob is 27 across, at x = 22 when on and x = 2 when off.
    const double x = on_ ? b.maxX() - d - 2 : b.minX() + 2;
    context.setFillColor(gfx::Color::white(1));
    context.addPath(gfx::Path::roundedRect(fnd::Rect(x, b.minY() + 2, d, d), d / 2));
    context.fillPath();
}

}  // namespace ui

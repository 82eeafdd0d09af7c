/*
 * Maps a touch's horizontal position to a value in the range and draws the track as two bars that
 * meet at that value. The touch handlers all go through track(), which notifies on a real change,
 * while setValue clamps silently. Minimum never exceeds maximum, which std::clamp requires.
 */
#include "ui/Slider.h"

#include <algorithm>

#include "graphics/Context.h"
#include "ui/Touch.h"

namespace ui {

void Slider::setMinimumValue(float v) {
    min_ = v;
    // Raising the minimum past the maximum pushes the maximum along: from 0..1, a minimum of 5
    // gives 5..5 and a value of 5.
    if (max_ < min_) max_ = min_;
    setValue(value_);
}

void Slider::setMaximumValue(float v) {
    max_ = v;
    if (min_ > max_) min_ = max_;
    setValue(value_);
}

void Slider::setValue(float v, bool) {
    value_ = std::clamp(v, min_, max_);
    setNeedsDisplay();
}

void Slider::track(const std::vector<Touch*>& touches) {
    if (!isEnabled() || touches.empty() || bounds().width() <= 0) return;
    const double x = touches.front()->location(this).x;
    // In a width of 200 with a range of 0..10, x = 50 gives t = 0.25 and the value 2.5. Touches
    // beyond either end stick to that end.
    const double t = std::clamp((x - bounds().minX()) / bounds().width(), 0.0, 1.0);
    const float v = std::clamp(min_ + float(t) * (max_ - min_), min_, max_);
    if (v == value_) return;
    value_ = v;
    sendActions(ControlEventValueChanged);
}

void Slider::touchesBegan(const std::vector<Touch*>& touches, const Event& event) {
    Control::touchesBegan(touches, event);
    track(touches);
}

void Slider::touchesMoved(const std::vector<Touch*>& touches, const Event& event) {
    track(touches);
    Control::touchesMoved(touches, event);
}

void Slider::touchesEnded(const std::vector<Touch*>& touches, const Event& event) {
    // Runs before the base class ends the touch, so the final value is in place by then.
    if (isHighlighted()) track(touches);
    Control::touchesEnded(touches, event);
}

void Slider::drawRect(gfx::Context& context, const fnd::Rect&) {
    const fnd::Rect b = bounds();
    // An empty range would divide by zero, so it draws as 0.
    const double t = max_ > min_ ? (value_ - min_) / (max_ - min_) : 0;
    context.setFillColor(tintColor());
    context.fillRect(fnd::Rect(b.minX(), b.midY() - 1, b.width() * t, 2));
    context.setFillColor(gfx::Color::white(0.7));
    context.fillRect(fnd::Rect(b.minX() + b.width() * t, b.midY() - 1, b.width() * (1 - t), 2));
}

}  // namespace ui

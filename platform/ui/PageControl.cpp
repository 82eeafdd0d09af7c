/*
 * Keeps a page index inside the page count, draws the pages as a centred row of dots, and turns a
 * tap into a step of one page.
 */
#include "ui/PageControl.h"

#include <algorithm>

#include "graphics/Context.h"
#include "ui/Touch.h"

namespace ui {
namespace {
constexpr double kDot = 7, kGap = 9;
}

void PageControl::setNumberOfPages(int n) {
    pages_ = std::max(0, n);
    // Clamps the index to the new count: with page 4 current, shrinking to 3 pages makes it 2.
    setCurrentPage(current_);
}

void PageControl::setCurrentPage(int page) {
    current_ = std::clamp(page, 0, std::max(0, pages_ - 1));
    setNeedsDisplay();
}

void PageControl::touchesEnded(const std::vector<Touch*>& touches, const Event& event) {
    if (isEnabled() && isHighlighted() && !touches.empty() && pages_ > 0) {
        const fnd::Point p = touches.front()->location(this);
        if (pointInside(p)) {
            const int before = current_;
            // The control's middle decides the direction. At either end the clamp undoes the step,
            // so no event is sent.
            setCurrentPage(p.x >= bounds().midX() ? current_ + 1 : current_ - 1);
            if (current_ != before) sendActions(ControlEventValueChanged);
        }
    }
    Control::touchesEnded(touches, event);
}

void PageControl::drawRect(gfx::Context& context, const fnd::Rect&) {
    const fnd::Rect b = bounds();
    // Three pages take 3 * 7 + 2 * 9 = 39 points.
    const double total = pages_ * kDot + std::max(0, pages_ - 1) * kGap;
    double x = b.midX() - total / 2;
    for (int i = 0; i < pages_; ++i, x += kDot + kGap) {
        context.setFillColor(i == current_ ? gfx::Color::white(1) : gfx::Color::white(1, 0.4));
        context.addPath(gfx::Path::roundedRect(fnd::Rect(x, b.midY() - kDot / 2, kDot, kDot), kDot / 2));
        context.fillPath();
    }
}

}  // namespace ui

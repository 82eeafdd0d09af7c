/*
 * Keeps the colours and direction behind a mutex and passes copies of them to the gradient fill
 * when the view draws. In this class a redraw is requested by setFrame alone, so new colours or a
 * new direction show at the next draw, whatever causes it.
 */
#include "uikit/TQKGradientView.h"

#include "uikit/TQKCoreGraphicsEffects.h"

namespace tq {

std::vector<gfx::Color> TQKGradientView::colors() const {
    std::lock_guard lock(mutex_);
    return colors_;
}

void TQKGradientView::setColors(std::vector<gfx::Color> colors) {
    std::lock_guard lock(mutex_);
    colors_ = std::move(colors);
}

unsigned TQKGradientView::direction() const {
    std::lock_guard lock(mutex_);
    return direction_;
}

void TQKGradientView::setDirection(unsigned direction) {
    std::lock_guard lock(mutex_);
    direction_ = direction;
}

void TQKGradientView::setFrame(const fnd::Rect& frame) {
    ui::View::setFrame(frame);
    // A frame with a zero side has nothing to fill, so no redraw is asked for.
    if (frame.size.width != 0 && frame.size.height != 0) setNeedsDisplay();
}

void TQKGradientView::drawRect(gfx::Context& context, const fnd::Rect& rect) {
    // Both getters return copies, so the fill runs without holding the mutex.
    TQKCoreGraphicsEffects::fillGradientOnContext(context, rect, colors(), direction());
}

}  // namespace tq

/*
 * Scrolls by moving the origin of the view's own bounds, so the offset has no second copy to keep
 * in step. Drags and scrollRectToVisible both end in setContentOffset, which stays silent when the
 * offset is unchanged.
 */
#include "ui/ScrollView.h"

#include <algorithm>

namespace ui {

ScrollView::ScrollView() : ScrollView(fnd::Rect()) {}

ScrollView::ScrollView(const fnd::Rect& frame) : View(frame) {
    setClipsToBounds(true);
}

void ScrollView::setContentOffset(fnd::Point offset, bool) {
    fnd::Rect b = bounds();
    if (b.origin == offset) return;
    b.origin = offset;
    setBounds(b);
    offsetChanged();
    if (auto d = delegate()) d->didScroll(*this);
}

// Content 1000 tall in a view 400 tall with a bottom inset of 50 stops at 650. For content shorter
// than the view, the maximum is raised to the minimum, since std::clamp needs ordered limits.
fnd::Point ScrollView::clampedOffset(fnd::Point offset) const {
    const fnd::Size s = bounds().size;
    const double minX = -contentInset_.left, minY = -contentInset_.top;
    const double maxX = std::max(minX, contentSize_.width + contentInset_.right - s.width);
    const double maxY = std::max(minY, contentSize_.height + contentInset_.bottom - s.height);
    return {std::clamp(offset.x, minX, maxX), std::clamp(offset.y, minY, maxY)};
}

void ScrollView::scrollRectToVisible(const fnd::Rect& rect, bool animated) {
    const fnd::Rect b = bounds();
    fnd::Point o = b.origin;
    if (rect.maxX() > b.maxX()) o.x = rect.maxX() - b.width();
    // Tested after the right edge, against the moved offset, so the left edge wins when the rect
    // is wider than the view.
    if (rect.minX() < o.x) o.x = rect.minX();
    if (rect.maxY() > b.maxY()) o.y = rect.maxY() - b.height();
    if (rect.minY() < o.y) o.y = rect.minY();
    setContentOffset(clampedOffset(o), animated);
}

void ScrollView::drag(fnd::Point toOffset) {
    if (!scrollEnabled_) return;
    auto d = delegate();
    tracking_ = dragging_ = true;
    if (d) d->willBeginDragging(*this);
    setContentOffset(bounces_ ? toOffset : clampedOffset(toOffset));
    tracking_ = dragging_ = false;
    if (d) d->didEndDragging(*this, false);
}

}  // namespace ui

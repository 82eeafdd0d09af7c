/*
 * Compares where a finger went down with where it lifted, and decides once, at the end of the
 * touch. Both points are asked for with the same null view, so their difference is a plain
 * movement.
 */
#include "ui/SwipeGesture.h"

#include <cmath>

namespace ui {

void SwipeGesture::touchesBegan(const std::vector<Touch*>& touches, const Event& event) {
    GestureRecognizer::touchesBegan(touches, event);
    if (event.allTouches().size() > 1)
        setState(GestureState::Failed);
    else if (!touches.empty())
        start_ = touches.front()->location(nullptr);
}

void SwipeGesture::touchesEnded(const std::vector<Touch*>& touches, const Event&) {
    if (state() != GestureState::Possible || touches.empty()) return;
    const fnd::Point p = touches.front()->location(nullptr);
    const double dx = p.x - start_.x, dy = p.y - start_.y;
    unsigned moved = 0;
    // Ties count as horizontal: (40, 10) is right, (10, -40) is up, and (20, 20) is too short and
    // fails.
    if (std::abs(dx) >= std::abs(dy) && std::abs(dx) >= kMinimumDistance)
        moved = dx > 0 ? SwipeRight : SwipeLeft;
    if (std::abs(dy) > std::abs(dx) && std::abs(dy) >= kMinimumDistance) moved = dy > 0 ? SwipeDown : SwipeUp;
    setState((moved & direction_) ? GestureState::Ended : GestureState::Failed);
}

}  // namespace ui

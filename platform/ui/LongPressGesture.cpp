/*
 * Adds up the time a touch is held and turns it, together with movement and lifting, into gesture
 * states. While the gesture is still possible, enough held time begins it, and moving too far or
 * lifting fails it.
 */
#include "ui/LongPressGesture.h"

#include <cmath>

namespace ui {

void LongPressGesture::touchesBegan(const std::vector<Touch*>& touches, const Event& event) {
    GestureRecognizer::touchesBegan(touches, event);
    if (!touches.empty()) start_ = touches.front()->location(nullptr);
    held_ = 0;
}

void LongPressGesture::touchesHeld(double seconds) {
    if (state() != GestureState::Possible) return;
    // Time arrives in pieces: with a minimum of 0.5, two calls of 0.3 begin the gesture on the
    // second.
    held_ += seconds;
    if (held_ >= minimumDuration_) setState(GestureState::Began);
}

void LongPressGesture::touchesMoved(const std::vector<Touch*>& touches, const Event&) {
    if (touches.empty()) return;
    if (state() == GestureState::Began || state() == GestureState::Changed) {
        // Once begun, the movement limit no longer applies.
        setState(GestureState::Changed);
        return;
    }
    const fnd::Point p = touches.front()->location(nullptr);
    // The distance is a straight line from the start: a move of (6, 8) is exactly 10 and still
    // within the default limit.
    if (state() == GestureState::Possible && std::hypot(p.x - start_.x, p.y - start_.y) > allowableMovement_)
        setState(GestureState::Failed);
}

void LongPressGesture::touchesEnded(const std::vector<Touch*>&, const Event&) {
    if (state() == GestureState::Began || state() == GestureState::Changed)
        setState(GestureState::Ended);
    else if (state() == GestureState::Possible)
        setState(GestureState::Failed);
}

void LongPressGesture::reset() {
    GestureRecognizer::reset();
    held_ = 0;
}

}  // namespace ui

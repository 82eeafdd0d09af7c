/*
 * Follows one tap through its touch phases: the start point is noted when fingers land, then
 * wandering, extra fingers or too many taps fail the gesture. Every step leaves at once unless the
 * state is still Possible, so a decided gesture stays decided until reset.
 */
#include "ui/TapGesture.h"

#include <cmath>

namespace ui {
namespace {
constexpr double kSlop = 10;  // points a tapping finger may wander
}

void TapGesture::touchesBegan(const std::vector<Touch*>& touches, const Event& event) {
    // Read before the base class handles the touches, so a later finger does not move the start
    // point.
    const bool first = touches_.empty();
    GestureRecognizer::touchesBegan(touches, event);
    if (state() != GestureState::Possible) return;
    if (first && !touches.empty()) start_ = touches.front()->location(nullptr);
    if (int(event.allTouches().size()) > touchesRequired_) setState(GestureState::Failed);
}

void TapGesture::touchesMoved(const std::vector<Touch*>& touches, const Event&) {
    if (state() != GestureState::Possible || touches.empty()) return;
    const fnd::Point p = touches.front()->location(nullptr);
    if (std::hypot(p.x - start_.x, p.y - start_.y) > kSlop) setState(GestureState::Failed);
}

void TapGesture::touchesEnded(const std::vector<Touch*>& touches, const Event& event) {
    if (state() != GestureState::Possible || isWaiting() || touches.empty()) return;
    const int count = touches.front()->tapCount();
    if (count > taps_ || int(event.allTouches().size()) != touchesRequired_) {
        setState(GestureState::Failed);
        return;
    }
    // Every finger of the tap must be up.
    for (Touch* t : event.allTouches())
        if (t->phase() != TouchPhase::Ended) return;
    // With two taps required, the first lift counts 1 and leaves the state Possible; the second
    // counts 2 and ends it.
    if (count == taps_) setState(GestureState::Ended);
}

void TapGesture::reset() {
    GestureRecognizer::reset();
    start_ = {};
}

}  // namespace ui

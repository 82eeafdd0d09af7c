/*
 * Routes each touch to gesture recognizers first and to the hit view second. began() gathers
 * recognizers from the hit view up to the root; deliver() passes each phase to those not yet
 * finished, lets them resolve, and only then asks whether one has claimed the touches. From the
 * first claim until endSequence(), viewCancelled_ keeps the view out. The recognizer list and that
 * flag outlive a single touch, so endSequence() must run before an unrelated sequence starts.
 */
#include "ui/TouchDelivery.h"

#include <algorithm>

#include "ui/GestureRecognizer.h"
#include "ui/Window.h"

namespace ui {
namespace {

bool recognizing(GestureState s) {
    return s == GestureState::Began || s == GestureState::Changed || s == GestureState::Ended;
}

}  // namespace

bool TouchDelivery::claimed() const {
    return std::any_of(recognizers_.begin(), recognizers_.end(),
                       [](auto& r) { return r->cancelsTouchesInView() && recognizing(r->state()); });
}

void TouchDelivery::began(Touch& touch) {
    View* hit = window_.hitTest(touch.location(&window_));
    touch.setView(hit);
    for (View* v = hit; v; v = v->superview()) {
        for (auto& r : v->gestureRecognizers()) {
            if (!r->isEnabled() || !r->shouldReceive(touch)) continue;
            // A second finger or tap can meet the same recognizer again; it is listed once so that
            // it hears each phase once.
            if (std::find(recognizers_.begin(), recognizers_.end(), r) == recognizers_.end())
                recognizers_.push_back(r);
        }
    }
    active_.push_back(&touch);
    deliver(TouchPhase::Began, touch);
}

void TouchDelivery::moved(Touch& touch) {
    deliver(TouchPhase::Moved, touch);
}

void TouchDelivery::ended(Touch& touch) {
    // Delivered before the erase, so the event's allTouches() still includes the finger being
    // lifted.
    deliver(TouchPhase::Ended, touch);
    std::erase(active_, &touch);
}

void TouchDelivery::cancelled(Touch& touch) {
    deliver(TouchPhase::Cancelled, touch);
    std::erase(active_, &touch);
}

void TouchDelivery::held(double seconds) {
    auto list = recognizers_;
    for (auto& r : list) r->touchesHeld(seconds);
}

void TouchDelivery::deliver(TouchPhase phase, Touch& touch) {
    std::vector<Touch*> touches{&touch};
    std::vector<Touch*> all = active_;
    const Event event(all, touch.timestamp());
    // A copy keeps this loop valid if a callback changes recognizers_.
    auto list = recognizers_;
    for (auto& r : list) {
        const GestureState s = r->state();
        if (s == GestureState::Failed || s == GestureState::Cancelled || s == GestureState::Ended) continue;
        switch (phase) {
            case TouchPhase::Began:
                r->touchesBegan(touches, event);
                break;
            case TouchPhase::Moved:
            case TouchPhase::Stationary:
                r->touchesMoved(touches, event);
                break;
            case TouchPhase::Ended:
                r->touchesEnded(touches, event);
                break;
            case TouchPhase::Cancelled:
                r->touchesCancelled(touches, event);
                break;
        }
    }
    // A separate loop, so the recognizers still in play have all seen this phase before the first
    // one resolves.
    for (auto& r : list) r->resolve();

    View* view = touch.view();
    if (!view || viewCancelled_) return;
    if (claimed()) {
        viewCancelled_ = true;
        // On Began the view has not heard of this touch yet, so it has nothing to cancel.
        if (phase != TouchPhase::Began) view->touchesCancelled(touches, event);
        return;
    }
    switch (phase) {
        case TouchPhase::Began:
            view->touchesBegan(touches, event);
            break;
        case TouchPhase::Moved:
        case TouchPhase::Stationary:
            view->touchesMoved(touches, event);
            break;
        case TouchPhase::Ended:
            view->touchesEnded(touches, event);
            break;
        case TouchPhase::Cancelled:
            view->touchesCancelled(touches, event);
            break;
    }
}

void TouchDelivery::endSequence() {
    auto list = recognizers_;
    for (auto& r : list) r->sequenceEnded();
    for (auto& r : list) r->resolve(true);
    // Reset comes last: resolve(true) still needs the states that the sequence left behind.
    for (auto& r : list) r->reset();
    recognizers_.clear();
    active_.clear();
    viewCancelled_ = false;
}

}  // namespace ui

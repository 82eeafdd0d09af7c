/*
 * Turns taps, swipes, drags and long presses into touch sequences for one window, and typed keys
 * into calls on a text input. Tap, swipe and drag become a list of steps that touches() plays;
 * double tap and long press drive their own TouchDelivery, because they need a tap count or a
 * hold. A sequence lays the window out before the first touch, so hit positions match the current
 * layout, and closes with endSequence().
 */
#include "ui/testing/Finger.h"

#include "foundation/Clock.h"
#include "foundation/Text.h"
#include "ui/Application.h"
#include "ui/TextInput.h"
#include "ui/TouchDelivery.h"
#include "ui/Window.h"

namespace ui::testing {
namespace {

double now() {
    return fnd::Clock::current().monotonic();
}

fnd::Point centreInWindow(const View& view, const Window& window) {
    const fnd::Rect b = view.bounds();
    return view.convertPointTo({b.midX(), b.midY()}, &window);
}

}  // namespace

// Needs a key window to exist already, since the result is dereferenced here. Only a reference is
// kept, so the window must outlive the finger.
Finger::Finger() : window_(*Application::shared().keyWindow()) {}

Finger::Finger(Window& window) : window_(window) {}

void Finger::tap(fnd::Point point) {
    touches({{point, TouchPhase::Began}, {point, TouchPhase::Ended}});
}

void Finger::tap(const View& view) {
    tap(centreInWindow(view, window_));
}

void Finger::doubleTap(fnd::Point point) {
    window_.layoutIfNeeded();
    TouchDelivery delivery(window_);
    // Both taps share one delivery and carry tap counts 1 and 2; endSequence() waits until after
    // the second, so they belong to the same sequence.
    for (int count = 1; count <= 2; ++count) {
        Touch touch(&window_, point, now(), count);
        delivery.began(touch);
        touch.moveTo(point, now(), TouchPhase::Ended);
        delivery.ended(touch);
    }
    delivery.endSequence();
}

void Finger::doubleTap(const View& view) {
    doubleTap(centreInWindow(view, window_));
}

void Finger::longPress(fnd::Point point, const std::vector<fnd::Point>& moves, double seconds) {
    window_.layoutIfNeeded();
    TouchDelivery delivery(window_);
    Touch touch(&window_, point, now());
    delivery.began(touch);
    // Reported before the moves, while the finger is still at its starting point.
    delivery.held(seconds);
    fnd::Point last = point;
    for (auto p : moves) {
        touch.moveTo(p, now(), TouchPhase::Moved);
        delivery.moved(touch);
        last = p;
    }
    // Lifts where the last move ended, or at the starting point when there were no moves.
    touch.moveTo(last, now(), TouchPhase::Ended);
    delivery.ended(touch);
    delivery.endSequence();
}

void Finger::swipe(const View& view, SwipeDirection direction) {
    const fnd::Point c = centreInWindow(view, window_);
    fnd::Point d;
    switch (direction) {
        case SwipeRight:
            d = {100, 0};
            break;
        case SwipeLeft:
            d = {-100, 0};
            break;
        case SwipeUp:
            d = {0, -100};
            break;
        case SwipeDown:
            d = {0, 100};
            break;
    }
    // The half-way point puts a Moved step between down and up: a swipe right from (50, 50) moves
    // through (100, 50) and lifts at (150, 50).
    drag({c, {c.x + d.x / 2, c.y + d.y / 2}, {c.x + d.x, c.y + d.y}});
}

void Finger::drag(const std::vector<fnd::Point>& points) {
    if (points.empty()) return;
    std::vector<Step> steps{{points.front(), TouchPhase::Began}};
    // The first and last points are left out here: of four points, indexes 1 and 2 become moves. A
    // single point gives Began and Ended in the same place, which is a tap.
    for (std::size_t i = 1; i + 1 < points.size(); ++i) steps.push_back({points[i], TouchPhase::Moved});
    steps.push_back({points.back(), TouchPhase::Ended});
    touches(steps);
}

void Finger::touches(const std::vector<Step>& steps) {
    if (steps.empty()) return;
    window_.layoutIfNeeded();
    TouchDelivery delivery(window_);
    Touch touch(&window_, steps.front().point, now());
    bool down = false;
    for (const Step& s : steps) {
        if (s.phase == TouchPhase::Began) {
            // A Began while the finger is down is skipped, and so are other phases while it is up.
            // After an Ended or Cancelled, a new Began starts another touch in the same delivery.
            if (down) continue;
            touch = Touch(&window_, s.point, now());
            delivery.began(touch);
            down = true;
            continue;
        }
        if (!down) continue;
        touch.moveTo(s.point, now(), s.phase);
        if (s.phase == TouchPhase::Ended)
            delivery.ended(touch), down = false;
        else if (s.phase == TouchPhase::Cancelled)
            delivery.cancelled(touch), down = false;
        else
            delivery.moved(touch);
    }
    // Steps that run out with the finger still down get an Ended at the last step's point, so the
    // touch is not left open.
    if (down) {
        touch.moveTo(steps.back().point, now(), TouchPhase::Ended);
        delivery.ended(touch);
    }
    delivery.endSequence();
}

void Finger::typeText(Responder& responder, const std::string& text) {
    auto* input = dynamic_cast<TextInput*>(&responder);
    if (!input) return;
    const std::u16string units = fnd::text::toUtf16(text);
    // Walks UTF-16 units, so "a" followed by a character outside the basic plane is three units
    // but two insertions.
    for (std::size_t i = 0; i < units.size(); ++i) {
        // Keep a surrogate pair together: it is one character.
        const bool pair = units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < units.size();
        input->insertText(fnd::text::fromUtf16(units.substr(i, pair ? 2 : 1)));
        if (pair) ++i;
    }
}

void Finger::pressBackspace(Responder& responder) {
    if (auto* input = dynamic_cast<TextInput*>(&responder)) input->deleteBackward();
}

void Finger::pressReturn(Responder& responder) {
    if (auto* input = dynamic_cast<TextInput*>(&responder)) input->insertReturn();
}

}  // namespace ui::testing

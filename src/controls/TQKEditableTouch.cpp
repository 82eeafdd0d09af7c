/*
 * Carries a touch or a gesture recognizer to observers inside a notification and turns it back
 * into a point for them. The post overloads wrap their argument and send it through the default
 * center; an observer passes the notification to the static location, which unwraps it and asks
 * the wrapper's own location. The wrapper holds plain pointers and so does not prolong the life of
 * what it wraps.
 */
#include "controls/TQKEditableTouch.h"

#include <cassert>

#include "core/TQCLog.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Thread.h"
#include "ui/GestureRecognizer.h"
#include "ui/Touch.h"

namespace tq {

void TQKEditableTouch::post(const ui::Touch& touch) {
    fnd::NotificationCenter::defaultCenter().post(kTQKEditableTouchNotification,
                                                  fnd::Value(std::make_shared<TQKEditableTouch>(touch)));
}

void TQKEditableTouch::post(const ui::GestureRecognizer& recognizer) {
    fnd::NotificationCenter::defaultCenter().post(kTQKEditableTouchNotification,
                                                  fnd::Value(std::make_shared<TQKEditableTouch>(recognizer)));
}

std::optional<fnd::Point> TQKEditableTouch::location(const fnd::Notification& notification, const ui::View* inView) {
    auto touch = notification.object.objectAs<TQKEditableTouch>();
    if (!touch) {
        TQLog("%@ without a touch or gesture recognizer; ignored", std::string(kTQKEditableTouchNotification));
        return std::nullopt;
    }
    return touch->location(inView);
}

void TQKEditableTouch::assertMainThread() { assert(fnd::Thread::isMainThread()); }

fnd::Point TQKEditableTouch::location(const ui::View* inView) const {
    // Each constructor sets one pointer and leaves the other null, so the order of these tests
    // decides nothing.
    if (touch_) return touch_->location(inView);
    if (recognizer_) return recognizer_->location(inView);
    return {};
}

}  // namespace tq

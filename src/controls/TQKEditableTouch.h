#pragma once
// "TQKEditableTouchNotification": the host posts it for touches on the
// screen, so that editable labels, buttons, lists and sliders deselect
// themselves and end editing when a touch lands elsewhere. The library never
// posts it itself.
//
// The notification's object is a TQKEditableTouch wrapping the touch or the
// gesture recognizer; it is valid only while the post runs (observers run on
// the posting thread, which must be the main thread). Any other object is
// ignored with a verbose log line.
#include <memory>
#include <optional>

#include "foundation/Geometry.h"
#include "foundation/Notification.h"
#include "foundation/Value.h"

namespace ui {
class GestureRecognizer;
class Touch;
class View;
}  // namespace ui

namespace tq {

inline constexpr const char* kTQKEditableTouchNotification = "TQKEditableTouchNotification";

class TQKEditableTouch : public fnd::Object {
  public:
    explicit TQKEditableTouch(const ui::Touch& touch) : touch_(&touch) {}
    explicit TQKEditableTouch(const ui::GestureRecognizer& recognizer) : recognizer_(&recognizer) {}

    // Posts the notification for a touch or a recognizer, synchronously.
    static void post(const ui::Touch& touch);
    static void post(const ui::GestureRecognizer& recognizer);
    // The notification's location in the view's coordinates; none for an
    // object that is no TQKEditableTouch.
    static std::optional<fnd::Point> location(const fnd::Notification& notification, const ui::View* inView);
    // Asserts in debug builds that observers run on the main thread.
    static void assertMainThread();

    fnd::Point location(const ui::View* inView) const;

  private:
    const ui::Touch* touch_ = nullptr;
    const ui::GestureRecognizer* recognizer_ = nullptr;
};

}  // namespace tq

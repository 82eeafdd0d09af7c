#pragma once
// A test finger: drives touches through a window as a person would. Each call
// is one whole touch sequence (began ... ended) delivered at once; time does
// not pass except where a call holds the finger still, which it tells the
// recognizers instead of sleeping.
#include <string>
#include <vector>

#include "foundation/Geometry.h"
#include "ui/SwipeGesture.h"
#include "ui/Touch.h"

namespace ui {
class Responder;
class View;
class Window;
}  // namespace ui

namespace ui::testing {

class Finger {
  public:
    // The application's key window unless one is given.
    Finger();
    explicit Finger(Window& window);

    // Points are in the window's coordinates; a view is touched at the centre
    // of its bounds.
    void tap(fnd::Point point);
    void tap(const View& view);
    void doubleTap(fnd::Point point);
    void doubleTap(const View& view);
    // Holds for `seconds`, then moves through the points, then lifts.
    void longPress(fnd::Point point, const std::vector<fnd::Point>& moves = {}, double seconds = 1.0);
    // From the view's centre 100 points in the direction.
    void swipe(const View& view, SwipeDirection direction);
    // Down at the first point, through the others, up at the last.
    void drag(const std::vector<fnd::Point>& points);
    struct Step {
        fnd::Point point;
        TouchPhase phase;
    };
    // One finger through phases given one by one (began, moved…, ended).
    void touches(const std::vector<Step>& steps);

    // Keys typed into a responder that takes text (others ignore them): one
    // insertion per character, so the delegate is asked for each.
    void typeText(Responder& responder, const std::string& text);
    void pressBackspace(Responder& responder);
    void pressReturn(Responder& responder);

  private:
    Window& window_;
};

}  // namespace ui::testing

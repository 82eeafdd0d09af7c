#pragma once
// Delivers the touches of one sequence in a window: the hit view is found
// when a touch begins; the recognizers of the hit view and its ancestors see
// each phase first; the view gets the touches no recognizer claimed (a
// recognizer that recognizes with cancelsTouchesInView cancels them), and
// unhandled touches travel up the responder chain.
//
// A sequence may hold several taps (a double tap); it ends with
// endSequence(), where recognizers still possible fail and those waiting for
// them resolve.
#include <memory>
#include <vector>

#include "ui/Touch.h"

namespace ui {

class GestureRecognizer;
class Window;

class TouchDelivery {
  public:
    explicit TouchDelivery(Window& window) : window_(window) {}

    void began(Touch& touch);
    void moved(Touch& touch);
    void ended(Touch& touch);
    void cancelled(Touch& touch);
    // Time passes with the touches held still.
    void held(double seconds);
    void endSequence();

  private:
    void deliver(TouchPhase phase, Touch& touch);
    bool claimed() const;
    Window& window_;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
    std::vector<Touch*> active_;
    bool viewCancelled_ = false;
};

}  // namespace ui

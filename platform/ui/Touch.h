#pragma once
// One finger on the screen during a touch sequence, and the event that
// carries the touches of one phase. Locations are kept in window
// coordinates and converted on request.
#include <vector>

#include "foundation/Geometry.h"

namespace ui {

class View;
class Window;

enum class TouchPhase { Began = 0, Moved = 1, Stationary = 2, Ended = 3, Cancelled = 4 };

class Touch {
  public:
    Touch(Window* window, fnd::Point windowPoint, double timestamp, int tapCount = 1)
        : window_(window),
          location_(windowPoint),
          previous_(windowPoint),
          timestamp_(timestamp),
          tapCount_(tapCount) {}

    TouchPhase phase() const { return phase_; }
    // The location in a view's coordinates (none: the window's).
    fnd::Point location(const View* inView) const;
    fnd::Point previousLocation(const View* inView) const;
    // The view the touch began on (the hit view).
    View* view() const { return view_; }
    Window* window() const { return window_; }
    int tapCount() const { return tapCount_; }
    double timestamp() const { return timestamp_; }

    // --- for the driver
    void moveTo(fnd::Point windowPoint, double timestamp, TouchPhase phase);
    void setView(View* view) { view_ = view; }

  private:
    Window* window_;
    View* view_ = nullptr;
    fnd::Point location_;
    fnd::Point previous_;
    double timestamp_;
    int tapCount_;
    TouchPhase phase_ = TouchPhase::Began;
};

class Event {
  public:
    explicit Event(std::vector<Touch*> touches, double timestamp)
        : touches_(std::move(touches)), timestamp_(timestamp) {}
    const std::vector<Touch*>& allTouches() const { return touches_; }
    double timestamp() const { return timestamp_; }

  private:
    std::vector<Touch*> touches_;
    double timestamp_;
};

}  // namespace ui

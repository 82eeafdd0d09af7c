/*
 * Turns a touch's stored points into a view's own space through View::convertPointFrom, and
 * records each move.
 */
#include "ui/Touch.h"

#include "ui/Window.h"

namespace ui {

fnd::Point Touch::location(const View* inView) const {
    return inView ? inView->convertPointFrom(location_, window_) : location_;
}

fnd::Point Touch::previousLocation(const View* inView) const {
    return inView ? inView->convertPointFrom(previous_, window_) : previous_;
}

void Touch::moveTo(fnd::Point windowPoint, double timestamp, TouchPhase phase) {
    // Saved first, since the next line overwrites it.
    previous_ = location_;
    location_ = windowPoint;
    timestamp_ = timestamp;
    phase_ = phase;
}

}  // namespace ui

#pragma once
// Recognizes one finger moving far enough in one of the allowed directions.
#include "ui/GestureRecognizer.h"

namespace ui {

enum SwipeDirection : unsigned { SwipeRight = 1, SwipeLeft = 2, SwipeUp = 4, SwipeDown = 8 };

class SwipeGesture : public GestureRecognizer {
  public:
    static constexpr double kMinimumDistance = 30;

    unsigned direction() const { return direction_; }
    void setDirection(unsigned d) { direction_ = d; }

    void touchesBegan(const std::vector<Touch*>& touches, const Event& event) override;
    void touchesEnded(const std::vector<Touch*>& touches, const Event& event) override;

  private:
    unsigned direction_ = SwipeRight;
    fnd::Point start_;
};

}  // namespace ui

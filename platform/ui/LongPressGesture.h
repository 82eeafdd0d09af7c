#pragma once
// Recognizes a finger held still for the minimum duration; reports began,
// then changed for each move, then ended when the finger lifts.
#include "ui/GestureRecognizer.h"

namespace ui {

class LongPressGesture : public GestureRecognizer {
  public:
    double minimumDuration() const { return minimumDuration_; }
    void setMinimumDuration(double s) { minimumDuration_ = s; }
    double allowableMovement() const { return allowableMovement_; }
    void setAllowableMovement(double p) { allowableMovement_ = p; }

    void touchesBegan(const std::vector<Touch*>& touches, const Event& event) override;
    void touchesMoved(const std::vector<Touch*>& touches, const Event& event) override;
    void touchesEnded(const std::vector<Touch*>& touches, const Event& event) override;
    void touchesHeld(double seconds) override;
    void reset() override;

  private:
    double minimumDuration_ = 0.5;
    double allowableMovement_ = 10;
    double held_ = 0;
    fnd::Point start_;
};

}  // namespace ui

#pragma once
// Recognizes taps: the required number of touches lifted without moving far,
// the required number of times (the touches' tap count).
#include "ui/GestureRecognizer.h"

namespace ui {

class TapGesture : public GestureRecognizer {
  public:
    int numberOfTapsRequired() const { return taps_; }
    void setNumberOfTapsRequired(int n) { taps_ = n < 1 ? 1 : n; }
    int numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(int n) { touchesRequired_ = n < 1 ? 1 : n; }

    void touchesBegan(const std::vector<Touch*>& touches, const Event& event) override;
    void touchesMoved(const std::vector<Touch*>& touches, const Event& event) override;
    void touchesEnded(const std::vector<Touch*>& touches, const Event& event) override;
    void reset() override;

  private:
    int taps_ = 1;
    int touchesRequired_ = 1;
    fnd::Point start_;
};

}  // namespace ui

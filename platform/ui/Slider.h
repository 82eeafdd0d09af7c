#pragma once
// A value between a minimum and a maximum chosen by dragging along the track.
// Moving the thumb sends value changed; lifting the finger sends touch up
// inside or outside as any control does. Values set from code are clamped
// and send nothing.
#include "ui/Control.h"

namespace ui {

class Slider : public Control {
  public:
    using Control::Control;
    float minimumValue() const { return min_; }
    void setMinimumValue(float v);
    float maximumValue() const { return max_; }
    void setMaximumValue(float v);
    float value() const { return value_; }
    void setValue(float v, bool animated = false);

    void touchesBegan(const std::vector<Touch*>& touches, const Event& event) override;
    void touchesMoved(const std::vector<Touch*>& touches, const Event& event) override;
    void touchesEnded(const std::vector<Touch*>& touches, const Event& event) override;
    void drawRect(gfx::Context& context, const fnd::Rect& rect) override;

  private:
    void track(const std::vector<Touch*>& touches);
    float min_ = 0, max_ = 1, value_ = 0;
};

}  // namespace ui

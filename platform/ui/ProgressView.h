#pragma once
// A bar showing progress from 0 to 1 (values outside are clamped).
#include "ui/View.h"

namespace ui {

class ProgressView : public View {
  public:
    ProgressView();  // 150 x 2
    explicit ProgressView(const fnd::Rect& frame);
    float progress() const { return progress_; }
    void setProgress(float progress, bool animated = false);
    void drawRect(gfx::Context& context, const fnd::Rect& rect) override;

  private:
    float progress_ = 0;
};

}  // namespace ui

#pragma once
// A view that would blur what lies behind it; here the style is only a flag
// callers read (nothing is blurred).
#include "ui/View.h"

namespace ui {

enum class BlurStyle { Light = 0, Dark = 1 };

class BlurView : public View {
  public:
    explicit BlurView(BlurStyle style = BlurStyle::Light, const fnd::Rect& frame = {})
        : View(frame), style_(style) {}
    BlurStyle style() const { return style_; }

  private:
    BlurStyle style_;
};

}  // namespace ui

#pragma once
// A text view that draws a grey placeholder while it holds no text.
#include <string>

#include "ui/TextView.h"

namespace tq {

class TQKPlaceholderTextView : public ui::TextView {
  public:
    using ui::TextView::TextView;

    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string placeholder);

    void drawRect(gfx::Context& context, const fnd::Rect& rect) override;

  private:
    std::string placeholder_;
};

}  // namespace tq

#pragma once
// Dots for pages. A tap right of the current dot moves to the next page, left
// of it to the previous one, sending value changed when the page changed.
#include "ui/Control.h"

namespace ui {

class PageControl : public Control {
  public:
    using Control::Control;
    int numberOfPages() const { return pages_; }
    void setNumberOfPages(int n);
    int currentPage() const { return current_; }
    // Clamped to the pages there are.
    void setCurrentPage(int page);

    void touchesEnded(const std::vector<Touch*>& touches, const Event& event) override;
    void drawRect(gfx::Context& context, const fnd::Rect& rect) override;

  private:
    int pages_ = 0;
    int current_ = 0;
};

}  // namespace ui

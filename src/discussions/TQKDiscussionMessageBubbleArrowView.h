#pragma once
// The small triangle that joins a message bubble to its sender mark.
// Direction 0 points left (another user's message), 1 points right (the
// user's own, in the older cell); any other direction draws nothing.
#include "graphics/Color.h"
#include "ui/View.h"

namespace tq {

class TQKDiscussionMessageBubbleArrowView : public ui::View {
  public:
    explicit TQKDiscussionMessageBubbleArrowView(const fnd::Rect& frame = {});

    std::int64_t arrowDirection() const { return arrowDirection_; }
    void setArrowDirection(std::int64_t direction) { arrowDirection_ = direction; }
    const gfx::Color& fillColor() const { return fillColor_; }
    void setFillColor(const gfx::Color& color) { fillColor_ = color; }

    void drawRect(gfx::Context& context, const fnd::Rect& rect) override;

  private:
    std::int64_t arrowDirection_ = 0;
    gfx::Color fillColor_ = gfx::Color::white(0.95);
};

}  // namespace tq

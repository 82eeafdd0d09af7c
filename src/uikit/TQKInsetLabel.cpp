/*
 * Shrinks the text rectangle by the insets before the plain label draws in it: 100 x 30 with left
 * 10 and right 5 leaves 85 points of width.
 */
#include "uikit/TQKInsetLabel.h"

namespace tq {

void TQKInsetLabel::drawTextInRect(gfx::Context& context, const fnd::Rect& rect) {
    const auto& e = textEdgeInsets_;
    ui::Label::drawTextInRect(context, fnd::Rect(rect.origin.x + e.left, rect.origin.y + e.top,
                                                 rect.size.width - e.left - e.right,
                                                 rect.size.height - e.top - e.bottom));
}

}  // namespace tq

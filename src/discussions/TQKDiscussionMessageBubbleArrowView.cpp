/*
 * Fills one right-angled triangle whose corners come from the rectangle given to the draw call;
 * the direction chooses the side that holds the upright edge.
 */
#include "discussions/TQKDiscussionMessageBubbleArrowView.h"

#include "graphics/Context.h"
#include "graphics/Path.h"

namespace tq {

TQKDiscussionMessageBubbleArrowView::TQKDiscussionMessageBubbleArrowView(const fnd::Rect& frame) : ui::View(frame) {
    setBackgroundColor(gfx::Color::white(0, 0));
}

void TQKDiscussionMessageBubbleArrowView::drawRect(gfx::Context& context, const fnd::Rect& rect) {
    const fnd::Point topLeft{rect.origin.x, rect.origin.y};
    const fnd::Point topRight{rect.origin.x + rect.size.width, rect.origin.y};
    const fnd::Point bottomLeft{rect.origin.x, rect.origin.y + rect.size.height};
    const fnd::Point bottomRight{rect.origin.x + rect.size.width, rect.origin.y + rect.size.height};
    gfx::Path triangle;
    // For a rectangle 8 wide and 12 high at the origin the corners are (8,0), (0,0) and (8,12):
    // the upright edge is on the right, the tip at the top left.
    if (arrowDirection_ == 0) {
        triangle.moveTo(topRight);
        triangle.lineTo(topLeft);
        triangle.lineTo(bottomRight);
    } else if (arrowDirection_ == 1) {
        triangle.moveTo(topLeft);
        triangle.lineTo(topRight);
        triangle.lineTo(bottomLeft);
    } else {
        return;
    }
    triangle.close();
    context.setFillColor(fillColor_);
    context.addPath(triangle);
    context.fillPath();
}

}  // namespace tq

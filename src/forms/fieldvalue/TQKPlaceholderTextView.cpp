/*
 * Shows the inherited text view as usual, or paints the placeholder instead while the text is
 * empty and a placeholder is set.
 */
#include "forms/fieldvalue/TQKPlaceholderTextView.h"

#include <algorithm>

#include "graphics/Context.h"

namespace tq {

void TQKPlaceholderTextView::setPlaceholder(std::string placeholder) {
    // An equal string asks for no redraw.
    if (placeholder == placeholder_) return;
    placeholder_ = std::move(placeholder);
    setNeedsDisplay();
}

void TQKPlaceholderTextView::drawRect(gfx::Context& context, const fnd::Rect& rect) {
    if (!text().empty() || placeholder_.empty()) {
        ui::TextView::drawRect(context, rect);
        return;
    }
    const fnd::Rect b = bounds();
    const auto& inset = textContainerInset();
    const double pad = textContainer().lineFragmentPadding;
    // With bounds 100 wide, side insets of 8 and a padding of 5, the text gets 100 - 8 - 8 - 10 =
    // 74. The clamps stop a tiny view from giving a negative size.
    context.drawText(placeholder_,
                     fnd::Rect(inset.left + pad, inset.top, std::max(0.0, b.width() - inset.left - inset.right - 2 * pad),
                               std::max(0.0, b.height() - inset.top)),
                     font(), gfx::Color::white(2.0 / 3.0), gfx::LineBreakMode::WordWrap, textAlignment());
}

}  // namespace tq

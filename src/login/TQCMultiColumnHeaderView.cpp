/*
 * Paints a background and a row of centred titles, each in an equal share of the width, and
 * redraws after a layout because the shares follow the bounds.
 */
#include "login/TQCMultiColumnHeaderView.h"

#include "uikit/TQKCoreGraphicsEffects.h"

namespace tq {

void TQCMultiColumnHeaderView::layoutSubviews() {
    ui::View::layoutSubviews();
    setNeedsDisplay();
}

void TQCMultiColumnHeaderView::drawRect(gfx::Context& context, const fnd::Rect& rect) {
    TQKCoreGraphicsEffects::fillRect(rect, context, backgroundColor().value_or(gfx::Color::white(1, 0)));
    if (titles_.empty()) return;
    // Three titles over 600 points get 200 each; the second is drawn from 220 and 160 wide.
    const float share = static_cast<float>(bounds().size.width) / static_cast<float>(titles_.size());
    float x = 0;
    for (const auto& title : titles_) {
        TQKCoreGraphicsEffects::drawText(title, context, {x + 20, 0, share - 40, rect.size.height},
                                         gfx::Font::system(15), gfx::LineBreakMode::WordWrap,
                                         gfx::TextAlignment::Center, gfx::Color::white(1));
        x += share;
    }
}

}  // namespace tq

/*
 * Paints one table row from what the cell's datasource answers. The background comes first, then
 * for each column the source is asked for a width and for text and style, and the running x moves
 * on by that width. Without a cell or a source only the background is drawn.
 */
#include "login/TQCMultiColumnView.h"

#include "login/TQCColumnCell.h"
#include "uikit/TQKCoreGraphicsEffects.h"

namespace tq {

void TQCMultiColumnView::drawRect(gfx::Context& context, const fnd::Rect& rect) {
    ui::View::drawRect(context, rect);
    auto owner = cell();
    if (owner && owner->isSelected()) {
        TQKCoreGraphicsEffects::linearGradientOnContext(context, rect,
                                                        gfx::Color::rgba(5 / 255.0, 140 / 255.0, 245 / 255.0),
                                                        gfx::Color::rgba(1 / 255.0, 93 / 255.0, 230 / 255.0));
    } else {
        TQKCoreGraphicsEffects::fillRect(rect, context,
                                         owner ? owner->backgroundColor().value_or(gfx::Color::white(1, 0))
                                               : gfx::Color::white(1, 0));
    }
    auto source = owner ? owner->datasource() : nullptr;
    if (!source) return;
    const int columns = source->columnCellNumberOfColumns(*owner, owner->indexPath());
    const float padding = static_cast<float>(owner->cellpadding());
    const float height = static_cast<float>(rect.size.height);
    float x = 0;
    for (int column = 0; column < columns; ++column) {
        const float width = source->columnCellWidthForColumn(*owner, column);
        std::optional<std::string> text;
        std::optional<gfx::Font> font;
        int lineBreak = 0;
        int alignment = 1;
        std::optional<gfx::Color> color;
        // The source has to call the function it is given before it returns, since that function
        // writes to the locals of this pass. If it does not call, the defaults above stand and
        // there is no text.
        source->columnCellConfigure(*owner, owner->indexPath(), column,
                                    [&](const std::optional<std::string>& t, const std::optional<gfx::Font>& f, int l,
                                        int a, const std::optional<gfx::Color>& c) {
                                        text = t, font = f, lineBreak = l, alignment = a, color = c;
                                    });
        // Overrides the source's colour, so the text stands out from the blue gradient.
        if (owner->isSelected()) color = gfx::Color::white(1);
        TQKCoreGraphicsEffects::drawText(text, context, {x + padding, 0, width - 2 * padding, height},
                                         font.value_or(gfx::Font::system(15)),
                                         static_cast<gfx::LineBreakMode>(lineBreak),
                                         static_cast<gfx::TextAlignment>(alignment),
                                         color.value_or(gfx::Color::white(0)));
        // With widths 100 and 80 and a padding of 8, the texts start at 8 and 108, 84 and 64 wide,
        // and the separators fall at 99 and 179.
        x += width;
        TQKCoreGraphicsEffects::drawLineOnContext(context, {x - 1, 0}, {x - 1, height}, owner->borderColor(), 1.0f);
    }
}

}  // namespace tq

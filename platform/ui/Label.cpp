/*
 * Holds a label's text in plain or attributed form, measures it and draws it into a context.
 * drawRect hands over to drawTextInRect, which asks textRectForBounds for the text's height and
 * places a band of that height in the rectangle. While attributed text is set it is what gets
 * measured and drawn, and the label's own font, colour and shadow are not applied. The plain
 * string mirrors its characters, so drawRect's empty check covers both forms.
 */
#include "ui/Label.h"

#include <algorithm>

#include "graphics/Context.h"
#include "graphics/TextLayout.h"
#include "graphics/TextMeasurer.h"
#include "ui/Appearance.h"

namespace ui {

Label::Label() : Label(fnd::Rect()) {}

Label::Label(const fnd::Rect& frame) : View(frame), font_(gfx::Font::system(17)) {
    const auto& look = Appearance::shared().label;
    if (look.font) font_ = *look.font;
    if (look.color) textColor_ = *look.color;
    setOpaque(false);
    setUserInteractionEnabled(false);
}

void Label::setText(std::string text) {
    text_ = std::move(text);
    // Attributed text takes precedence when measuring and drawing, so leaving it set would hide
    // the new plain text.
    attributed_.reset();
    setNeedsDisplay();
}

void Label::setAttributedText(std::optional<gfx::AttributedString> text) {
    attributed_ = std::move(text);
    // Passing no value clears the plain text too, and drawRect then draws nothing.
    text_ = attributed_ ? attributed_->string() : std::string();
    setNeedsDisplay();
}

fnd::Size Label::sizeThatFits(fnd::Size size) const {
    const fnd::Size max{size.width > 0 ? size.width : 10000, size.height > 0 ? size.height : 10000};
    auto m = gfx::TextMeasurer::shared();
    if (attributed_) return m->size(*attributed_, max, lineBreakMode_, numberOfLines_);
    return m->size(text_, font_, max, lineBreakMode_, numberOfLines_);
}

fnd::Rect Label::textRectForBounds(const fnd::Rect& bounds, int numberOfLines) const {
    const fnd::Size max{bounds.width() > 0 ? bounds.width() : 10000,
                        bounds.height() > 0 ? bounds.height() : 10000};
    auto m = gfx::TextMeasurer::shared();
    fnd::Size s = attributed_ ? m->size(*attributed_, max, lineBreakMode_, numberOfLines)
                              : m->size(text_, font_, max, lineBreakMode_, numberOfLines);
    // Bounds with zero width are measured as if 10000 wide; this clamp brings the result back to
    // 0.
    s.width = std::min(s.width, bounds.width());
    s.height = std::min(s.height, bounds.height());
    return fnd::Rect(bounds.origin, s);
}

fnd::Rect Label::boundingRectForCharacterRange(fnd::Range range) const {
    gfx::TextAttributes a;
    a.font = font_;
    gfx::TextLayout layout(attributed_ ? *attributed_ : gfx::AttributedString(text_, a),
                           {bounds().width(), 0});
    layout.setLineFragmentPadding(0);
    return layout.boundingRect(range);
}

void Label::drawTextInRect(gfx::Context& context, const fnd::Rect& rect) {
    // Text 20 high in a rectangle 40 high starts (40 - 20) / 2 = 10 below its minY.
    const fnd::Rect used = textRectForBounds(rect, numberOfLines_);
    // The full width keeps the alignment; the height is the text's, centred.
    const fnd::Rect target(rect.minX(), rect.minY() + (rect.height() - used.height()) / 2, rect.width(),
                           used.height());
    if (attributed_) {
        context.drawText(*attributed_, target, lineBreakMode_, alignment_);
        return;
    }
    const gfx::Color color = highlighted_ && highlightedTextColor_ ? *highlightedTextColor_ : textColor_;
    // The shadow goes first so that the text is painted over it.
    if (shadowColor_) {
        context.drawText(text_, target.offsetBy(shadowOffset_.width, shadowOffset_.height), font_,
                         *shadowColor_, lineBreakMode_, alignment_);
    }
    context.drawText(text_, target, font_, color, lineBreakMode_, alignment_);
}

void Label::drawRect(gfx::Context& context, const fnd::Rect& rect) {
    if (text_.empty()) return;
    drawTextInRect(context, rect);
}

}  // namespace ui

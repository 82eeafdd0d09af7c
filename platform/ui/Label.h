#pragma once
// A label: text in one font and colour (or attributed text) laid out by the
// shared TextMeasurer, centred vertically in its bounds.
#include <optional>
#include <string>

#include "foundation/Range.h"
#include "graphics/AttributedString.h"
#include "graphics/Color.h"
#include "graphics/Font.h"
#include "graphics/TextStyle.h"
#include "ui/View.h"

namespace ui {

class Label : public View {
  public:
    // Font and colour come from the appearance defaults when set there.
    Label();
    explicit Label(const fnd::Rect& frame);

    const std::string& text() const { return text_; }
    void setText(std::string text);
    // Setting attributed text replaces the text with its characters.
    const std::optional<gfx::AttributedString>& attributedText() const { return attributed_; }
    void setAttributedText(std::optional<gfx::AttributedString> text);
    const gfx::Font& font() const { return font_; }
    void setFont(const gfx::Font& font) { font_ = font; }
    const gfx::Color& textColor() const { return textColor_; }
    void setTextColor(const gfx::Color& c) { textColor_ = c; }
    std::optional<gfx::Color> highlightedTextColor() const { return highlightedTextColor_; }
    void setHighlightedTextColor(std::optional<gfx::Color> c) { highlightedTextColor_ = c; }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h) { highlighted_ = h; }
    gfx::TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(gfx::TextAlignment a) { alignment_ = a; }
    // 0: as many lines as fit.
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int n) { numberOfLines_ = n < 0 ? 0 : n; }
    gfx::LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(gfx::LineBreakMode m) { lineBreakMode_ = m; }
    std::optional<gfx::Color> shadowColor() const { return shadowColor_; }
    void setShadowColor(std::optional<gfx::Color> c) { shadowColor_ = c; }
    fnd::Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(fnd::Size s) { shadowOffset_ = s; }
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
    void setAdjustsFontSizeToFitWidth(bool v) { adjustsFontSize_ = v; }
    double minimumScaleFactor() const { return minimumScaleFactor_; }
    void setMinimumScaleFactor(double f) { minimumScaleFactor_ = f; }
    double minimumFontSize() const { return minimumFontSize_; }
    void setMinimumFontSize(double s) { minimumFontSize_ = s; }

    // The measured text within the size (a side that is not positive means
    // 10000), counting numberOfLines.
    fnd::Size sizeThatFits(fnd::Size size) const override;
    // The rectangle around a range of characters (UTF-16 units) with the text
    // laid out at the label's width and no padding.
    fnd::Rect boundingRectForCharacterRange(fnd::Range range) const;
    // Where the text goes within the bounds: the measured text's size at the
    // bounds' top left, at most the bounds.
    virtual fnd::Rect textRectForBounds(const fnd::Rect& bounds, int numberOfLines) const;
    // Draws the text centred vertically in the rectangle.
    virtual void drawTextInRect(gfx::Context& context, const fnd::Rect& rect);
    void drawRect(gfx::Context& context, const fnd::Rect& rect) override;

  private:
    std::string text_;
    std::optional<gfx::AttributedString> attributed_;
    gfx::Font font_;
    gfx::Color textColor_ = gfx::Color::white(0);
    std::optional<gfx::Color> highlightedTextColor_;
    bool highlighted_ = false;
    gfx::TextAlignment alignment_ = gfx::TextAlignment::Left;
    int numberOfLines_ = 1;
    gfx::LineBreakMode lineBreakMode_ = gfx::LineBreakMode::TruncateTail;
    std::optional<gfx::Color> shadowColor_;
    fnd::Size shadowOffset_{0, -1};
    bool adjustsFontSize_ = false;
    double minimumScaleFactor_ = 0;
    double minimumFontSize_ = 0;
};

}  // namespace ui

#pragma once
// Measures text for layout. A measurer supplies the widths of single-line
// pieces and the vertical metrics of a font; line breaking is shared by every
// measurer so that drawing, sizing and text layout agree on the lines.
//
// One measurer is shared by the whole process. Tests set the fixed measurer
// before any view is made (some callers keep metrics once per process).
//
// Line breaking: lines end at line feeds (and CR, CR LF, U+2028, U+2029).
// Word wrap breaks after blanks, and inside a word only when the word alone is
// wider than the line; char wrap breaks between any two characters; clip and
// the truncating modes wrap like word wrap and only change how the last
// visible line is drawn. Trailing blanks take no width. A text that ends with a
// line feed has no extra empty line. A maximum width or height that is not
// positive means no limit.
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/Geometry.h"
#include "foundation/Range.h"
#include "graphics/AttributedString.h"
#include "graphics/Font.h"
#include "graphics/TextStyle.h"

namespace gfx {

// One laid-out line: its units (with its trailing blanks and line break), the
// width of what shows, its height and the ascent of its tallest font.
struct TextLine {
    fnd::Range range;
    double width = 0;
    double height = 0;
    double ascent = 0;
};

class TextMeasurer {
  public:
    virtual ~TextMeasurer() = default;

    // --- what each measurer supplies
    // Width of a piece of text on one line in one font (no line breaks inside).
    virtual double advance(std::u16string_view text, const Font& font) const = 0;
    virtual double lineHeight(const Font& font) const = 0;
    virtual double ascender(const Font& font) const = 0;
    virtual double descender(const Font& font) const = 0;  // negative

    // --- shared layout
    // Size of the text within maxSize, counting at most maxLines lines (0: no
    // limit) and only the lines that fit in the height (at least one). The
    // width never exceeds a positive maximum width. Empty text measures 0 x 0.
    fnd::Size size(std::string_view text, const Font& font, fnd::Size maxSize,
                   LineBreakMode mode = LineBreakMode::WordWrap, int maxLines = 0) const;
    fnd::Size size(const AttributedString& text, fnd::Size maxSize,
                   LineBreakMode mode = LineBreakMode::WordWrap, int maxLines = 0) const;
    // Lines of the text within a width. Breaking stops once it has made
    // maxLines lines (0: no count), or at least two lines that together are
    // taller than maxHeight (not positive: no limit): past the height the last
    // line given is the first that does not show, which tells a caller that
    // more text follows. A long word is measured only as far as a line needs,
    // so the cost of a limited call follows what it gives, not the length of
    // the text.
    std::vector<TextLine> lines(const AttributedString& text, double maxWidth, LineBreakMode mode,
                                int maxLines = 0, double maxHeight = 0) const;
    // Width of a range of the text set on one line.
    double width(const AttributedString& text, fnd::Range range) const;
    double width(std::string_view text, const Font& font) const;

    // One line cut to the width with an ellipsis ("…", in the attributes of
    // the unit it replaces) at the head, tail or middle as the mode says (tail
    // for any other mode). With `more` (text follows that will not show) the
    // ellipsis shows even when the line fits. Empty when not even the ellipsis fits.
    AttributedString truncated(const AttributedString& line, double width, LineBreakMode mode,
                               bool more) const;

    // Font of a unit of attributed text with no font of its own.
    static Font defaultFont() { return Font::system(12); }

    // --- the process-wide measurer (pango unless a test sets another)
    static std::shared_ptr<TextMeasurer> shared();
    static void setShared(std::shared_ptr<TextMeasurer> measurer);
    static void resetForTesting();
};

}  // namespace gfx

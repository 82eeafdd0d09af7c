#pragma once
// Lays attributed text out in a container of a given size, line fragment by
// line fragment, with the shared measurer's line breaking, and answers where
// characters are. One glyph stands for each UTF-16 unit, so glyph ranges are
// character ranges. All rectangles and points are in the container's
// coordinates: the first line starts at its top, and each line's text starts
// lineFragmentPadding in from the left. Text is laid out left-aligned.
#include <vector>

#include "foundation/Geometry.h"
#include "foundation/Range.h"
#include "graphics/AttributedString.h"
#include "graphics/TextStyle.h"

namespace gfx {

class TextLayout {
  public:
    struct LineFragment {
        fnd::Rect rect;      // the whole width of the container
        fnd::Rect usedRect;  // the padding and the text that shows
        fnd::Range range;    // units, with trailing blanks and the line break
    };

    // A width or height that is not positive means no limit.
    explicit TextLayout(AttributedString text = {}, fnd::Size containerSize = {});

    void setText(AttributedString text);
    void setContainerSize(fnd::Size size);
    void setLineFragmentPadding(double padding);  // 5 unless set
    void setLineBreakMode(LineBreakMode mode);
    const AttributedString& text() const { return text_; }
    fnd::Size containerSize() const { return containerSize_; }
    double lineFragmentPadding() const { return padding_; }
    LineBreakMode lineBreakMode() const { return mode_; }

    // Lines that fit the container's height (at least one when there is text).
    const std::vector<LineFragment>& lineFragments() const;
    // The union of the used rectangles.
    fnd::Rect usedRect() const;

    // The rectangle around the characters of the range (a zero-width rectangle
    // at the position for an empty range); ranges are cut to the text.
    fnd::Rect boundingRect(fnd::Range range) const;
    // The part of the range on its first line.
    fnd::Rect firstRect(fnd::Range range) const;
    // The character under the point, or the nearest one on the nearest line;
    // 0 for empty text.
    std::uint64_t characterIndexAt(fnd::Point point) const;
    // Where the insertion point before the index shows (2 points wide). The
    // end of a text that ends with a line break is on a new line below.
    fnd::Rect caretRect(std::uint64_t index) const;

  private:
    void layout() const;
    double xOf(const LineFragment& line, std::uint64_t index) const;
    const LineFragment* lineFor(std::uint64_t index) const;
    // The rectangles of the range, one per line it touches.
    std::vector<fnd::Rect> rectsFor(fnd::Range range) const;

    AttributedString text_;
    fnd::Size containerSize_;
    double padding_ = 5;
    LineBreakMode mode_ = LineBreakMode::WordWrap;
    mutable bool valid_ = false;
    mutable std::vector<LineFragment> lines_;
};

}  // namespace gfx

/*
 * Breaks a text into stacked line rectangles when first asked and answers questions about
 * positions from them. The setters store a value and clear valid_; the queries then reach
 * layout(), which refills lines_ only if that flag is clear. Ranges become rectangles through
 * rectsFor() and xOf(), points become indexes in characterIndexAt(), and ranges without a
 * rectangle fall back to caretRect(). Const calls write the cached lines without a lock, so an
 * object belongs to one thread at a time.
 */
#include "graphics/TextLayout.h"

#include <cmath>
#include <limits>

#include "graphics/TextMeasurer.h"
#include "graphics/internal/TextLimits.h"

namespace gfx {

namespace {

constexpr double kCaretWidth = 2;

}  // namespace

TextLayout::TextLayout(AttributedString text, fnd::Size containerSize)
    : text_(std::move(text)), containerSize_(containerSize) {}

void TextLayout::setText(AttributedString text) {
    text_ = std::move(text);
    valid_ = false;
}
void TextLayout::setContainerSize(fnd::Size size) {
    containerSize_ = size;
    valid_ = false;
}
void TextLayout::setLineFragmentPadding(double padding) {
    padding_ = std::isfinite(padding) ? std::max(0.0, padding) : 0.0;
    valid_ = false;
}
void TextLayout::setLineBreakMode(LineBreakMode mode) {
    mode_ = mode;
    valid_ = false;
}

void TextLayout::layout() const {
    if (valid_) return;
    valid_ = true;
    lines_.clear();
    auto measurer = TextMeasurer::shared();
    const double width = internal::limitOrInfinity(containerSize_.width),
                 height = internal::limitOrInfinity(containerSize_.height);
    // With no width limit, a line's rectangle is only as wide as its text and padding.
    const double rectWidth = std::isfinite(width) ? width : 0;
    // A container narrower than its padding still wraps, one character a line.
    double available = width - 2 * padding_;
    // A width of 8 with padding 5 leaves -2, which lines() would take as no limit, so a tiny
    // positive width is passed instead.
    if (!(available > 0)) available = 1e-9;
    double y = 0;
    for (const TextLine& l : measurer->lines(text_, available, mode_, 0, height)) {
        // lines() may hand back one line more than fits. With height 30 and lines of 12, the third
        // would end at 36, so two are kept; the first is kept even when it is too tall.
        if (!lines_.empty() && y + l.height > height + 1e-9) break;
        LineFragment f;
        f.rect = fnd::Rect(0, y, std::max(rectWidth, l.width + 2 * padding_), l.height);
        f.usedRect = fnd::Rect(0, y, l.width + 2 * padding_, l.height);
        f.range = l.range;
        lines_.push_back(f);
        y += l.height;
    }
}

const std::vector<TextLayout::LineFragment>& TextLayout::lineFragments() const {
    layout();
    return lines_;
}

fnd::Rect TextLayout::usedRect() const {
    layout();
    fnd::Rect out;
    for (const auto& l : lines_) out = out.unionWith(l.usedRect);
    return out;
}

double TextLayout::xOf(const LineFragment& line, std::uint64_t index) const {
    std::uint64_t end = std::min(index, line.range.end());
    if (end <= line.range.location) return padding_;
    return padding_ +
           TextMeasurer::shared()->width(text_, fnd::Range(line.range.location, end - line.range.location));
}

const TextLayout::LineFragment* TextLayout::lineFor(std::uint64_t index) const {
    layout();
    for (const auto& l : lines_)
        if (l.range.contains(index)) return &l;
    // The index at the end of the text is in no line, nor are those cut off by the height, so
    // callers must handle null.
    return nullptr;
}

std::vector<fnd::Rect> TextLayout::rectsFor(fnd::Range range) const {
    layout();
    std::vector<fnd::Rect> out;
    fnd::Range target = range.intersection(fnd::Range(0, text_.length()));
    for (const auto& l : lines_) {
        fnd::Range part = l.range.intersection(target);
        if (part.length == 0) continue;
        double x0 = xOf(l, part.location), x1 = xOf(l, part.end());
        out.push_back(fnd::Rect(x0, l.rect.origin.y, x1 - x0, l.rect.size.height));
    }
    return out;
}

fnd::Rect TextLayout::boundingRect(fnd::Range range) const {
    std::vector<fnd::Rect> rects = rectsFor(range);
    // Nothing is left when the range is empty or lies wholly on lines cut off by the height.
    if (rects.empty()) {
        fnd::Rect caret = caretRect(range.location);
        return fnd::Rect(caret.origin.x, caret.origin.y, 0, caret.size.height);
    }
    fnd::Rect out = rects.front();
    for (const auto& r : rects) {
        double x0 = std::min(out.minX(), r.minX()), y0 = std::min(out.minY(), r.minY());
        double x1 = std::max(out.maxX(), r.maxX()), y1 = std::max(out.maxY(), r.maxY());
        out = fnd::Rect(x0, y0, x1 - x0, y1 - y0);
    }
    return out;
}

fnd::Rect TextLayout::firstRect(fnd::Range range) const {
    std::vector<fnd::Rect> rects = rectsFor(range);
    return rects.empty() ? boundingRect(range) : rects.front();
}

std::uint64_t TextLayout::characterIndexAt(fnd::Point point) const {
    layout();
    if (lines_.empty() || text_.empty()) return 0;
    // A point below the text keeps this last line; a point above it matches the first line in the
    // loop.
    const LineFragment* line = &lines_.back();
    for (const auto& l : lines_) {
        if (point.y < l.rect.maxY()) {
            line = &l;
            break;
        }
    }
    const auto& u = text_.utf16();
    std::uint64_t last = line->range.end() - 1;
    // A line's own break is not a place to point at unless the line is empty.
    while (last > line->range.location && internal::isLineBreak(u[last])) --last;
    double left = padding_;
    auto measurer = TextMeasurer::shared();
    for (std::uint64_t i = line->range.location; i <= last;) {
        std::uint64_t next = i + ((u[i] >= 0xD800 && u[i] <= 0xDBFF && i + 1 <= last) ? 2 : 1);
        double right = left + measurer->width(text_, fnd::Range(i, next - i));
        // With padding 5 and characters 10 wide, x = 18 is past the first right edge, 15, but
        // before the second, 25, so the second character is returned. Any x left of the padding
        // gives the first.
        if (point.x < right) return i;
        left = right;
        i = next;
    }
    return last;
}

fnd::Rect TextLayout::caretRect(std::uint64_t index) const {
    layout();
    auto measurer = TextMeasurer::shared();
    if (lines_.empty()) {
        Font f = text_.empty() ? TextMeasurer::defaultFont()
                               : text_.attributesAt(0).font.value_or(TextMeasurer::defaultFont());
        return fnd::Rect(padding_, 0, kCaretWidth, measurer->lineHeight(f));
    }
    index = std::min<std::uint64_t>(index, text_.length());
    if (const LineFragment* l = lineFor(index))
        return fnd::Rect(xOf(*l, index), l->rect.origin.y, kCaretWidth, l->rect.size.height);
    const LineFragment& last = lines_.back();
    // For "ab\n", index 2 is still on the first line, after the b, while index 3 is in no line and
    // goes to the left of a new line below. The range check makes sure the text's last line was
    // laid out and not cut off by the height.
    if (index >= text_.length() && !text_.empty() && internal::isLineBreak(text_.utf16().back()) &&
        last.range.end() == text_.length()) {
        Font f = text_.attributesAt(text_.length() - 1).font.value_or(TextMeasurer::defaultFont());
        return fnd::Rect(padding_, last.rect.maxY(), kCaretWidth, measurer->lineHeight(f));
    }
    return fnd::Rect(xOf(last, index), last.rect.origin.y, kCaretWidth, last.rect.size.height);
}

}  // namespace gfx

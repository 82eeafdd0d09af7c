/*
 * Keeps attributed text in storage_ and lays it out through layout_, whose used height becomes the
 * scroll view's content size. Changes to the text, font or inset, layout passes and scrolling lead
 * to relayout, which does the whole text while the view is first responder and otherwise a limited
 * height. Keyboard edits meet in replace, which rebuilds storage_, moves the selection and then
 * tells listeners. Geometry questions lay the whole text out first, so they also answer for lines
 * below the visible part.
 */
#include "ui/TextView.h"

#include <algorithm>

#include "foundation/NotificationCenter.h"
#include "foundation/Text.h"
#include "graphics/Context.h"
#include "graphics/TextMeasurer.h"
#include "ui/Appearance.h"
#include "ui/TapGesture.h"

namespace ui {

TextView::TextView() : TextView(fnd::Rect()) {}

TextView::TextView(const fnd::Rect& frame)
    : ScrollView(frame),
      font_(gfx::Font::system(12)),
      tap_(std::make_shared<TapGesture>()),
      doubleTap_(std::make_shared<TapGesture>()) {
    const auto& look = Appearance::shared().textView;
    if (look.font) font_ = *look.font;
    if (look.color) textColor_ = *look.color;
    setBackgroundColor(gfx::Color::white(1));
    doubleTap_->setNumberOfTapsRequired(2);
    // A single tap has to wait until the double tap has failed, so a double tap does not also
    // count as a single one.
    tap_->requireToFail(doubleTap_);
    // Tapping an editable text view starts editing.
    tap_->addHandler([this](GestureRecognizer& g) {
        // A caller may keep the recognizer after removing it from the view.
        if (g.view() == this && editable_) becomeFirstResponder();
    });
    // The view goes on receiving its touches when one of these taps is recognized.
    for (auto* r : {tap_.get(), doubleTap_.get()}) r->setCancelsTouchesInView(false);
    addGestureRecognizer(tap_);
    addGestureRecognizer(doubleTap_);
}

gfx::TextAttributes TextView::baseAttributes() const {
    gfx::TextAttributes a;
    a.font = font_;
    a.foregroundColor = textColor_;
    return a;
}

void TextView::setText(const std::string& text) {
    setAttributedText(gfx::AttributedString(text, baseAttributes()));
}

void TextView::setAttributedText(gfx::AttributedString text) {
    storage_ = std::move(text);
    // Comes after the new text is stored, because the selection is cut to the length of storage_.
    // The caret ends up behind the last unit.
    setSelectedRange({storage_.length(), 0});
    relayout();
}

void TextView::setFont(const gfx::Font& font) {
    font_ = font;
    gfx::TextAttributes a;
    a.font = font;
    storage_.addAttributes({0, storage_.length()}, a);
    relayout();
}

void TextView::setTextColor(const gfx::Color& color) {
    textColor_ = color;
    gfx::TextAttributes a;
    a.foregroundColor = color;
    storage_.addAttributes({0, storage_.length()}, a);
    setNeedsDisplay();
}

void TextView::setDelegate(std::weak_ptr<TextViewDelegate> d) {
    delegate_ = d;
    // The scroll view keeps its own reference to the same object, so scroll callbacks and text
    // callbacks reach one delegate. If it is already gone, lock gives an empty pointer.
    ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(d.lock()));
}

void TextView::setTextContainerInset(const fnd::EdgeInsets& e) {
    inset_ = e;
    relayout();
}

void TextView::relayout(bool whole) {
    layout_.setText(storage_);
    layout_.setLineFragmentPadding(container_.lineFragmentPadding);
    // Not editing: the lines down to a page below the visible part, so the
    // content size leaves room to scroll on (offsetChanged lays out further).
    // The height stays positive, as zero would mean no limit.
    const fnd::Rect b = bounds();
    // Example: a view 300 high scrolled to 100 has maxY 400, so with a top inset of 8 the limit is
    // 400 + 300 - 8 = 692. A whole layout passes 0, which means no limit.
    const double shown = whole ? 0 : std::max(1.0, b.maxY() + b.height() - inset_.top);
    layout_.setContainerSize({std::max(0.0, b.width() - inset_.left - inset_.right), shown});
    const fnd::Rect used = layout_.usedRect();
    // The content is as wide as the view, so the text adds no sideways scrolling; only the height
    // follows the layout.
    setContentSize({bounds().width(), used.maxY() + inset_.top + inset_.bottom});
    setNeedsDisplay();
}

const gfx::TextLayout& TextView::layoutManager() {
    // The returned reference is to the view's own layout, so the next relayout changes what it
    // shows. The content size is updated to the whole text as well.
    relayout(true);
    return layout_;
}

void TextView::offsetChanged() {
    // While editing, the text is already laid out whole and scrolling needs no further lines.
    if (!isFirstResponder()) relayout(false);
}

void TextView::setSelectedRange(fnd::Range range) {
    const std::uint64_t n = storage_.length();
    const std::uint64_t loc = std::min(range.location, n);
    // In a text of 10 units, location 8 with length 5 becomes length 2, and location 12 becomes an
    // empty range at 10. Since loc is at most n, the subtraction cannot wrap.
    selection_ = {loc, std::min(range.length, n - loc)};
}

fnd::Rect TextView::caretRect(std::uint64_t index) {
    return layoutManager().caretRect(index).offsetBy(inset_.left, inset_.top);
}

fnd::Rect TextView::firstRect(fnd::Range range) {
    return layoutManager().firstRect(range).offsetBy(inset_.left, inset_.top);
}

void TextView::scrollRangeToVisible(fnd::Range range) {
    fnd::Rect r = layoutManager().boundingRect(range).offsetBy(inset_.left, inset_.top);
    scrollRectToVisible(r, false);
}

fnd::Size TextView::sizeThatFits(fnd::Size size) const {
    const double width = size.width > 0 ? size.width : bounds().width();
    // Positive, as zero would mean no limit.
    const double height =
        !isFirstResponder() && size.height > 0 ? std::max(1.0, size.height - inset_.top - inset_.bottom) : 0;
    // Measures with a layout of its own, so asking for a size leaves layout_ and the content size
    // as they are.
    gfx::TextLayout layout(storage_, {std::max(0.0, width - inset_.left - inset_.right), height});
    layout.setLineFragmentPadding(container_.lineFragmentPadding);
    const fnd::Rect used = layout.usedRect();
    return {width, used.maxY() + inset_.top + inset_.bottom};
}

bool TextView::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!ScrollView::becomeFirstResponder()) return false;
    // Laid out whole before the delegate hears of it, so didBeginEditing already sees the full
    // content size.
    relayout(true);
    if (auto d = delegate_.lock()) d->didBeginEditing(*this);
    return true;
}

bool TextView::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    if (!ScrollView::resignFirstResponder()) return false;
    relayout(false);
    if (auto d = delegate_.lock()) d->didEndEditing(*this);
    return true;
}

// The order matters: the delegate is asked while the old text is in place, and the notification
// and didChange go out only once text, selection and layout agree, so listeners may read any of
// them. Text that is not editable is refused before the delegate is asked.
bool TextView::replace(fnd::Range range, const std::string& replacement) {
    if (!editable_) return false;
    auto d = delegate_.lock();
    if (d && !d->shouldChangeText(*this, range, replacement)) return false;
    gfx::AttributedString next = storage_.substring({0, range.location});
    // Typed text takes the attributes of the text before it, else the view's.
    gfx::TextAttributes a = range.location > 0 ? storage_.attributesAt(range.location - 1) : baseAttributes();
    next.append(replacement, a);
    next.append(storage_.substring({range.end(), storage_.length() - range.end()}));
    storage_ = std::move(next);
    // The caret goes behind the new text, counted in UTF-16 units: replacing location 1, length 3
    // of "hello" with "XY" gives "hXYo" and the caret at 3.
    selection_ = {range.location + fnd::text::toUtf16(replacement).size(), 0};
    relayout();
    fnd::NotificationCenter::defaultCenter().post(kTextDidChangeNotification);
    if (d) d->didChange(*this);
    return true;
}

void TextView::insertText(const std::string& text) {
    // A selected range is replaced by the typed text; an empty one just inserts at the caret.
    replace(selection_, text);
}

void TextView::deleteBackward() {
    if (selection_.length > 0) {
        replace(selection_, "");
        return;
    }
    if (selection_.location == 0) return;
    const std::u16string& units = storage_.utf16();
    std::uint64_t start = selection_.location - 1;
    // Steps back over a whole surrogate pair: with the caret at 3 behind a two-unit emoji, start
    // goes from 2 to 1 and two units are removed.
    if (start > 0 && units[start] >= 0xDC00 && units[start] <= 0xDFFF && units[start - 1] >= 0xD800 &&
        units[start - 1] <= 0xDBFF)
        --start;
    replace({start, selection_.location - start}, "");
}

void TextView::layoutSubviews() {
    relayout();
}

void TextView::drawRect(gfx::Context& context, const fnd::Rect&) {
    if (storage_.empty()) return;
    const fnd::Rect b = bounds();
    const double pad = container_.lineFragmentPadding;
    // The padding is taken off both sides, as in the layout, so lines break at the same places:
    // 300 wide with padding 5 and no side insets leaves 290. Drawing starts at the top of the
    // text, not at the scroll offset.
    context.drawText(storage_,
                     fnd::Rect(inset_.left + pad, inset_.top,
                               std::max(0.0, b.width() - inset_.left - inset_.right - 2 * pad),
                               // Only the visible lines are broken and drawn.
                               std::max(1.0, b.maxY() - inset_.top)),
                     gfx::LineBreakMode::WordWrap, alignment_);
}

}  // namespace ui

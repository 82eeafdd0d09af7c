/*
 * Edits and draws a single line of text held as a string in text_. Typing, deleting and any other
 * edit by key go through replace, which works on UTF-16 units and changes nothing if the delegate
 * refuses. Typing adds at the end and backspace takes from the end, as no caret position is kept.
 * Drawing picks the placeholder, the text or bullets at that moment, so text_ itself holds the
 * real characters.
 */
#include "ui/TextField.h"

#include "foundation/Text.h"
#include "graphics/Context.h"
#include "graphics/TextMeasurer.h"
#include "ui/Appearance.h"
#include "ui/Layer.h"

namespace ui {

TextField::TextField() : TextField(fnd::Rect()) {}

TextField::TextField(const fnd::Rect& frame) : Control(frame), font_(gfx::Font::system(17)) {
    const auto& look = Appearance::shared().textField;
    if (look.font) font_ = *look.font;
    if (look.color) textColor_ = *look.color;
    setOpaque(false);
}

void TextField::setBorderStyle(TextBorderStyle s) {
    borderStyle_ = s;
    const bool rounded = s == TextBorderStyle::RoundedRect;
    // Line and Bezel look the same here: a 1 point black border with square corners.
    layer().setBorderWidth(s == TextBorderStyle::None ? 0 : (rounded ? 0.5 : 1));
    layer().setBorderColor(rounded ? gfx::Color::white(0.8) : gfx::Color::white(0));
    layer().setCornerRadius(rounded ? 5 : 0);
    // White is only a fallback: a background colour set earlier stays.
    if (rounded && !backgroundColor()) setBackgroundColor(gfx::Color::white(1));
}

bool TextField::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder() || !window()) return false;
    // The locked pointer keeps the delegate alive for the whole call, so the one that was asked is
    // also the one told.
    auto d = delegate_.lock();
    if (d && !d->shouldBeginEditing(*this)) return false;
    if (!Control::becomeFirstResponder()) return false;
    if (d) d->didBeginEditing(*this);
    return true;
}

bool TextField::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    if (!Control::resignFirstResponder()) return false;
    if (auto d = delegate_.lock()) d->didEndEditing(*this);
    return true;
}

bool TextField::replace(fnd::Range range, const std::string& replacement) {
    if (auto d = delegate_.lock(); d && !d->shouldChangeCharacters(*this, range, replacement)) return false;
    std::u16string units = fnd::text::toUtf16(text_);
    // A start equal to the size is allowed, as that is how insertText appends. The length is cut
    // to what is left: in 5 units, location 3 with length 10 replaces 2.
    if (range.location > units.size()) return false;
    units.replace(range.location, std::min<std::uint64_t>(range.length, units.size() - range.location),
                  fnd::text::toUtf16(replacement));
    text_ = fnd::text::fromUtf16(units);
    setNeedsDisplay();
    return true;
}

void TextField::insertText(const std::string& text) {
    if (!isEnabled()) return;
    replace(fnd::Range(fnd::text::toUtf16(text_).size(), 0), text);
}

void TextField::deleteBackward() {
    const std::u16string units = fnd::text::toUtf16(text_);
    if (units.empty()) return;
    // A surrogate pair goes as one character.
    std::uint64_t length = 1;
    // The last unit must be a low surrogate and the one before it a high one. A letter followed by
    // an emoji of two units has size 3, so the range is location 1, length 2; removing one unit
    // would leave half a pair.
    if (units.size() >= 2 && units.back() >= 0xDC00 && units.back() <= 0xDFFF &&
        units[units.size() - 2] >= 0xD800 && units[units.size() - 2] <= 0xDBFF)
        length = 2;
    replace(fnd::Range(units.size() - length, length), "");
}

void TextField::insertReturn() {
    if (auto d = delegate_.lock()) d->shouldReturn(*this);
}

std::string TextField::displayedText() const {
    if (!secure_) return text_;
    // One bullet per character as the reader sees it.
    std::string bullets;
    for (std::size_t i = fnd::text::characterCount(text_); i > 0; --i) bullets += "\u2022";
    return bullets;
}

void TextField::drawRect(gfx::Context& context, const fnd::Rect&) {
    const fnd::Rect b = bounds().insetBy(7, 0);
    // Judged by the stored text, so a secure field still shows its placeholder readable while
    // empty.
    const bool empty = text_.empty();
    const std::string shown = empty ? placeholder_ : displayedText();
    if (shown.empty()) return;
    const double h = gfx::TextMeasurer::shared()->lineHeight(font_);
    context.drawText(shown, fnd::Rect(b.minX(), b.midY() - h / 2, b.width(), h), font_,
                     empty ? gfx::Color::white(0.7) : textColor_, gfx::LineBreakMode::Clip, alignment_);
}

}  // namespace ui

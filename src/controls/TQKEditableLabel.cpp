/*
 * Shows a text that can be edited in place and shrinks its font to keep it inside the box. The
 * text view lies under a touch view that catches the taps; opening the label hides the touch view,
 * and the end of editing brings it back. Each keystroke first goes to shouldChangeText, which fits
 * the would-be text and either refuses it or stores a block with the fitted font;
 * textViewDidChange then runs that block once the text has really changed. The state in selected_
 * and editable_ decides the border and, with the text, the empty hint.
 */
#include "controls/TQKEditableLabel.h"

#include <algorithm>
#include <cmath>

#include "controls/EditableBorder.h"
#include "controls/TQKEditableTouch.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Text.h"
#include "ui/Layer.h"
#include "uikit/FontTQKExtensions.h"

namespace tq {

// Takes the text view's reports for the label, which cannot hand out a
// reference to itself while it is being made.
class TQKEditableLabel::TextDelegate : public ui::TextViewDelegate, public TQKTextViewDelegate {
  public:
    explicit TextDelegate(TQKEditableLabel& label) : label_(label) {}
    bool shouldChangeText(ui::TextView&, fnd::Range range, const std::string& replacement) override {
        return label_.shouldChangeText(range, replacement);
    }
    void didChange(ui::TextView&) override { label_.textViewDidChange(); }
    void didEndEditing(ui::TextView&) override { label_.textViewDidEndEditing(); }
    unsigned implements() const override { return TQKTextViewDelegate::DidDelete; }
    // The text view's delete report is accepted but not passed on to the label's delegate.
    void textFieldDidDelete(TQKTextView&) override {}

  private:
    TQKEditableLabel& label_;
};

TQKEditableLabel::TQKEditableLabel() { setup(); }

TQKEditableLabel::TQKEditableLabel(const fnd::Rect& frame) : ui::View(frame) { setup(); }

TQKEditableLabel::~TQKEditableLabel() {
    // The observer's block holds a bare pointer to the label, so it must go before the label does.
    // There is no token if the label was never laid out or was not editable at its first layout.
    if (deselectObserver_) fnd::NotificationCenter::defaultCenter().removeObserver(*deselectObserver_);
}

// Only makes the parts; they join the view tree in initialLayout. The casts pick which of the text
// delegate's two interfaces is handed over.
void TQKEditableLabel::setup() {
    textDelegate_ = std::make_shared<TextDelegate>(*this);
    textView_ = std::make_shared<TQKTextView>(bounds());
    textView_->setDelegate(std::static_pointer_cast<ui::TextViewDelegate>(textDelegate_));
    textView_->setTqkDelegate(std::static_pointer_cast<TQKTextViewDelegate>(textDelegate_));
    // The text is fitted by shrinking the font, not by scrolling.
    textView_->setScrollEnabled(false);
    touchView_ = std::make_shared<ui::View>(bounds());
    touchView_->setBackgroundColor(gfx::Color::white(0, 0));
    minFontSize_ = 15;
    emptyLabel_ = std::make_shared<ui::Label>(bounds());
    emptyLabel_->setHidden(true);
    emptyText_ = kDefaultEmptyText;
}

void TQKEditableLabel::layoutSubviews() {
    ui::View::layoutSubviews();
    emptyLabel_->setText(emptyText_.value_or(""));
    emptyLabel_->setFrame(bounds());
    // The flag is set before the call, so the subviews, recognizers and observer are made once
    // however often layout runs.
    if (!hasDoneFirstLayout_) {
        hasDoneFirstLayout_ = true;
        initialLayout();
    }
    updateTextView();
}

void TQKEditableLabel::initialLayout() {
    addSubview(textView_);
    addSubview(touchView_);
    addSubview(emptyLabel_);
    setTextAlignment(gfx::TextAlignment::Center);
    if (editable_) {
        tapRecognizer_ = std::make_shared<ui::TapGesture>();
        tapRecognizer_->setNumberOfTapsRequired(1);
        tapRecognizer_->addHandler([this](ui::GestureRecognizer& recognizer) { tap(recognizer); });
        doubleTapRecognizer_ = std::make_shared<ui::TapGesture>();
        doubleTapRecognizer_->setNumberOfTapsRequired(2);
        doubleTapRecognizer_->addHandler([this](ui::GestureRecognizer& recognizer) { doubleTap(recognizer); });
        // Otherwise the first tap of a double tap would already count as a single tap.
        tapRecognizer_->requireToFail(doubleTapRecognizer_);
        touchView_->addGestureRecognizer(tapRecognizer_);
        touchView_->addGestureRecognizer(doubleTapRecognizer_);
        deselectObserver_ = fnd::NotificationCenter::defaultCenter().addObserver(
            kTQKEditableTouchNotification, fnd::Value(), nullptr, [this](const fnd::Notification& notification) {
                TQKEditableTouch::assertMainThread();
                const auto point = TQKEditableTouch::location(notification, superview());
                // A notification that yields no location leaves selection and typing as they are.
                if (!point) return;
                touchTest(*point);
                if (!selected_) textView_->resignFirstResponder();
            });
    } else {
        touchView_->setHidden(true);
    }
    checkEmpty();
    setBorder();
}

// Spreads the text view over the whole box, so a caller that places the text with setTextFrame
// does that after this call, as TQKEditableButton::layoutSubviews does. Until setup has made the
// text view only the base view is changed.
void TQKEditableLabel::setFrame(const fnd::Rect& frame) {
    ui::View::setFrame(frame);
    if (!textView_) return;
    textView_->setFrame(bounds());
    emptyLabel_->setFrame(bounds());
}

void TQKEditableLabel::setBounds(const fnd::Rect& bounds) {
    ui::View::setBounds(bounds);
    if (!textView_) return;
    textView_->setBounds(bounds);
    emptyLabel_->setBounds(bounds);
}

bool TQKEditableLabel::becomeFirstResponder() {
    // The touch view lies over the text view and would catch the touches meant for the cursor;
    // textViewDidEndEditing shows it again.
    touchView_->setHidden(true);
    return textView_->becomeFirstResponder();
}

void TQKEditableLabel::touchTest(fnd::Point point) {
    selected_ = frame().contains(point);
    setBorder();
}

void TQKEditableLabel::tap(ui::GestureRecognizer& recognizer) {
    touchTest(recognizer.location(superview()));
    setBorder();
}

void TQKEditableLabel::doubleTap(ui::GestureRecognizer&) {
    emptyLabel_->setHidden(true);
    selected_ = true;
    setBorder();
    touchView_->setHidden(true);
    textView_->becomeFirstResponder();
}

void TQKEditableLabel::setBorder() {
    applyEditableBorder(layer(), editable_, selected_);
}

void TQKEditableLabel::checkEmpty() {
    // The hint needs all three: an editable label, no typing in progress and no text.
    const bool show = editable_ && !textView_->isFirstResponder() && textView_->text().empty();
    emptyLabel_->setHidden(!show);
    if (show) bringSubviewToFront(emptyLabel_.get());
}

void TQKEditableLabel::setEditable(bool editable) {
    editable_ = editable;
    textView_->setEditable(editable);
    if (!editable) touchView_->setHidden(true);
    setBorder();
}

void TQKEditableLabel::setFont(const gfx::Font& font) {
    // font_ keeps the size that was asked for, while a shrunken font goes only to the text view.
    // Each fitting therefore starts from the full size, and the text can grow back when some of it
    // is deleted.
    font_ = font;
    emptyLabel_->setFont(font);
    textView_->setFont(font);
}

void TQKEditableLabel::setTextAlignment(gfx::TextAlignment alignment) {
    textView_->setTextAlignment(alignment);
    emptyLabel_->setTextAlignment(alignment);
}

void TQKEditableLabel::updateTextView() {
    if (!font_) {
        // Nothing to measure with: the text stays where it is.
        touchView_->setFrame(bounds());
        bringSubviewToFront(touchView_.get());
        return;
    }
    FontTQKExtensions::fitText(*font_, textView_->text(), bounds().size,
                               [this](const gfx::Font& font, fnd::Size needed) { updateTextViewWithFont(font, needed); });
}

void TQKEditableLabel::updateTextViewWithFont(const gfx::Font& font, fnd::Size sizeNeeded) {
    // With automatic placing off, both font and frame stay as the caller set them. Otherwise the
    // text is centred vertically: in a box 100 high, text needing 30 gets y = 50 - 15 = 35 and
    // height 65. Text needing 120 would give -10, which is raised to 0.
    if (!autoPositioningDisabled_) {
        textView_->setFont(font);
        const float height = float(bounds().size.height);
        const float y = std::max(0.0f, height / 2 - float(sizeNeeded.height) / 2);
        const float textHeight = height - y;
        textView_->setFrame(
            {textView_->frame().origin.x, std::ceil(y), bounds().size.width, std::ceil(textHeight)});
    }
    touchView_->setFrame(bounds());
    bringSubviewToFront(touchView_.get());
}

fnd::Rect TQKEditableLabel::rectForText() {
    // The range is counted in UTF-16 units, not bytes, so a character such as an emoji can count
    // as two.
    return textView_->firstRect({0, fnd::text::toUtf16(textView_->text()).size()});
}

bool TQKEditableLabel::shouldChangeText(fnd::Range range, const std::string& replacement) {
    if (!font_) return false;
    // The text view still holds the old text, so the result of the change is built here and tried
    // out. The range is cut to the text: with 5 units, location 4 and length 3 replace only the
    // last unit, and location 9 appends at 5.
    std::u16string candidate = fnd::text::toUtf16(textView_->text());
    const std::size_t start = std::min<std::size_t>(range.location, candidate.size());
    const std::size_t length = std::min<std::size_t>(range.length, candidate.size() - start);
    candidate.replace(start, length, fnd::text::toUtf16(replacement));
    std::optional<gfx::Font> fitted;
    fnd::Size needed;
    FontTQKExtensions::fitText(*font_, fnd::text::fromUtf16(candidate), bounds().size,
                               [&](const gfx::Font& font, fnd::Size size) { fitted = font, needed = size; });
    // The size must be above the minimum, not equal to it: with a minimum of 15, a fitted size of
    // 15 is refused and 15.5 is accepted. The change is also refused when the fitting reports no
    // font.
    if (!fitted || !(float(fitted->pointSize()) > minFontSize_)) return false;
    // The label owns the block and runs it itself, so it may hold the label.
    textViewDidChangeBlock_ = nullptr;
    const gfx::Font font = *fitted;
    // Kept for textViewDidChange instead of being run now, because the text view has not taken the
    // new text yet.
    textViewDidChangeBlock_ = [this, font, needed] { updateTextViewWithFont(font, needed); };
    return true;
}

void TQKEditableLabel::textViewDidChange() {
    // The text is refitted before the delegate hears of the change, so the delegate finds the
    // label already laid out for it.
    if (textViewDidChangeBlock_) textViewDidChangeBlock_();
    if (tqkDelegate_ && (tqkDelegate_->implements() & TQKEditableLabelDelegate::DidChange))
        tqkDelegate_->editableLabelDidChange(*this);
    checkEmpty();
}

void TQKEditableLabel::textViewDidEndEditing() {
    // Covers the text view again, so that the next tap selects and a double tap is needed to type.
    // The delegate comes last and may hide the label, as TQKEditableButton does.
    touchView_->setHidden(false);
    checkEmpty();
    if (tqkDelegate_ && (tqkDelegate_->implements() & TQKEditableLabelDelegate::DidEndEditing))
        tqkDelegate_->editableLabelDidEndEditing(*this);
}

}  // namespace tq

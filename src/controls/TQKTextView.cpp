/*
 * Keeps a placeholder label in step with the text: drawRect() makes and refreshes the label, while
 * textChanged(), reached from setText() and from change notifications, toggles its alpha. A new
 * placeholder therefore appears only at the next draw.
 */
#include "controls/TQKTextView.h"

#include "foundation/NotificationCenter.h"

namespace tq {

TQKTextView::TQKTextView() { observeTextChanges(); }

TQKTextView::TQKTextView(const fnd::Rect& frame) : ui::TextView(frame) { observeTextChanges(); }

// The observer's callback holds a raw this, so it must not outlast the view.
TQKTextView::~TQKTextView() { fnd::NotificationCenter::defaultCenter().removeObserver(textObserver_); }

void TQKTextView::observeTextChanges() {
    textObserver_ = fnd::NotificationCenter::defaultCenter().addObserver(
        kTextDidChangeNotification, fnd::Value(), nullptr, [this](const fnd::Notification&) { textChanged(); });
}

void TQKTextView::deleteBackward() {
    if (auto delegate = tqkDelegate(); delegate && (delegate->implements() & TQKTextViewDelegate::WillDelete))
        delegate->textFieldWillDelete(*this);
    ui::TextView::deleteBackward();
    if (auto delegate = tqkDelegate(); delegate && (delegate->implements() & TQKTextViewDelegate::DidDelete))
        delegate->textFieldDidDelete(*this);
}

void TQKTextView::setText(const std::string& text) {
    ui::TextView::setText(text);
    textChanged();
}

void TQKTextView::textChanged() {
    if (placeholder_.empty()) return;
    // Before the first draw there is no label to find; drawRect() then sets the alpha itself.
    if (auto* label = viewWithTag(kPlaceholderTag)) label->setAlpha(text().empty() ? 1 : 0);
}

void TQKTextView::drawRect(gfx::Context& context, const fnd::Rect& rect) {
    if (!placeholder_.empty()) {
        if (!placeHolderLabel_) {
            // A 320 wide view gives a label 304 wide; the height of 0 is only a start for
            // sizeToFit() below.
            placeHolderLabel_ = std::make_shared<ui::Label>(fnd::Rect{8, 8, bounds().size.width - 16, 0});
            placeHolderLabel_->setLineBreakMode(gfx::LineBreakMode::WordWrap);
            placeHolderLabel_->setNumberOfLines(0);
            placeHolderLabel_->setFont(font());
            placeHolderLabel_->setBackgroundColor(gfx::Color::white(0, 0));
            placeHolderLabel_->setTextColor(placeholderColor_);
            // Starts hidden, so a view that already has text does not show it; the test after this
            // block raises it when the text is empty.
            placeHolderLabel_->setAlpha(0);
            placeHolderLabel_->setTag(kPlaceholderTag);
            addSubview(placeHolderLabel_);
        }
        placeHolderLabel_->setText(placeholder_);
        placeHolderLabel_->sizeToFit();
        sendSubviewToBack(placeHolderLabel_.get());
    }
    if (text().empty() && !placeholder_.empty())
        if (auto* label = viewWithTag(kPlaceholderTag)) label->setAlpha(1);
    ui::TextView::drawRect(context, rect);
}

}  // namespace tq

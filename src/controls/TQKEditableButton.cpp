/*
 * Lets a button's title be edited in place through a label laid over it. setup makes the label and
 * the delete dot, the first layoutSubviews puts them into the view tree, and each layout lines the
 * label's text up with the title. A double tap copies the title into the label and shows it; each
 * change comes back through editableLabelDidChange into the title, and the end of editing hides
 * the label again. The owner is told through a weakly held delegate, after its implements() bits
 * are checked.
 */
#include "controls/TQKEditableButton.h"

#include "controls/KeyButtonImages.h"
#include "ui/Layer.h"
#include "uikit/TQKStyleManager.h"

namespace tq {

namespace {

// Standard colour 8 of the style sheet.
constexpr std::size_t kEditableButtonBorderColorIndex = 8;

// Falls back to the system blue when the style sheet has no colour at that index, so the border
// has a colour either way.
gfx::Color editableButtonStandardBlue() {
    return TQKStyleManager::standardColorForKey(kEditableButtonBorderColorIndex).value_or(gfx::Color::systemBlue());
}

}  // namespace

// The kit button's own set-up (no image dimming on highlight) is undone:
// this button's set-up takes its place.
TQKEditableButton::TQKEditableButton() {
    setAdjustsImageWhenHighlighted(true);
    TQKEditableButton::setup();
}

TQKEditableButton::TQKEditableButton(const fnd::Rect& frame) : TQCButton(frame) {
    setAdjustsImageWhenHighlighted(true);
    TQKEditableButton::setup();
}

void TQKEditableButton::setup() {
    editLabel_ = std::make_shared<TQKEditableLabel>(fnd::Rect{0, 0, 0, 0});
    // Without this the label would show its own default hint when empty.
    editLabel_->setEmptyText(std::nullopt);
    deleteButton_ = std::make_shared<ui::Button>(ui::ButtonType::Custom, fnd::Rect{0, 0, 0, 0});
    deleteButton_->setImage(keyButtonImageNamed("delete_dot"));
    // The dot lives inside this button, so its action may hold the button.
    deleteButton_->addHandler(ui::ControlEventTouchUpInside, [this](ui::Control&) { deleteButtonPressed(); });
}

void TQKEditableButton::initialLayout() {
    // Must come before the label's own first layout, because the label makes its recognizers and
    // its touch observer only then.
    editLabel_->setEditable(true);
    addSubview(editLabel_);
    editLabel_->setHidden(true);
    // The label keeps this as a bare pointer, so nobody may keep the label in use after the button
    // is gone.
    editLabel_->setTqkDelegate(this);
    editLabel_->setBackgroundColor(gfx::Color::white(1));
    // Read once, at the first layout: a button made editable later gets no double tap. One made
    // uneditable later keeps the recognizer, and doubleTap then ignores it.
    if (editable_) {
        doubleTapRecognizer_ = std::make_shared<ui::TapGesture>();
        doubleTapRecognizer_->setNumberOfTapsRequired(2);
        doubleTapRecognizer_->addHandler([this](ui::GestureRecognizer&) { doubleTap(); });
        addGestureRecognizer(doubleTapRecognizer_);
    }
    editLabel_->addSubview(deleteButton_);
}

void TQKEditableButton::layoutSubviews() {
    TQCButton::layoutSubviews();
    if (!hasDoneFirstLayout_) {
        hasDoneFirstLayout_ = true;
        initialLayout();
    }
    const gfx::Font font = forcedFont() ? *forcedFont() : titleLabel().font();
    editLabel_->setTextContainerInset({0, 0, 0, 0});
    // The title's place in the label's coordinates, so the typed text covers the title. In a
    // button 200 wide with the title at x 40, the text frame starts at x 40 and is 200 - 40 = 160
    // wide.
    const fnd::Rect titleFrame = titleLabel().convertRectTo(titleLabel().bounds(), editLabel_.get());
    const double x = titleFrame.origin.x;
    double y = titleFrame.origin.y;
    if (title(ui::ControlStateNormal)) {
        editLabel_->setAutoPositioningDisabled(true);
        editLabel_->setTextAlignment(titleLabel().textAlignment());
    } else {
        editLabel_->setAutoPositioningDisabled(false);
        editLabel_->setTextAlignment(gfx::TextAlignment::Center);
        y = 24;
    }
    editLabel_->setFrame(bounds());
    // Has to follow setFrame, which spreads the text view over the whole label again.
    editLabel_->setTextFrame({x, y, bounds().size.width - x, bounds().size.height});
    editLabel_->setFont(font);
    // setDeleteHidden only stores the flag; the dot follows it here, at the next layout.
    deleteButton_->setHidden(deleteHidden_);
    positionDeleteButton();
}

void TQKEditableButton::positionDeleteButton() {
    deleteButton_->setFrame({10, 0, 22, bounds().size.height});
    // The label raises its touch view whenever it lays itself out, which would otherwise cover the
    // dot.
    editLabel_->bringSubviewToFront(deleteButton_.get());
}

void TQKEditableButton::doubleTap() {
    if (editable_) becomeFirstResponder();
}

bool TQKEditableButton::becomeFirstResponder() {
    editLabel_->setText(title(ui::ControlStateNormal).value_or(""));
    // The label is filled and shown before it is asked to take the focus; the answer returned is
    // the label's.
    editLabel_->setHidden(false);
    const bool answer = editLabel_->becomeFirstResponder();
    positionDeleteButton();
    return answer;
}

void TQKEditableButton::setHighlighted(bool highlighted) {
    layer().setBorderWidth(1);
    layer().setCornerRadius(2);
    if (editable_) {
        TQCButton::setHighlighted(false);
        layer().setBorderColor(editableButtonStandardBlue());
        return;
    }
    TQCButton::setHighlighted(highlighted);
    const auto pressed = TQKStyleManager::colorForKey("surveyQuestionButtonHighlightColor");
    layer().setBorderColor(highlighted ? pressed.value_or(gfx::Color::white(0, 0)) : editableButtonStandardBlue());
}

void TQKEditableButton::deleteButtonPressed() {
    // The locked pointer keeps the delegate alive for the length of the call; when the owner is
    // already gone nothing is sent.
    if (auto delegate = tqkDelegate(); delegate && (delegate->implements() & TQKEditableButtonDelegate::DeletePressed))
        delegate->editableButtonDeletePressed(*this);
}

void TQKEditableButton::editableLabelDidChange(TQKEditableLabel& label) {
    // The title is changed first, so the delegate can already read the new text from the button.
    setTitle(label.text(), ui::ControlStateNormal);
    if (auto delegate = tqkDelegate(); delegate && (delegate->implements() & TQKEditableButtonDelegate::DidChange))
        delegate->editableButtonDidChange(*this);
}

void TQKEditableButton::editableLabelDidEndEditing(TQKEditableLabel&) {
    // Nothing is copied back here: the title has followed each change, so uncovering it is enough.
    editLabel_->setHidden(true);
    if (auto delegate = tqkDelegate(); delegate && (delegate->implements() & TQKEditableButtonDelegate::DidEndEditing))
        delegate->editableButtonDidEndEditing(*this);
}

}  // namespace tq

/*
 * Places a label and a value view side by side with constraints made once and adjusted at each
 * layout pass. setValueView only stores the view; the next layoutSubviews attaches it through
 * addValueView and sets the constants from the insets. Two pointers keep these steps apart:
 * valueView_ is the view wanted, shownValueView_ the one attached. sizeNeeded reads the wanted
 * one, so a height can be asked before any layout.
 */
#include "forms/views/FieldValueView.h"

#include "ui/Label.h"
#include "ui/LayoutConstraint.h"

namespace tq::columnview {

using ui::LayoutAttribute;

FieldValueView::FieldValueView(const fnd::Rect& frame) : ui::View(frame), fieldLabel_(std::make_shared<ui::Label>()) {
    setTranslatesAutoresizingMaskIntoConstraints(false);
    fieldLabel_->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(fieldLabel_);
    labelTop_ = std::make_shared<ui::LayoutConstraint>(this, LayoutAttribute::Top, fieldLabel_.get(), LayoutAttribute::Top);
    labelLeft_ = std::make_shared<ui::LayoutConstraint>(this, LayoutAttribute::Left, fieldLabel_.get(), LayoutAttribute::Left);
    labelBottom_ =
        std::make_shared<ui::LayoutConstraint>(this, LayoutAttribute::Bottom, fieldLabel_.get(), LayoutAttribute::Bottom);
    for (const auto& c : {labelTop_, labelLeft_, labelBottom_}) addConstraint(c);
}

void FieldValueView::addValueView(const std::shared_ptr<ui::View>& view) {
    if (shownValueView_ && shownValueView_ != view) {
        // These constraints were made with raw pointers to the old view, so they go before the
        // reference to it is dropped.
        for (const auto& c : {valueTop_, valueLeft_, valueBottom_, valueRight_})
            if (c) removeConstraint(c.get());
        shownValueView_->removeFromSuperview();
    }
    shownValueView_ = view;
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(view);
    valueTop_ = std::make_shared<ui::LayoutConstraint>(this, LayoutAttribute::Top, view.get(), LayoutAttribute::Top);
    // The label has no width or right constraint here, so its own width decides where the value
    // starts.
    valueLeft_ = std::make_shared<ui::LayoutConstraint>(view.get(), LayoutAttribute::Leading, fieldLabel_.get(),
                                                        LayoutAttribute::Trailing);
    valueBottom_ = std::make_shared<ui::LayoutConstraint>(this, LayoutAttribute::Bottom, view.get(), LayoutAttribute::Bottom);
    valueRight_ = std::make_shared<ui::LayoutConstraint>(this, LayoutAttribute::Right, view.get(), LayoutAttribute::Right);
    for (const auto& c : {valueTop_, valueLeft_, valueBottom_, valueRight_}) addConstraint(c);
}

fnd::Size FieldValueView::sizeNeeded() const {
    const fnd::Size size = bounds().size;
    double height = fieldLabel_->sizeThatFits(size).height;
    if (valueView_) height = std::max(height, valueView_->sizeThatFits(size).height);
    return {size.width, height};
}

void FieldValueView::layoutSubviews() {
    // The text is set before the base pass because the label's width moves the value view.
    fieldLabel_->setTag(static_cast<int>(index));
    fieldLabel_->setText(label.value_or(""));
    ui::View::layoutSubviews();
    labelTop_->setConstant(fieldLabelInsets.top);
    labelLeft_->setConstant(fieldLabelInsets.left);
    labelBottom_->setConstant(fieldLabelInsets.bottom);
    if (valueView_) {
        valueView_->setTag(static_cast<int>(index));
        // A newly set value view has no superview yet and is attached here; later passes only
        // update constants.
        if (valueView_->superview() != this) addValueView(valueView_);
        valueTop_->setConstant(valueInsets.top);
        // With a left value inset of 4 and a right label inset of 6, the value starts 10 points
        // after the label.
        valueLeft_->setConstant(valueInsets.left + fieldLabelInsets.right);
        valueBottom_->setConstant(valueInsets.bottom);
        valueRight_->setConstant(valueInsets.right);
    }
    // Runs again because the constants, and perhaps the value view, changed after the first pass.
    ui::View::layoutSubviews();
}

}  // namespace tq::columnview

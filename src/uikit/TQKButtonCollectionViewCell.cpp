/*
 * Makes and places the button in two steps: setButtonClass swaps the object and asks for layout,
 * and layoutSubviews later adds it to the content view and stretches it over the bounds.
 */
#include "uikit/TQKButtonCollectionViewCell.h"

namespace tq {

TQKButtonCollectionViewCell::TQKButtonCollectionViewCell(std::string reuseIdentifier)
    : ui::CollectionViewCell(std::move(reuseIdentifier)) {}

void TQKButtonCollectionViewCell::setButtonClass(const ButtonClass& buttonClass) {
    if (!buttonClass.isKitButton || !buttonClass.make) return;
    if (button_ && buttonClass.isInstance && buttonClass.isInstance(*button_)) return;
    if (button_) {
        button_->removeFromSuperview();
        button_.reset();
    }
    button_ = buttonClass.make();
    if (button_) button_->setFrame(fnd::Rect());
    setNeedsLayout();
}

void TQKButtonCollectionViewCell::layoutSubviews() {
    ui::CollectionViewCell::layoutSubviews();
    if (!button_) return;
    auto& content = contentView();
    // A newly made button has no superview yet; later passes find one and only update the frame.
    if (!button_->superview()) content.addSubview(button_);
    button_->setFrame(content.bounds());
}

}  // namespace tq

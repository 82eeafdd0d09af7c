/*
 * Wraps a single content view that is resized to the cell's bounds at layout, and clears selection
 * and highlight through the virtual setters, so overrides see the reset.
 */
#include "ui/CollectionViewCell.h"

namespace ui {

CollectionViewCell::CollectionViewCell(std::string reuseIdentifier)
    : View(fnd::Rect(0, 0, 50, 50)),
      reuseIdentifier_(std::move(reuseIdentifier)),
      contentView_(std::make_shared<View>()) {
    contentView_->setOpaque(false);
    addSubview(contentView_);
}

void CollectionViewCell::prepareForReuse() {
    setSelected(false);
    setHighlighted(false);
}

void CollectionViewCell::layoutSubviews() {
    contentView_->setFrame(bounds());
}

}  // namespace ui

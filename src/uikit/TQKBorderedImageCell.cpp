/*
 * Adds a centred image view to the bordered cell. The constructors create the view, and layout
 * attaches, positions and borders it after the base class has drawn the cell's own borders.
 */
#include "uikit/TQKBorderedImageCell.h"

#include "uikit/ViewTQKExtensions.h"

namespace tq {

TQKBorderedImageCell::TQKBorderedImageCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : TQKBorderedCell(style, std::move(reuseIdentifier)) {
    setup();
}

TQKBorderedImageCell::TQKBorderedImageCell(const fnd::Rect& frame) : TQKBorderedCell(frame) {
    setup();
}

void TQKBorderedImageCell::setup() {
    TQKBorderedCell::setup();
    tqkImageView_ = std::make_shared<ui::ImageView>(fnd::Rect());
}

void TQKBorderedImageCell::layoutSubviews() {
    TQKBorderedCell::layoutSubviews();
    if (!tqkImageView_) return;
    auto& content = contentView();
    // Attaching at layout time also covers an image view swapped in through the setter; a null one
    // has already returned above.
    if (!tqkImageView_->superview()) content.addSubview(tqkImageView_);
    const auto& image = tqkImageView_->image();
    if (!image) return;
    const fnd::Size size = image->size();
    // Half the content size less half the image size: a 20-point image in a 320-point width starts
    // at 150. An image larger than the content gets a negative origin and overhangs evenly.
    const float x = float(content.bounds().size.width) / 2.0f - float(size.width) / 2.0f;
    const float y = float(content.bounds().size.height) / 2.0f - float(size.height) / 2.0f;
    tqkImageView_->setFrame(fnd::Rect(x, y, size.width, size.height));
    // The image's border is drawn as set, even with no colour: clear then.
    ViewTQKExtensions::setBorderWidth(*tqkImageView_, imageBorderWidth_,
                                      imageBorderColor_.value_or(gfx::Color::white(0, 0)), imageBorderSides_);
}

}  // namespace tq

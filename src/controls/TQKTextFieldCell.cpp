/*
 * Makes a text field along with the cell and, at layout, adds it to the content view if it has no
 * superview yet.
 */
#include "controls/TQKTextFieldCell.h"

namespace tq {

TQKTextFieldCell::TQKTextFieldCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {
    setup();
}

void TQKTextFieldCell::setup() { textField_ = std::make_shared<TQKTextField>(fnd::Rect{0, 0, 0, 0}); }

void TQKTextFieldCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    if (!textField_) return;
    ui::View& content = contentView();
    if (!textField_->superview()) content.addSubview(textField_);
    double x = 10;
    // An image 40 wide gives x 70; in a 320 by 44 content view the field is then 240 wide at y 7.
    if (const auto& image = imageView().image()) x = image->size().width + 20 + 10;
    const fnd::Size size = content.bounds().size;
    textField_->setFrame({x, size.height * 0.5 - 15, size.width - (x + 10), 30});
    content.bringSubviewToFront(textField_.get());
}

}  // namespace tq

#include "uikit/TQKProgressTableViewCell.h"

namespace tq {

TQKProgressTableViewCell::TQKProgressTableViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {
    setup();
}

TQKProgressTableViewCell::TQKProgressTableViewCell(const fnd::Rect& frame)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, "") {
    setFrame(frame);
    setup();
}

void TQKProgressTableViewCell::setup() {
    titleLabel_ = std::make_shared<ui::Label>(fnd::Rect());
    progressBar_ = std::make_shared<ui::ProgressView>();
}

void TQKProgressTableViewCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    auto& content = contentView();
    if (titleLabel_ && !titleLabel_->superview()) content.addSubview(titleLabel_);
    if (progressBar_ && !progressBar_->superview()) content.addSubview(progressBar_);
    const double width = content.bounds().size.width;
    const double height = content.bounds().size.height;
    const float labelWidth = 0.4f * float(width);
    if (titleLabel_) {
        titleLabel_->setFrame(fnd::Rect(0, 0, labelWidth, height));
        content.bringSubviewToFront(titleLabel_.get());
    }
    if (progressBar_) {
        progressBar_->setFrame(
            fnd::Rect(double(labelWidth) + 20, height / 2 - 1, width - labelWidth - 40, 2));
        content.bringSubviewToFront(progressBar_.get());
    }
}

}  // namespace tq

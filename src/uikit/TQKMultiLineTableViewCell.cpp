#include "uikit/TQKMultiLineTableViewCell.h"

namespace tq {

TQKMultiLineTableViewCell::TQKMultiLineTableViewCell()
    : ui::TableViewCell(ui::TableViewCellStyle::Default, "") {
    setup();
}

TQKMultiLineTableViewCell::TQKMultiLineTableViewCell(const fnd::Rect& frame)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, "") {
    setFrame(frame);
    setup();
}

TQKMultiLineTableViewCell::TQKMultiLineTableViewCell(ui::TableViewCellStyle style,
                                                     std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {}

void TQKMultiLineTableViewCell::setup() {
    lineHeight_ = kDefaultLineHeight;
    contentInsets_ = kDefaultContentInsets;
}

void TQKMultiLineTableViewCell::initialLayout() {
    labelViews_.clear();
    if (lineHeight_ == 0) lineHeight_ = kDefaultLineHeight;
    contentInsets_ = kDefaultContentInsets;
    hasDoneInitialLayout_ = true;
}

std::shared_ptr<ui::Label> TQKMultiLineTableViewCell::labelForIndex(std::size_t index) {
    if (index < labelViews_.size()) return labelViews_[index];
    auto label = std::make_shared<ui::Label>(fnd::Rect());
    if (font_) label->setFont(*font_);
    labelViews_.push_back(label);
    return label;
}

void TQKMultiLineTableViewCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    if (!hasDoneInitialLayout_) initialLayout();
    auto& content = contentView();
    double x = contentInsets_.left;
    double y = contentInsets_.top;
    const double width = content.bounds().size.width - contentInsets_.left - contentInsets_.right;
    const auto& image = imageView();
    if (image.image()) x += image.frame().origin.x + image.frame().size.width;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        auto label = labelForIndex(i);
        if (const auto* attributed = std::get_if<gfx::AttributedString>(&lines_[i]))
            label->setAttributedText(*attributed);
        else
            label->setText(std::get<std::string>(lines_[i]));
        if (label->superview() != &content) content.addSubview(label);
        label->setHidden(false);
        label->setFrame(fnd::Rect(x, y, width, lineHeight_));
        y += lineHeight_;
    }
    // Labels of lines an earlier, longer text had stay for reuse, out of sight.
    for (std::size_t i = lines_.size(); i < labelViews_.size(); ++i) labelViews_[i]->setHidden(true);
}

}  // namespace tq

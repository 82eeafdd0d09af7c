#include "uikit/TQKListNotReadNotice.h"

#include "results/TQMSearchResultsStatic.h"

namespace tq {

void TQKListNotReadNotice::show(const std::shared_ptr<ui::View>& over, double top, const std::string& text) {
    if (!over) return;
    if (!label_) {
        label_ = std::make_shared<ui::Label>(fnd::Rect(0, 0, over->bounds().size.width, 0));
        label_->setTextAlignment(gfx::TextAlignment::Center);
        label_->setNumberOfLines(0);
    }
    label_->setText(text);
    label_->setFrame(fnd::Rect(0, top, over->bounds().size.width, label_->font().lineHeight() * 2));
    if (label_->superview() != over.get()) over->addSubview(label_);
    label_->setHidden(false);
}

void TQKListNotReadNotice::hide() {
    if (label_) label_->setHidden(true);
}

void TQKListNotReadNotice::showFor(const std::shared_ptr<results::TQMSearchResults>& shown,
                                  const std::shared_ptr<ui::View>& over, double top) {
    auto kept = std::dynamic_pointer_cast<results::TQMSearchResultsStatic>(shown);
    if (kept && kept->failedToRead())
        show(over, top);
    else
        hide();
}

std::string TQKListNotReadNotice::shownText() const {
    return label_ && !label_->isHidden() && label_->superview() ? label_->text() : std::string();
}

}  // namespace tq

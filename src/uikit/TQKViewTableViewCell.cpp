/*
 * Hosts one outside view inside a cell's content view and forwards the cell's selection to it.
 */
#include "uikit/TQKViewTableViewCell.h"

#include "ui/Animator.h"
#include "ui/Autoresizing.h"

namespace tq {

TQKViewTableViewCell::TQKViewTableViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {}

void TQKViewTableViewCell::setView(std::shared_ptr<ui::View> view) {
    ui::Animator::performWithoutAnimation([&] {
        setClipsToBounds(true);
        auto& content = contentView();
        content.setClipsToBounds(true);
        view_ = std::move(view);
        if (!view_) return;
        // A view still sitting in another cell is taken out of it first. One already in this
        // content view is not added again, only fitted anew.
        if (view_->superview() && view_->superview() != &content) view_->removeFromSuperview();
        if (!view_->superview()) content.addSubview(view_);
        view_->setFrame(content.bounds());
        view_->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    });
}

void TQKViewTableViewCell::setSelected(bool selected, bool animated) {
    ui::TableViewCell::setSelected(selected, animated);
    // A hosted cell that also adopts TQKSelectableView is told once, through that interface. With
    // no hosted view both casts give null and nothing is forwarded.
    if (auto* selectable = dynamic_cast<TQKSelectableView*>(view_.get()))
        selectable->setSelected(selected, animated);
    else if (auto* cell = dynamic_cast<ui::TableViewCell*>(view_.get()))
        cell->setSelected(selected, animated);
}

}  // namespace tq

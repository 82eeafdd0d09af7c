/*
 * Builds buttons for one side on demand, places them beneath the content view and shifts the
 * content to uncover them. The optional open side drives the layout: while it is empty,
 * layoutSubviews leaves the base class's layout alone. Opening starts by closing, so two sets of
 * buttons never show together.
 */
#include "ui/SwipeableCell.h"

#include "ui/Touch.h"

namespace ui {

void SwipeableCell::openButtons(SwipeSide side, bool) {
    closeButtons();
    const auto& sideButtons = side == SwipeSide::Left ? leftButtons : rightButtons;
    if (sideButtons.empty()) return;
    open_ = side;
    for (std::size_t i = 0; i < sideButtons.size(); ++i) {
        auto b = std::make_shared<Button>(ButtonType::Custom);
        b->setTitle(sideButtons[i].title);
        b->setImage(sideButtons[i].icon);
        b->setBackgroundColor(sideButtons[i].backgroundColor);
        // Captures the index rather than the entry, which tapButton looks up again in the open
        // side's list.
        b->addHandler(ControlEventTouchUpInside, [this, i](Control&) { tapButton(i); });
        insertSubviewBelow(b, &contentView());
        shown_.push_back(b);
    }
    setNeedsLayout();
    layoutIfNeeded();
}

void SwipeableCell::closeButtons(bool) {
    for (auto& b : shown_) b->removeFromSuperview();
    shown_.clear();
    open_.reset();
    setNeedsLayout();
    layoutIfNeeded();
}

void SwipeableCell::touchesBegan(const std::vector<Touch*>& touches, const Event& event) {
    if (!touches.empty()) lastTouch_ = touches.front()->location(this);
    TableViewCell::touchesBegan(touches, event);
}

void SwipeableCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    if (!open_) return;
    const fnd::Rect b = bounds();
    const double total = kButtonWidth * double(shown_.size());
    fnd::Rect content = contentView().frame();
    content.origin.x = *open_ == SwipeSide::Left ? total : -total;
    contentView().setFrame(content);
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        // In a cell 320 wide, two right buttons sit at 245 and 170 and the content moves to -150.
        const double x =
            *open_ == SwipeSide::Left ? kButtonWidth * double(i) : b.width() - kButtonWidth * double(i + 1);
        shown_[i]->setFrame(fnd::Rect(x, 0, kButtonWidth, b.height()));
    }
}

void SwipeableCell::swipe(SwipeSide towards) {
    // Swiping towards the left uncovers the right edge, and the other way.
    const SwipeSide side = towards == SwipeSide::Left ? SwipeSide::Right : SwipeSide::Left;
    // With the other side open, a swipe just closes it; a second swipe is needed to open this one.
    if (open_ && *open_ != side) {
        closeButtons();
        return;
    }
    openButtons(side);
}

bool SwipeableCell::tapButton(std::size_t index) {
    if (!open_ || index >= shown_.size()) return false;
    const auto& sideButtons = *open_ == SwipeSide::Left ? leftButtons : rightButtons;
    // A button without a callback lets the cell close.
    const bool mayClose = !sideButtons[index].callback || sideButtons[index].callback(*this);
    if (mayClose) closeButtons();
    return true;
}

}  // namespace ui

/*
 * Lays out a list of views as a column by pinning the sides, top and height of each view it
 * places. reloadData() walks the list and chains one view to the one before it, while the two
 * remove methods take views off the screen and out of the list together.
 */
#include "forms/views/TQKVerticalStackView.h"

#include <algorithm>

#include "ui/LayoutConstraint.h"

namespace tq {

TQKVerticalStackView::TQKVerticalStackView(const fnd::Rect& frame) : ui::View(frame) {}

void TQKVerticalStackView::reloadData() {
    setTranslatesAutoresizingMaskIntoConstraints(false);
    std::shared_ptr<ui::View> previous;
    for (const auto& view : arrangedSubviews_) {
        addArrangedSubview(view, previous);
        previous = view;
    }
    setNeedsLayout();
    layoutIfNeeded();
}

void TQKVerticalStackView::addArrangedSubview(const std::shared_ptr<ui::View>& view, const std::shared_ptr<ui::View>& below) {
    if (!view) return;
    // Read before the view is detached, since this frame height becomes its fixed height
    // constraint.
    const double height = view->frame().height();
    if (view->superview()) view->removeFromSuperview();
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(view);
    using A = ui::LayoutAttribute;
    addConstraint(std::make_shared<ui::LayoutConstraint>(view.get(), A::Left, this, A::Left, 1, 0));
    addConstraint(std::make_shared<ui::LayoutConstraint>(view.get(), A::Right, this, A::Right, 1, 0));
    // With spacing 8 and heights 40 and 30, the first top is at 8 and the second at 8 + 40 + 8 =
    // 56.
    if (below)
        addConstraint(std::make_shared<ui::LayoutConstraint>(view.get(), A::Top, below.get(), A::Bottom, 1, spacing_));
    else
        addConstraint(std::make_shared<ui::LayoutConstraint>(view.get(), A::Top, this, A::Top, 1, spacing_));
    addConstraint(std::make_shared<ui::LayoutConstraint>(view.get(), A::Height, height));
}

void TQKVerticalStackView::removeMissing(const std::vector<std::shared_ptr<ui::View>>& keep) {
    std::vector<std::shared_ptr<ui::View>> remaining;
    for (const auto& view : arrangedSubviews_) {
        if (std::find(keep.begin(), keep.end(), view) != keep.end()) {
            remaining.push_back(view);
        } else {
            view->removeFromSuperview();
        }
    }
    arrangedSubviews_ = std::move(remaining);
}

void TQKVerticalStackView::removeAll() {
    for (const auto& view : arrangedSubviews_) view->removeFromSuperview();
    arrangedSubviews_.clear();
}

}  // namespace tq

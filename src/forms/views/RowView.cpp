/*
 * Chains field views from left to right, so the order of the addFieldValueView calls is the order
 * on screen. Each view gets a fixed width and the row's top and bottom; nothing ties the last one
 * to the row's right edge, so the widths need not fill the row.
 */
#include "forms/views/RowView.h"

#include "forms/views/FieldValueView.h"
#include "ui/LayoutConstraint.h"

namespace tq::columnview {

using ui::LayoutAttribute;

RowView::RowView(const fnd::Rect& frame) : ui::View(frame) { setTranslatesAutoresizingMaskIntoConstraints(false); }

void RowView::addFieldValueView(const std::shared_ptr<FieldValueView>& view, double width) {
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(view);
    addConstraint(std::make_shared<ui::LayoutConstraint>(this, LayoutAttribute::Top, view.get(), LayoutAttribute::Top));
    addConstraint(std::make_shared<ui::LayoutConstraint>(this, LayoutAttribute::Bottom, view.get(), LayoutAttribute::Bottom));
    addConstraint(std::make_shared<ui::LayoutConstraint>(view.get(), LayoutAttribute::Width, width));
    if (fieldValueViews_.empty())
        addConstraint(std::make_shared<ui::LayoutConstraint>(view.get(), LayoutAttribute::Left, this, LayoutAttribute::Left));
    else
        addConstraint(std::make_shared<ui::LayoutConstraint>(view.get(), LayoutAttribute::Leading,
                                                             fieldValueViews_.back().get(), LayoutAttribute::Trailing));
    // Added last, since empty() and back() above must still describe the earlier views. Three
    // views 100 wide start at 0, 100 and 200.
    fieldValueViews_.push_back(view);
}

}  // namespace tq::columnview

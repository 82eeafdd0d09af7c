/*
 * Fills the bar with crumb buttons, chosen from the last index backwards until the width runs out,
 * and chains them left to right with constraints. The first layout pass that finds a data source
 * triggers the load; later changes of data or width need a call to reloadData. A tap travels from
 * the button's handler through buttonPressed to the delegate, with the button's tag as the index.
 */
#include "navigation/TQKBreadCrumbView.h"

#include "foundation/Bundle.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/LayoutConstraint.h"
#include "uikit/TQKStyleManager.h"

namespace tq {

namespace {
gfx::Color breadCrumbLightGray() {
    return gfx::Color::white(2.0 / 3.0);
}
}  // namespace

TQKBreadCrumbView::TQKBreadCrumbView() {
    setUpFields();
}

TQKBreadCrumbView::TQKBreadCrumbView(const fnd::Rect& frame) : ui::View(frame) {
    setUpFields();
}

void TQKBreadCrumbView::setUpFields() {
    separatorImage_ = gfx::Image::named(kSeparatorImageName, *fnd::Bundle::main());
    labelFont_ = TQKStyleManager::fontForKey("TQKBreadCrumbLabelFont");
    labelColor_ = TQKStyleManager::colorForKey("TQKBreadCrumbLabelColor", gfx::Color());
}

// Rebuilds the row from nothing, so a bar whose data source is gone ends up empty. The bar must
// already be owned by a shared_ptr, because shared_from_this is used here; the constructors
// therefore cannot call it.
void TQKBreadCrumbView::reloadData() {
    setTranslatesAutoresizingMaskIntoConstraints(false);
    for (auto& button : buttons_) button->removeFromSuperview();
    for (auto& separator : separators_) separator->removeFromSuperview();
    buttons_.clear();
    separators_.clear();
    auto source = datasource();
    if (source) {
        const long count = source->numberOfLabels(*this);
        float used = 0;
        // The bar owns the buttons and they own their handlers, so a strong pointer in the handler
        // would keep the bar alive for good.
        std::weak_ptr<TQKBreadCrumbView> weakSelf = std::static_pointer_cast<TQKBreadCrumbView>(shared_from_this());
        for (long index = count - 1; index >= 0; --index) {
            auto button = std::make_shared<ui::Button>(ui::ButtonType::Custom, fnd::Rect());
            button->setTitle(source->labelForIndex(*this, index), ui::ControlStateNormal);
            button->setTitleColor(gfx::Color(), ui::ControlStateNormal);
            button->setTitleColor(breadCrumbLightGray(), ui::ControlStateHighlighted);
            button->addHandler(ui::ControlEventTouchUpInside, [weakSelf](ui::Control& sender) {
                if (auto self = weakSelf.lock()) self->buttonPressed(static_cast<ui::Button&>(sender));
            });
            // Has to come before the measuring below, since the font decides the width.
            if (labelFont_) button->titleLabel().setFont(*labelFont_);
            const float width = static_cast<float>(button->sizeThatFits(bounds().size).width);
            button->sizeToFit();
            button->setTag(static_cast<int>(index));
            used += width + kSpacing;
            // With a width of 200 and crumbs of 80, 60 and 70, the sum runs 80, 150, 240: index 0
            // is dropped, 1 and 2 stay. An exact fit stays too.
            if (used > static_cast<float>(bounds().width())) break;
            // Inserting at the front restores ascending order, as the loop runs downwards.
            buttons_.insert(buttons_.begin(), button);
        }
        for (std::size_t i = 0; i < buttons_.size(); ++i) {
            addSubview(buttons_[i]);
            if (i == 0) {
                leftmostConstraints(*buttons_[i]);
                continue;
            }
            auto separator = std::make_shared<ui::ImageView>(separatorImage_);
            separator->sizeToFit();
            separator->setTranslatesAutoresizingMaskIntoConstraints(false);
            separators_.push_back(separator);
            addSubview(separator);
            leftOfConstraints(*buttons_[i - 1], *separator, false);
            leftOfConstraints(*separator, *buttons_[i], true);
        }
    }
    setNeedsLayout();
    layoutIfNeeded();
}

void TQKBreadCrumbView::layoutSubviews() {
    ui::View::layoutSubviews();
    if (!hasDoneInitialLayout_ && datasource()) {
        // Set before the reload, which forces a layout itself and could otherwise come back here
        // and load again.
        hasDoneInitialLayout_ = true;
        reloadData();
    }
}

void TQKBreadCrumbView::leftmostConstraints(ui::View& view) {
    using A = ui::LayoutAttribute;
    view.setTranslatesAutoresizingMaskIntoConstraints(false);
    const fnd::Size fitting = view.sizeThatFits(bounds().size);
    addConstraint(std::make_shared<ui::LayoutConstraint>(this, A::Left, &view, A::Left));
    addConstraint(std::make_shared<ui::LayoutConstraint>(this, A::Top, &view, A::Top));
    addConstraint(std::make_shared<ui::LayoutConstraint>(this, A::Bottom, &view, A::Bottom));
    addConstraint(std::make_shared<ui::LayoutConstraint>(&view, A::Width, fitting.width));
}

void TQKBreadCrumbView::leftOfConstraints(ui::View& left, ui::View& view, bool maxHeight) {
    using A = ui::LayoutAttribute;
    view.setTranslatesAutoresizingMaskIntoConstraints(false);
    const fnd::Size fitting = view.sizeThatFits(bounds().size);
    // A separator 32 high in a bar of 44 gets (44 - 32) / 2 = 6 above and below; a crumb gets 0
    // and fills the height.
    const float inset = maxHeight ? 0.0f
                                  : (static_cast<float>(bounds().height()) - static_cast<float>(fitting.height)) / 2.0f;
    addConstraint(std::make_shared<ui::LayoutConstraint>(&view, A::Leading, &left, A::Trailing, 1, kSpacing));
    addConstraint(std::make_shared<ui::LayoutConstraint>(&view, A::Top, this, A::Top, 1, inset));
    // The bar comes first here, so a positive inset keeps the view's bottom above the bar's.
    addConstraint(std::make_shared<ui::LayoutConstraint>(this, A::Bottom, &view, A::Bottom, 1, inset));
    addConstraint(std::make_shared<ui::LayoutConstraint>(&view, A::Width, fitting.width));
}

void TQKBreadCrumbView::buttonPressed(ui::Button& button) {
    auto target = delegate();
    if (!target) return;
    auto title = button.title(ui::ControlStateNormal);
    if (!title) return;
    // The tag still names the right data-source entry when leading crumbs were dropped, unlike the
    // position in buttons_.
    target->breadCrumbViewButtonPressed(*this, button.tag(), *title, button);
}

}  // namespace tq

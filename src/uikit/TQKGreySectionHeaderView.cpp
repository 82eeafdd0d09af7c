/*
 * Supplies the header through the kit's interface registry: a builder is registered under the
 * interface name, and loading by that name yields the finished view with its title in place.
 * Registration has to come before loading, which fromInterface() sees to itself.
 */
#include "uikit/TQKGreySectionHeaderView.h"

#include "foundation/Bundle.h"
#include "ui/Autoresizing.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

TQKGreySectionHeaderView::TQKGreySectionHeaderView(const fnd::Rect& frame) : ui::View(frame) {}

void TQKGreySectionHeaderView::registerInterface() {
    ViewTQKExtensions::addFrameworkInterface(kInterfaceName, [](ui::Responder*) -> std::shared_ptr<ui::View> {
        auto header = std::make_shared<TQKGreySectionHeaderView>(fnd::Rect(0, 0, 320, kHeight));
        header->setBackgroundColor(gfx::Color::white(0.9));
        // The title starts 300 points wide (320 - 2 * 10) and then stretches with the header.
        auto title = std::make_shared<ui::Label>(fnd::Rect(kTitleInset, 0, 320 - 2 * kTitleInset, kHeight));
        title->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        header->addSubview(title);
        // The header keeps only a weak reference, so it is the subview list that keeps the label
        // alive.
        header->setTitleLabel(title);
        return header;
    });
}

std::shared_ptr<TQKGreySectionHeaderView> TQKGreySectionHeaderView::fromInterface() {
    registerInterface();
    // The cast gives null if the loaded view is of another class.
    return std::dynamic_pointer_cast<TQKGreySectionHeaderView>(
        ViewTQKExtensions::viewFromNib(ViewTQKExtensions::frameworkInterface(kInterfaceName)));
}

}  // namespace tq

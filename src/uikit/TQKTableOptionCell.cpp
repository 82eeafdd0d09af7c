/*
 * Registers a builder for the option row under its interface name and makes cells by loading that
 * interface, so the row's layout is defined in one place.
 */
#include "uikit/TQKTableOptionCell.h"

#include "foundation/Bundle.h"
#include "ui/Autoresizing.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

TQKTableOptionCell::TQKTableOptionCell(std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {}

void TQKTableOptionCell::registerInterface() {
    ViewTQKExtensions::addFrameworkInterface(kInterfaceName, [](ui::Responder*) -> std::shared_ptr<ui::View> {
        auto cell = std::make_shared<TQKTableOptionCell>();
        // The frame comes first because the label is measured from the content view: a content
        // width of 320 leaves 320 - 2 * 15 = 290.
        cell->setFrame(fnd::Rect(0, 0, 320, kHeight));
        auto& content = cell->contentView();
        auto label = std::make_shared<ui::Label>(fnd::Rect(
            kTitleInset, 0, content.bounds().size.width - 2 * kTitleInset, content.bounds().size.height));
        label->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        content.addSubview(label);
        cell->setTitleLabel(label);
        return cell;
    });
}

// Registering first lets this work before any screen has done so. The result is null if the loaded
// view is of another type.
std::shared_ptr<TQKTableOptionCell> TQKTableOptionCell::fromInterface() {
    registerInterface();
    return std::dynamic_pointer_cast<TQKTableOptionCell>(
        ViewTQKExtensions::viewFromNib(ViewTQKExtensions::frameworkInterface(kInterfaceName)));
}

}  // namespace tq

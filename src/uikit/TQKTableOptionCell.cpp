#include "uikit/TQKTableOptionCell.h"

#include "foundation/Bundle.h"
#include "ui/Autoresizing.h"
#include "ui/controllers/InterfaceRegistry.h"

namespace tq {

TQKTableOptionCell::TQKTableOptionCell(std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {}

void TQKTableOptionCell::registerInterface() {
    auto& registry = ui::InterfaceRegistry::shared();
    const auto bundle = fnd::Bundle::framework();
    if (registry.contains(bundle, kInterfaceName)) return;
    registry.add(bundle, kInterfaceName, [](ui::Responder*) -> std::shared_ptr<ui::View> {
        auto cell = std::make_shared<TQKTableOptionCell>();
        cell->setFrame(fnd::Rect(0, 0, 320, kHeight));
        auto& content = cell->contentView();
        auto label = std::make_shared<ui::Label>(
            fnd::Rect(kTitleInset, 0, content.bounds().size.width - 2 * kTitleInset, content.bounds().size.height));
        label->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        content.addSubview(label);
        cell->setTitleLabel(label);
        return cell;
    });
}

std::shared_ptr<TQKTableOptionCell> TQKTableOptionCell::fromInterface() {
    registerInterface();
    const auto* interface = ui::InterfaceRegistry::shared().find(fnd::Bundle::framework(), kInterfaceName);
    if (!interface) return nullptr;
    return std::dynamic_pointer_cast<TQKTableOptionCell>(interface->instantiate(nullptr));
}

}  // namespace tq

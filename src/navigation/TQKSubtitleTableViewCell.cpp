/*
 * Builds the title-and-subtitle cell in code and registers that builder under the interface name,
 * so a lookup by name yields the same layout as a direct call to make().
 */
#include "navigation/TQKSubtitleTableViewCell.h"

#include "store/TQMDataManager.h"
#include "ui/Label.h"
#include "ui/controllers/InterfaceRegistry.h"

namespace tq {

TQKSubtitleTableViewCell::TQKSubtitleTableViewCell(std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier), "TQKSubtitleTableViewCell") {}

std::shared_ptr<TQKSubtitleTableViewCell> TQKSubtitleTableViewCell::make(const std::string& reuseIdentifier) {
    auto cell = std::make_shared<TQKSubtitleTableViewCell>(reuseIdentifier);
    cell->setFrame(fnd::Rect(0, 0, 320, 56));
    auto title = std::make_shared<ui::Label>(fnd::Rect(15, 6, 290, 22));
    auto subtitle = std::make_shared<ui::Label>(fnd::Rect(15, 28, 290, 20));
    subtitle->setTextColor(gfx::Color::white(0.5));
    cell->contentView().addSubview(title);
    cell->contentView().addSubview(subtitle);
    // The cell keeps only weak references to its labels; the content view they were added to keeps
    // them alive once the local pointers go.
    cell->setTitleLabel(title);
    cell->setSubTitleLabel(subtitle);
    return cell;
}

void TQKSubtitleTableViewCell::registerInterface() {
    // The builder ignores the responder it is given.
    ui::InterfaceRegistry::shared().add(TQMDataManager::TPKBundle(), kInterfaceName,
                                        [](ui::Responder*) -> std::shared_ptr<ui::View> { return make(""); });
}

}  // namespace tq

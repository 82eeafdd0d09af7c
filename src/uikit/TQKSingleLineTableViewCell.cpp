/*
 * Styles a one-line cell from the style sheet during layout, so labels added later take the look
 * at the next pass.
 */
#include "uikit/TQKSingleLineTableViewCell.h"

#include "ui/Label.h"
#include "uikit/TQKStyleManager.h"

namespace tq {

TQKSingleLineTableViewCell::TQKSingleLineTableViewCell(std::string reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Value1, std::move(reuseIdentifier)) {}

TQKSingleLineTableViewCell::TQKSingleLineTableViewCell(ui::TableViewCellStyle style,
                                                       std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {}

void TQKSingleLineTableViewCell::layoutSubviews() {
    setBackgroundColor(TQKStyleManager::standardColorForKey(3));
    // Font index 0 is TQKStandardFontLight; when the sheet has no such font the labels keep their
    // own.
    const auto light = TQKStyleManager::standardFontForKey(0);
    if (light)
        for (const auto& sub : contentView().subviews())
            if (auto* label = dynamic_cast<ui::Label*>(sub.get())) label->setFont(*light);
    // The base layout runs last, with the new fonts already set.
    ui::TableViewCell::layoutSubviews();
}

}  // namespace tq

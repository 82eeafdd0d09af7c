/*
 * Applies the configured borders to the content view at layout time, so a changed setting shows at
 * the next pass.
 */
#include "uikit/TQKBorderedCell.h"

#include "uikit/ViewTQKExtensions.h"

namespace tq {

TQKBorderedCell::TQKBorderedCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {
    setup();
}

TQKBorderedCell::TQKBorderedCell(const fnd::Rect& frame) : ui::TableViewCell(ui::TableViewCellStyle::Default, "") {
    setFrame(frame);
    setup();
}

void TQKBorderedCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    // If one setting is missing the call is skipped, and borders drawn earlier are not touched
    // here.
    if (borderColor_ && borderWidth_ != 0 && borderSides_ != 0)
        ViewTQKExtensions::setBorderWidth(contentView(), borderWidth_, *borderColor_, borderSides_);
}

}  // namespace tq

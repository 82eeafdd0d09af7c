/*
 * Reapplies the header colours at each layout pass, so colours set by other code last only until
 * the next one.
 */
#include "uikit/TQKBlueSectionHeaderView.h"

#include "uikit/TQKStyleManager.h"

namespace tq {

void TQKBlueSectionHeaderView::layoutSubviews() {
    ui::View::layoutSubviews();
    setBackgroundColor(TQKStyleManager::standardColorForKey(8));
    if (auto label = titleLabel_.lock()) {
        if (auto white = TQKStyleManager::standardColorForKey(3)) label->setTextColor(*white);
    }
}

}  // namespace tq

/*
 * Lets the base content view take on a refresh state before its delegate hears it.
 */
#include "uikit/TQKPullToRefreshEventView.h"

namespace tq {

void TQKPullToRefreshEventView::setState(ui::RefreshState state) {
    ui::PullToRefreshContentView::setState(state);
    if (auto delegate = delegate_.lock()) delegate->refreshEventViewDidChangeState(*this, int(state));
}

}  // namespace tq

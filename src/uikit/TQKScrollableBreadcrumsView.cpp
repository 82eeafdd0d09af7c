/*
 * Fits a breadcrumb trail into a scroll view at each layout pass, so that a short trail fills it
 * and a long one scrolls.
 */
#include "uikit/TQKScrollableBreadcrumsView.h"

namespace tq {

TQKScrollableBreadcrumsView::TQKScrollableBreadcrumsView() = default;

TQKScrollableBreadcrumsView::TQKScrollableBreadcrumsView(const fnd::Rect& frame) : ui::ScrollView(frame) {}

void TQKScrollableBreadcrumsView::layoutSubviews() {
    ui::ScrollView::layoutSubviews();
    if (!breadcrumbsView_) return;
    breadcrumbsView_->setBackgroundColor(backgroundColor());
    if (breadcrumbsView_->superview() != this) addSubview(breadcrumbsView_);
    const double trailWidth = breadcrumbsView_->contentSize().width;
    // A view 320 wide gives a trail of 200 the full 320, and a trail of 500 its 500.
    const double width = bounds().width() > trailWidth ? bounds().width() : trailWidth;
    breadcrumbsView_->setFrame(fnd::Rect(0, 0, width, bounds().height()));
    setContentSize(fnd::Size{width, contentSize().height});
}

}  // namespace tq

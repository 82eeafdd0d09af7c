/*
 * Runs the refresh states on a scroll view that it holds only weakly. A long enough pull goes
 * through Ready to Loading, or back to Idle when the delegate declines, and finishLoading goes
 * through Closing to Idle. While loading, the top inset is larger by the threshold. Call attach
 * first: without a live scroll view, pulling and finishing do nothing.
 */
#include "ui/PullToRefresh.h"

namespace ui {

PullToRefresh::PullToRefresh(std::shared_ptr<PullToRefreshContentView> contentView)
    : content_(contentView ? std::move(contentView) : std::make_shared<PullToRefreshContentView>()) {}

void PullToRefresh::attach(ScrollView& scrollView, std::weak_ptr<PullToRefreshDelegate> delegate) {
    scrollView_ = scrollView.weak_from_this();
    delegate_ = std::move(delegate);
    content_->setFrame(fnd::Rect(0, -kThreshold, scrollView.bounds().width(), kThreshold));
    content_->setAutoresizingMask(FlexibleWidth);
    scrollView.addSubview(content_);
}

ScrollView* PullToRefresh::scrollView() const {
    // Only ever set from a ScrollView; null once it is gone.
    return static_cast<ScrollView*>(scrollView_.lock().get());
}

void PullToRefresh::setState(RefreshState state) {
    state_ = state;
    content_->setState(state);
}

void PullToRefresh::pull(double distance) {
    ScrollView* scroll = scrollView();
    if (!scroll || state_ != RefreshState::Idle || distance <= 0) return;
    // Pulling down means a negative offset: 80 points ask for y = -80.
    scroll->drag({scroll->contentOffset().x, -distance});
    if (distance < kThreshold) {
        scroll->setContentOffset({scroll->contentOffset().x, 0});
        return;
    }
    setState(RefreshState::Ready);
    auto d = delegate_.lock();
    // With no live delegate, loading starts unasked.
    if (d && !d->shouldStartLoading(*this)) {
        setState(RefreshState::Idle);
        scroll->setContentOffset({scroll->contentOffset().x, 0});
        return;
    }
    setState(RefreshState::Loading);
    fnd::EdgeInsets inset = scroll->contentInset();
    inset.top += kThreshold;
    scroll->setContentInset(inset);
    scroll->setContentOffset({scroll->contentOffset().x, -kThreshold});
    // Told last, with state and inset in place, so the delegate may call finishLoading from inside
    // this call.
    if (d) d->didStartLoading(*this);
}

void PullToRefresh::finishLoading() {
    ScrollView* scroll = scrollView();
    if (state_ != RefreshState::Loading || !scroll) return;
    setState(RefreshState::Closing);
    fnd::EdgeInsets inset = scroll->contentInset();
    // Takes off only the loading share, so other inset changes made meanwhile stay.
    inset.top -= kThreshold;
    scroll->setContentInset(inset);
    scroll->setContentOffset({scroll->contentOffset().x, 0});
    setState(RefreshState::Idle);
}

}  // namespace ui

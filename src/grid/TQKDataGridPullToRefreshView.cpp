/*
 * Shows either a centred message or a spinning indicator in the same area, one hidden while the
 * other is visible. Both views are made at construction but attached only at the first layout
 * pass, which then sizes them on each pass.
 */
#include "grid/TQKDataGridPullToRefreshView.h"

namespace tq {

TQKDataGridPullToRefreshView::TQKDataGridPullToRefreshView(const fnd::Rect& frame) : ui::View(frame) { setup(); }

void TQKDataGridPullToRefreshView::setup() {
    messageLabel_ = std::make_shared<ui::Label>(fnd::Rect{});
    messageLabel_->setTextAlignment(gfx::TextAlignment::Center);
    activityIndicator_ = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::WhiteLarge);
    activityIndicator_->setColor(gfx::Color::systemBlue());
}

void TQKDataGridPullToRefreshView::initialLayout() {
    hasDoneInitialLayout_ = true;
    addSubview(messageLabel_);
    addSubview(activityIndicator_);
}

void TQKDataGridPullToRefreshView::layoutSubviews() {
    if (!hasDoneInitialLayout_) initialLayout();
    messageLabel_->setFrame(bounds());
    // Half of the 37-point indicator is 18.5, so this centres it: a width of 320 gives x = 141.5.
    const float x = static_cast<float>(bounds().size.width) / 2.0f - 18.5f;
    activityIndicator_->setFrame(fnd::Rect{x, 0, 37, 37});
}

void TQKDataGridPullToRefreshView::startProgress() {
    messageLabel_->setHidden(true);
    activityIndicator_->setHidden(false);
    activityIndicator_->startAnimating();
}

void TQKDataGridPullToRefreshView::stopProgress() {
    messageLabel_->setHidden(false);
    activityIndicator_->setHidden(true);
    activityIndicator_->stopAnimating();
}

// Ending the progress state here is what makes the new text visible, since startProgress hides the
// label.
void TQKDataGridPullToRefreshView::setMessage(std::string message) {
    messageLabel_->setText(std::move(message));
    stopProgress();
}

}  // namespace tq

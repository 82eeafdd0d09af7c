/*
 * Stacks drawn columns, a translucent overlay and a spinner in one table row. Configuring stores
 * the path and marks the column view for redrawing, while the loading flag drives the overlay and
 * spinner separately.
 */
#include "login/TQCColumnCell.h"

#include "login/TQCMultiColumnView.h"
#include "ui/ActivityIndicator.h"
#include "ui/Animator.h"
#include "uikit/TQKStyleManager.h"

namespace tq {

// The order of adding is the stacking order: the overlay covers the columns and the spinner stays
// above both. The overlay starts at alpha 0, so a new cell shows its columns plainly.
TQCColumnCell::TQCColumnCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {
    columnView_ = std::make_shared<TQCMultiColumnView>(fnd::Rect{});
    contentView().addSubview(columnView_);
    loadingView_ = std::make_shared<ui::View>(fnd::Rect{});
    loadingView_->setBackgroundColor(gfx::Color::white(1, 0.7));
    loadingView_->setAlpha(0);
    contentView().addSubview(loadingView_);
    spinnerView_ = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::WhiteLarge);
    if (auto color = TQKStyleManager::colorForKey("ActivityIndicatorColor")) spinnerView_->setColor(*color);
    spinnerView_->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleTopMargin |
                                      ui::FlexibleBottomMargin);
    contentView().addSubview(spinnerView_);
}

// Hands the column view its cell here rather than in the constructor, because shared_from_this
// needs a shared pointer that already owns the cell.
void TQCColumnCell::configureForIndexPath(const fnd::IndexPath& path) {
    indexPath_ = path;
    columnView_->setCell(std::static_pointer_cast<TQCColumnCell>(shared_from_this()));
    columnView_->setNeedsDisplay();
}

// Centres the spinner by its own size: in a 320 x 44 row a 20 x 20 spinner lands at (150, 12).
void TQCColumnCell::layoutSubviews() {
    ui::TableViewCell::layoutSubviews();
    const fnd::Rect bounds = contentView().bounds();
    loadingView_->setFrame(bounds);
    columnView_->setFrame(bounds);
    const fnd::Size spinner = spinnerView_->frame().size;
    spinnerView_->setFrame({bounds.origin.x + (bounds.size.width - spinner.width) / 2,
                            bounds.origin.y + (bounds.size.height - spinner.height) / 2, spinner.width,
                            spinner.height});
    columnView_->setNeedsDisplay();
}

void TQCColumnCell::fadeInLoadingView() {
    auto overlay = loadingView_;
    ui::Animator::animate(0.3, [overlay] { overlay->setAlpha(1); });
}

void TQCColumnCell::fadeOutLoadingView() {
    auto overlay = loadingView_;
    ui::Animator::animate(0.3, [overlay] { overlay->setAlpha(0); });
}

// The old flag is compared before it is overwritten, so repeating the same value on a reused cell
// starts no second fade.
void TQCColumnCell::setLoading(bool loading) {
    if (!loading_ && loading) fadeInLoadingView();
    if (loading_ && !loading) fadeOutLoadingView();
    loading_ = loading;
    if (loading) {
        spinnerView_->startAnimating();
    } else {
        spinnerView_->stopAnimating();
        loadingView_->setAlpha(0);
    }
}

}  // namespace tq

/*
 * Covers a host view with a veil, a spinner and optional message lines until it is removed by a
 * call or a timeout. The static form that takes lines configures the overlay before adding it to
 * the host, because the superview callbacks read the opacity, style and animate flag as the view
 * moves in. Joining a host creates the spinner, and layoutSubviews places and starts it. Removal
 * drops the timer and the touch cover first, then the overlay itself, at once or after a fade.
 */
#include "uikit/TQCLoadingView.h"

#include <algorithm>
#include <cmath>

#include "foundation/RunLoop.h"
#include "ui/Animator.h"
#include "ui/Autoresizing.h"
#include "ui/TableView.h"
#include "uikit/TQKStyleManager.h"

namespace tq {

namespace {

constexpr double kLoadingFadeSeconds = 0.2;
constexpr double kLoadingLineGap = 10;

ui::ActivityIndicatorStyle loadingIndicatorStyle(std::int64_t style) {
    // Only 0 to 2 are cast to the enum; anything else, such as -1 or 7, becomes the large white
    // style.
    if (style < 0 || style > 2) return ui::ActivityIndicatorStyle::WhiteLarge;
    return static_cast<ui::ActivityIndicatorStyle>(style);
}

}  // namespace

TQCLoadingView::TQCLoadingView() { setup(); }

TQCLoadingView::TQCLoadingView(const fnd::Rect& frame) : ui::View(frame) { setup(); }

TQCLoadingView::~TQCLoadingView() {
    // The run loop may still hold the scheduled timer, so releasing the pointer alone might not
    // stop it.
    if (timeoutTimer_) timeoutTimer_->invalidate();
}

void TQCLoadingView::setup() {
    opacity_ = 1.0f;
    defaultFont_ = TQKStyleManager::standardFontForKey(0);
}

TQCLoadingView::Ptr TQCLoadingView::loadingViewInView(const std::shared_ptr<ui::View>& host, float opacity,
                                                      const std::shared_ptr<ui::View>& lockView, double timeOut,
                                                      TimeoutBlock timeOutBlock, bool animate) {
    auto overlay = loadingViewInView(host, opacity, lockView, std::vector<Line>{}, std::int64_t{0}, animate);
    // The overlay is already in its host here. It is null when there was no host, and then no
    // timer is made.
    if (overlay) overlay->armTimeout(timeOut, std::move(timeOutBlock));
    return overlay;
}

TQCLoadingView::Ptr TQCLoadingView::loadingViewInView(const std::shared_ptr<ui::View>& host, float opacity,
                                                      const std::shared_ptr<ui::View>& lockView,
                                                      const std::vector<Line>& lines, std::int64_t style,
                                                      bool animate) {
    if (!host) return nullptr;
    auto overlay = std::make_shared<TQCLoadingView>(host->bounds());
    overlay->setOpacity(opacity);
    overlay->setStyle(style);
    overlay->setAnimate(animate);
    // No spinner exists yet, so the layout that setLines runs returns early; the labels are placed
    // by a layout pass after the overlay has joined its host.
    overlay->setLines(lines);
    overlay->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    host->addSubview(overlay);
    if (lockView) {
        auto cover = std::make_shared<ui::View>(lockView->bounds());
        cover->setBackgroundColor(gfx::Color::white(0, 0));
        // The overlay keeps the cover because it lives in another view's tree and would not leave
        // along with the overlay; removeViewAnimated takes it out.
        overlay->coverView_ = cover;
        lockView->addSubview(cover);
    }
    return overlay;
}

void TQCLoadingView::armTimeout(double timeOut, TimeoutBlock block) {
    if (timeOut <= 0) return;
    // The weak pointer keeps the timer from prolonging the overlay's life. shared_from_this needs
    // an owning shared_ptr, so this cannot be called from a constructor.
    std::weak_ptr<TQCLoadingView> weakOverlay = std::static_pointer_cast<TQCLoadingView>(shared_from_this());
    timeoutTimer_ = fnd::Timer::create(timeOut, false, [weakOverlay, block](fnd::Timer&) {
        auto overlay = weakOverlay.lock();
        if (!overlay) return;
        // Cleared before the block runs, so that removeView, whether called by the block or below,
        // finds no timer to invalidate. The locked pointer keeps the overlay alive throughout.
        overlay->timeoutTimer_.reset();
        if (block) block(overlay);
        overlay->removeView();
    });
    timeoutTimer_->schedule(fnd::RunLoop::main());
}

std::shared_ptr<ui::ActivityIndicator> TQCLoadingView::makeActivityIndicator() const {
    auto indicator = std::make_shared<ui::ActivityIndicator>(loadingIndicatorStyle(style_));
    if (auto color = TQKStyleManager::colorForKey("ActivityIndicatorColor")) indicator->setColor(*color);
    return indicator;
}

void TQCLoadingView::setActivityIndicatorView(std::shared_ptr<ui::ActivityIndicator> indicator) {
    // The old spinner is taken out only if it differs from the new one, so setting the same
    // spinner again does not interrupt it.
    if (activityIndicator_ && activityIndicator_ != indicator) {
        activityIndicator_->stopAnimating();
        activityIndicator_->removeFromSuperview();
    }
    activityIndicator_ = std::move(indicator);
    if (activityIndicator_) addSubview(activityIndicator_);
}

void TQCLoadingView::willMoveToSuperview(ui::View* newSuperview) {
    // Leaving a table stops its scrolling where it stands.
    if (auto* table = dynamic_cast<ui::TableView*>(superview()); table && table != newSuperview)
        table->setContentOffset(table->contentOffset(), false);
    if (superview() && superview() != newSuperview && didLeaveHost_) {
        // Moved out and cleared before the call, so the handler runs once and may itself install a
        // new one without having it wiped afterwards.
        auto handler = std::move(didLeaveHost_);
        didLeaveHost_ = nullptr;
        handler(*this);
    }
    // A null superview means the overlay is leaving, so it needs no veil or new spinner.
    if (!newSuperview) return;
    // The stored opacity and style take effect here; setting them on an overlay already in a host
    // changes nothing visible until it moves again.
    setBackgroundColor(gfx::Color::white(1, opacity_));
    setActivityIndicatorView(makeActivityIndicator());
}

void TQCLoadingView::didMoveToSuperview() {
    if (!superview()) return;
    if (animate_) {
        // Starts from transparent so that the animation to 1 has a distance to cover.
        setAlpha(0);
        ui::Animator::animate(kLoadingFadeSeconds, [this] { setAlpha(1); });
    }
}

void TQCLoadingView::removeMessageLabels() {
    for (const auto& label : messageLabels_) label->removeFromSuperview();
    messageLabels_.clear();
}

void TQCLoadingView::setLines(const std::vector<Line>& lines) {
    removeMessageLabels();
    lines_ = lines;
    for (const auto& line : lines_) {
        auto label = std::make_shared<ui::Label>(fnd::Rect());
        if (const auto* attributed = std::get_if<gfx::AttributedString>(&line)) {
            label->setAttributedText(*attributed);
        } else {
            if (defaultFont_) label->setFont(*defaultFont_);
            label->setText(std::get<std::string>(line));
        }
        messageLabels_.push_back(label);
        label->setTextAlignment(gfx::TextAlignment::Center);
        addSubview(label);
        // Layout takes each label's size from its frame, so the label must be fitted to its text
        // first.
        label->sizeToFit();
    }
    layoutSubviews();
}

void TQCLoadingView::layoutSubviews() {
    ui::View::layoutSubviews();
    if (!activityIndicator_) return;
    const double width = bounds().size.width;
    const double height = bounds().size.height;
    if (messageLabels_.empty()) {
        // Rounded to whole points: a width of 375 gives 188 instead of 187.5.
        activityIndicator_->setCenter({std::round(width / 2), std::round(height / 2)});
    } else {
        double totalHeight = 0;
        double maxWidth = 0;
        for (const auto& label : messageLabels_) {
            totalHeight += label->frame().size.height;
            maxWidth = std::max(maxWidth, label->frame().size.width);
        }
        const fnd::Size indicatorSize = activityIndicator_->frame().size;
        // The first line shares a row with the spinner and the others go below it. In 320 by 480,
        // with a 20 by 20 spinner and labels of 100 by 20 and 140 by 20, x is 160 - 160 / 2 = 80
        // and y is 240 - 20 = 220. The spinner goes to (80, 220), the first label to (110, 220)
        // and the second to (80, 240).
        double y = height / 2 - totalHeight / 2;
        const double x = width / 2 - (maxWidth + indicatorSize.width) / 2;
        bool first = true;
        for (const auto& label : messageLabels_) {
            const fnd::Size labelSize = label->frame().size;
            if (first) {
                activityIndicator_->setFrame({{x, y}, indicatorSize});
                label->setFrame({{x + kLoadingLineGap + indicatorSize.width, y}, {labelSize.width, indicatorSize.height}});
                y += indicatorSize.height;
                first = false;
            } else {
                label->setFrame({{x, y}, labelSize});
                y += labelSize.height;
            }
        }
    }
    bringSubviewToFront(activityIndicator_.get());
    if (activityIndicator_->isAnimating()) activityIndicator_->stopAnimating();
    // The only place in this class that starts the spinner, so a new one stands still until a
    // layout pass has run.
    activityIndicator_->startAnimating();
}

void TQCLoadingView::removeView() { removeViewAnimated(animate_); }

void TQCLoadingView::removeViewAnimated(bool animated) {
    // Leaving the host may release the last other owner, so this reference keeps the object valid
    // until the method returns. The overlay must already be owned by a shared_ptr.
    auto keepAlive = shared_from_this();
    if (timeoutTimer_) {
        timeoutTimer_->invalidate();
        timeoutTimer_.reset();
    }
    if (coverView_) {
        coverView_->removeFromSuperview();
        coverView_.reset();
    }
    if (!animated) {
        removeFromSuperview();
        return;
    }
    std::weak_ptr<ui::View> weakOverlay = keepAlive;
    // The completion ignores its flag, so the overlay leaves its host even if the fade is reported
    // as unfinished. The weak pointer covers an overlay that is already gone by then.
    ui::Animator::animate(kLoadingFadeSeconds, [this] { setAlpha(0); }, [weakOverlay](bool) {
        if (auto overlay = weakOverlay.lock()) overlay->removeFromSuperview();
    });
}

void TQCLoadingView::cancelAnimation() {
    // Read first, because the property already holds the fade's target while the screen shows a
    // value in between. A fade seen at 0.4 is then pinned to 0.4 by the animation of zero length.
    const double current = ui::Animator::presentationAlpha(*this);
    ui::Animator::animate(0, 0, ui::AnimationBeginFromCurrentState, [this, current] { setAlpha(current); });
}

}  // namespace tq

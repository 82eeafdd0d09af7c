/*
 * Runs an overlay's fades and hands its touches to blocks. Entering a superview starts the fade
 * in; remove() starts the fade out and detaches the view only when that has finished.
 */
#include "uikit/TQKTouchView.h"

#include "ui/Animator.h"

namespace tq {

namespace {

bool touchViewIsClear(const std::optional<gfx::Color>& color) {
    // A missing colour does not count as clear, so a view without one still fades.
    return color && color == gfx::Color::named("clear");
}

}  // namespace

TQKTouchView::TQKTouchView(const fnd::Rect& frame) : ui::View(frame) {}

bool TQKTouchView::fades() const {
    return !touchViewIsClear(backgroundColor()) && !animationDisabled_;
}

void TQKTouchView::didMoveToSuperview() {
    ui::View::didMoveToSuperview();
    // This also runs when the view leaves its superview, and then there is nothing to fade in.
    if (!superview() || touchViewIsClear(backgroundColor())) return;
    if (animationDisabled_) {
        // An earlier fade out may have left the alpha at 0.
        setAlpha(1);
        return;
    }
    ui::Animator::performWithoutAnimation([this] { setAlpha(0); });
    ui::Animator::animate(kFadeSeconds, [this] { setAlpha(1); });
}

void TQKTouchView::remove() {
    if (!fades()) {
        removeFromSuperview();
        return;
    }
    // The completion runs later and must not touch a view destroyed meanwhile.
    std::weak_ptr<ui::View> weakSelf = weak_from_this();
    ui::Animator::animate(
        kFadeSeconds, [this] { setAlpha(0); },
        [weakSelf](bool) {
            if (auto self = weakSelf.lock()) self->removeFromSuperview();
        });
}

void TQKTouchView::touchesBegan(const std::vector<ui::Touch*>&, const ui::Event&) {
    if (touchBeganBlock_) {
        auto block = touchBeganBlock_;  // the block may replace itself
        block(*this);
    }
}

void TQKTouchView::touchesEnded(const std::vector<ui::Touch*>&, const ui::Event&) {
    if (touchEndedBlock_) {
        auto block = touchEndedBlock_;
        block(*this);
    }
}

}  // namespace tq

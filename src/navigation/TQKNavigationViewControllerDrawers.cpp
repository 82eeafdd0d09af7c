// The shell's drawers, touch layer and phone fallback.
#include "navigation/TQKNavigationViewController.h"

#include "navigation/TQKMenuBarViewController.h"
#include "navigation/TQKNavigationController.h"
#include "ui/Animator.h"
#include "ui/Autoresizing.h"
#include "ui/Device.h"
#include "ui/LayoutConstraint.h"
#include "ui/Screen.h"
#include "ui/ShapeLayer.h"
#include "ui/View.h"
#include "uikit/ScreenTQKExtensions.h"
#include "uikit/TQKModalWrapperViewController.h"
#include "uikit/TQKTouchView.h"
#include "uikit/ViewControllerTQKExtensions.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

namespace {

// The values are sums of corner bits: 10 is 2 + 8 and 5 is 1 + 4. The two masks share no corner,
// and each rounds the side of its drawer that faces the middle of the window.
constexpr unsigned kLeftDrawerCorners = 10;   // top right and bottom right
constexpr unsigned kRightDrawerCorners = 5;   // top left and bottom left
constexpr float kDrawerCornerRadius = 10;
constexpr float kDrawerBorderWidth = 2;

gfx::Color drawerLightGray() {
    // Written with doubles on purpose to be kept: 2 / 3 in integers is 0, which would give black.
    return gfx::Color::white(2.0 / 3.0);
}

// The border goes on a clear, touch-less view in front of the drawer's
// screen: the renderer draws a view's sublayers below its subviews, so a
// border on the drawer's own layer would lie under the screen it holds.
std::shared_ptr<ui::ShapeLayer> drawerBorderInFront(ui::View& drawer, std::shared_ptr<ui::ShapeLayer> border) {
    // The tag lets later calls find the view again, so that reopening a drawer reuses its border
    // view and does not stack a new one on top each time.
    constexpr int kDrawerBorderViewTag = 90901;
    std::shared_ptr<ui::View> front;
    for (const auto& sub : drawer.subviews())
        if (sub->tag() == kDrawerBorderViewTag) front = sub;
    if (!front) {
        front = std::make_shared<ui::View>(drawer.bounds());
        front->setTag(kDrawerBorderViewTag);
        front->setUserInteractionEnabled(false);
        front->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
        drawer.addSubview(front);
    }
    // A reused view may still have the size of an earlier drawer mode, and a screen added since
    // then lies above it. Both are put right on each call, which is why callers add the screen
    // first and the border afterwards.
    front->setFrame(drawer.bounds());
    drawer.bringSubviewToFront(front.get());
    if (border) {
        border->removeFromSuperlayer();
        front->layer().addSublayer(border);
    }
    // The callers keep the border only weakly, as the layer tree owns it, and use that reference
    // to take the old border off before they make the next one.
    return border;
}

bool onPhone() {
    return ui::Device::current().idiom() == ui::Idiom::Phone;
}

}  // namespace

// The share is taken from the landscape width in either orientation, so a drawer keeps its width
// when the device turns, and is capped at the current width. With a landscape width of 1024 and a
// multiplier of 0.5, 512 is wanted: a current width of 768 gives 512, one of 400 gives 400.
double TQKNavigationViewController::widthForMode(TQKDrawerMode mode) const {
    const ui::Screen& screen = ui::Screen::main();
    const double landscape = ScreenTQKExtensions::screenWidthForOrientation(screen, ui::InterfaceOrientation::LandscapeLeft);
    const double wanted = landscape * static_cast<double>(multiplierForMode(mode));
    const double current = ScreenTQKExtensions::screenWidth(screen);
    return current < wanted ? current : wanted;
}

void TQKNavigationViewController::showTouchView(Drawer drawer, bool animated, TouchOutside touch) {
    // The shell has one touch layer at a time, shared by both drawers; an old one goes at once,
    // without fading.
    if (touchView_) {
        touchView_->removeFromSuperview();
        touchView_.reset();
    }
    auto below = drawer == Drawer::right ? rightDrawerContentView() : leftDrawerContentView();
    auto layer = std::make_shared<TQKTouchView>();
    touchView_ = layer;
    // Placed directly below the drawer, the layer catches touches on the content behind it while
    // the drawer itself stays usable.
    view()->insertSubviewBelow(layer, below.get());
    ViewTQKExtensions::pinParentFull(*layer);
    layOutNow();
    layer->setBackgroundColor(gfx::Color::rgba(0.25, 0.25, 0.25, 0.2));
    std::weak_ptr<TQKNavigationViewController> weakSelf = self();
    // A handler passed in replaces the default completely, so closing the drawer is then up to
    // that handler. The shell is captured weakly because it owns the layer and the layer owns this
    // block; a strong pointer would close a cycle.
    layer->setTouchBeganBlock([weakSelf, drawer, animated, touch](TQKTouchView& touched) {
        if (touch) {
            touch(touched);
            return;
        }
        auto shell = weakSelf.lock();
        if (!shell) return;
        if (drawer == Drawer::right) {
            shell->removeTouchView(animated);
            shell->hideRightDrawer(animated, {});
        } else {
            shell->hideLeftDrawer(animated);
        }
    });
}

// Without animation the layer is gone on return. With animation touchView_ stays set until the
// fade has ended, and showTouchView may put a new layer in its place during that time, so the
// completion works on the layer it started with.
void TQKNavigationViewController::removeTouchView(bool animated) {
    if (!touchView_) return;
    if (!animated) {
        touchView_->removeFromSuperview();
        touchView_.reset();
        return;
    }
    std::weak_ptr<TQKNavigationViewController> weakSelf = self();
    std::weak_ptr<TQKTouchView> weakLayer = touchView_;
    ui::Animator::animate(
        kAnimationDuration,
        [this, weakLayer] {
            if (auto layer = weakLayer.lock()) layer->setBackgroundColor(gfx::Color::rgba(0, 0, 0, 0));
            layOutNow();
        },
        [weakSelf, weakLayer](bool) {
            auto layer = weakLayer.lock();
            if (!layer) return;
            layer->removeFromSuperview();
            auto shell = weakSelf.lock();
            // A newer layer may have taken its place meanwhile.
            if (shell && shell->touchView_ == layer) shell->touchView_.reset();
        });
}

// Builds the last step of closing a drawer; the member pointer selects the left or the right one.
// Call it when the closing starts, because that is when the controller to remove is noted. If A is
// closing and B is opened before the animation ends, the step finds B in the member instead of A
// and does nothing.
std::function<void()> TQKNavigationViewController::drawerTakeDown(
    const std::shared_ptr<TQKNavigationViewController>& shell,
    std::weak_ptr<ui::ViewController> TQKNavigationViewController::*current) {
    // Only the controller shown when the drawer began to close goes: one
    // opened meanwhile stays.
    std::weak_ptr<TQKNavigationViewController> weakShell = shell;
    std::weak_ptr<ui::ViewController> closing = (*shell).*current;
    return [weakShell, closing, current] {
        auto target = weakShell.lock();
        auto shown = closing.lock();
        if (!target || !shown || ((*target).*current).lock() != shown) return;
        ViewControllerTQKExtensions::safeRemoveChildViewController(shown);
        ((*target).*current).reset();
    };
}

void TQKNavigationViewController::hideLeftDrawer(bool animated) {
    // On the phone the content may be in a modal wrapper; if that was dismissed, there is no
    // drawer to move.
    if (removeModalViewController()) return;
    removeTouchView(animated);
    auto x = leftDrawerXConstraint();
    auto width = leftDrawerWidthConstraint();
    if (!x || !width) return;
    // The constant is the offset of the drawer's edge from the window's edge: 0 is fully open and
    // minus the width is just outside. A drawer 340 wide goes to -340, and the layout pass below,
    // inside the animation, makes it slide.
    x->setConstant(-width->constant());
    auto takeDown = drawerTakeDown(self(), &TQKNavigationViewController::leftCurrent_);
    if (animated) {
        ui::Animator::animate(kAnimationDuration, [this] { layOutNow(); }, [takeDown](bool) { takeDown(); });
    } else {
        layOutNow();
        takeDown();
    }
}

// This form also removes the touch layer. The one with a completion does not, so its callers take
// the layer away themselves.
void TQKNavigationViewController::hideRightDrawer(bool animated) {
    removeTouchView(animated);
    hideRightDrawer(animated, {});
}

void TQKNavigationViewController::hideRightDrawer(bool animated, Completion completion) {
    if (ui::Device::current().idiom() == ui::Idiom::Phone && currentModal_) {
        // The phone fallback: the wrapper goes, and a waiting caller hears
        // back once its dismissal has ended.
        auto wrapper = currentModalWrapper_.lock();
        if (wrapper && presentedViewController() == wrapper.get()) {
            // The modal is forgotten before the dismissal starts, so a call that arrives while it
            // runs does not try to dismiss the same wrapper again.
            currentModal_.reset();
            currentModalWrapper_.reset();
            dismiss(true, [completion] {
                if (completion) completion(true);
            });
            return;
        }
    }
    // A wrapper still on screen was dealt with above; what remains here is to forget a modal whose
    // wrapper has already gone, after which the drawer closes as usual.
    if (removeModalViewController()) return;
    auto x = rightDrawerXConstraint();
    auto width = rightDrawerWidthConstraint();
    if (!x || !width) {
        // With no drawer to move the caller is still answered, so it need not handle this case
        // apart.
        if (completion) completion(true);
        return;
    }
    x->setConstant(-width->constant());
    auto takeDown = drawerTakeDown(self(), &TQKNavigationViewController::rightCurrent_);
    if (animated) {
        ui::Animator::animate(kAnimationDuration, [this] { layOutNow(); },
                              [takeDown, completion](bool finished) {
                                  // The controller is removed first, so the completion runs with
                                  // the old content already out of the drawer and may open the
                                  // next one.
                                  takeDown();
                                  if (completion) completion(finished);
                              });
    } else {
        layOutNow();
        takeDown();
        if (completion) completion(true);
    }
}

void TQKNavigationViewController::showViewControllerInLeftDrawer(const std::shared_ptr<ui::ViewController>& controller,
                                                                 bool animated, TQKDrawerMode mode) {
    if (!controller) return;
    // True means the phone has taken the controller as a modal, and the drawer must then stay
    // untouched.
    if (showViewControllerModal(controller)) return;
    if (auto current = leftCurrent_.lock()) ViewControllerTQKExtensions::safeRemoveChildViewController(current);
    showTouchView(Drawer::left, animated, {});
    auto x = leftDrawerXConstraint();
    auto width = leftDrawerWidthConstraint();
    auto content = leftDrawerContentView();
    if (!x || !width || !content) return;
    const double drawerWidth = widthForMode(mode);
    width->setConstant(drawerWidth);
    // The new width and the closed position are laid out at once, without animation, to give the
    // slide its starting point. At a width of 340 the drawer waits at -340 and then moves to 0;
    // without this pass it would start from its previous layout.
    x->setConstant(-drawerWidth);
    layOutNow();
    // Set before the slide begins, so an earlier close that is still running sees a different
    // controller here and leaves the new one alone.
    leftCurrent_ = controller;
    ViewControllerTQKExtensions::safeAddChildViewController(*this, controller, *content);
    if (auto border = leftBorder_.lock()) border->removeFromSuperlayer();
    leftBorder_ = drawerBorderInFront(*content, ViewTQKExtensions::maskByRoundingCorners(
                                                    *content, kLeftDrawerCorners, kDrawerCornerRadius,
                                                    kDrawerBorderWidth, drawerLightGray()));
    x->setConstant(0);
    if (animated)
        ui::Animator::animate(kAnimationDuration, [this] { layOutNow(); });
    else
        layOutNow();
}

void TQKNavigationViewController::setModeForRightDrawer(TQKDrawerMode mode, bool animated, bool forceResize) {
    auto x = rightDrawerXConstraint();
    auto width = rightDrawerWidthConstraint();
    auto content = rightDrawerContentView();
    if (!x || !width || !content) return;
    currentRightDrawerMode_ = mode;
    const double drawerWidth = widthForMode(mode);
    width->setConstant(drawerWidth);
    // Anything but 0 means the drawer is not open, so it is first put just outside the window at
    // its new width and slides in from there. An open drawer stays where it is and changes its
    // width in the final layout pass, unless forceResize applies the width at once.
    if (x->constant() != 0) {
        x->setConstant(-drawerWidth);
        layOutNow();
    } else if (forceResize) {
        layOutNow();
    }
    if (auto border = rightBorder_.lock()) border->removeFromSuperlayer();
    rightBorder_ = drawerBorderInFront(*content, ViewTQKExtensions::maskByRoundingCorners(
                                                     *content, kRightDrawerCorners, kDrawerCornerRadius,
                                                     kDrawerBorderWidth, drawerLightGray()));
    x->setConstant(0);
    if (animated)
        ui::Animator::animate(kAnimationDuration, [this] { layOutNow(); });
    else
        layOutNow();
}

void TQKNavigationViewController::showViewControllerInRightDrawer(const std::shared_ptr<ui::ViewController>& controller,
                                                                  bool animated, TQKDrawerMode mode,
                                                                  TouchOutside touchOutside) {
    if (!controller) return;
    if (onPhone()) {
        showViewControllerModal(controller);
        return;
    }
    const double width = widthForMode(mode);
    // The screen is told before the old content goes, and only if its bit in implements() is set.
    // It gets the width already worked out for the mode.
    if (auto* events = eventDelegate(); events && (events->implements() & TQCNavigationEventDelegate::WillOpenRightDrawer))
        events->willOpenRightDrawer(*controller, animated, mode, width);
    if (auto current = rightCurrent_.lock()) ViewControllerTQKExtensions::safeRemoveChildViewController(current);
    // Unlike the left drawer, this one gets a touch layer only when the caller supplies a handler;
    // otherwise the content behind it stays reachable.
    if (touchOutside) showTouchView(Drawer::right, animated, std::move(touchOutside));
    auto content = rightDrawerContentView();
    if (!content) return;
    rightCurrent_ = controller;
    ViewControllerTQKExtensions::safeAddChildViewController(*this, controller, *content);
    setModeForRightDrawer(mode, animated, false);
    // The screen is looked up again, since the top of the stack may have changed after the first
    // event. This event follows the start of the animation and is not tied to its end.
    if (auto* events = eventDelegate(); events && (events->implements() & TQCNavigationEventDelegate::DidOpenRightDrawer))
        events->didOpenRightDrawer(*controller, animated, mode, width);
}

bool TQKNavigationViewController::showViewControllerModal(const std::shared_ptr<ui::ViewController>& controller) {
    // False tells the caller that nothing was shown and that it has to use a drawer instead; a
    // null controller gives false too.
    if (!onPhone() || !controller) return false;
    currentModal_ = controller;
    auto wrapper = std::make_shared<TQKModalWrapperViewController>();
    wrapper->setContentViewController(controller);
    wrapper->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    // The wrapper is held weakly while the content is held strongly, so the presentation decides
    // how long the wrapper lives. The methods below compare it with the presented controller to
    // learn whether the modal is still up.
    currentModalWrapper_ = wrapper;
    present(wrapper, true);
    return true;
}

// currentModal_ can outlast its wrapper, so it is handed out only while that wrapper is the one
// being presented.
std::shared_ptr<ui::ViewController> TQKNavigationViewController::currentModalViewController() const {
    auto wrapper = currentModalWrapper_.lock();
    if (!wrapper || presentedViewController() != wrapper.get()) return nullptr;
    return currentModal_;
}

// Returns true only if a wrapper was really dismissed; hideLeftDrawer relies on this to decide
// whether to go on with the drawer. The references are cleared in either case, so a stale modal is
// forgotten at the first call.
bool TQKNavigationViewController::removeModalViewController() {
    if (!onPhone() || !currentModal_) return false;
    auto wrapper = currentModalWrapper_.lock();
    // Only the shell's own wrapper is taken down; once it has gone (Done),
    // whatever another screen presents since is left alone.
    currentModal_.reset();
    currentModalWrapper_.reset();
    if (!wrapper || presentedViewController() != wrapper.get()) return false;
    dismiss(true);
    return true;
}

}  // namespace tq

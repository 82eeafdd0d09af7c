/*
 * Lays out a strip of action buttons in a collapsed and an expanded state and reports the presses.
 * changeState sets expanded_, and layoutButtons turns that flag into frames, either directly
 * inside an animation or through the next layout pass. A tap on an action and a choice in the
 * "More" sheet both end in buttonPressed. The handlers reach the strip through weak_from_this, so
 * they do nothing unless a shared_ptr owns it.
 */
#include "uikit/TQKSwipeButtonView.h"

#include <algorithm>

#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "ui/Animator.h"
#include "ui/controllers/Alert.h"

namespace tq {

TQKSwipeButtonView::TQKSwipeButtonView() = default;

TQKSwipeButtonView::TQKSwipeButtonView(const fnd::Rect& frame) : ui::View(frame) {}

void TQKSwipeButtonView::initialLayout() {
    // Set before the subviews are added, so a layout started by adding them cannot enter here
    // again.
    hasDoneInitialLayout_ = true;
    // The strip holds the buttons and they hold these handlers; a strong reference here would form
    // a cycle and keep the strip alive.
    std::weak_ptr<ui::View> weakSelf = weak_from_this();
    auto self = [weakSelf] { return std::static_pointer_cast<TQKSwipeButtonView>(weakSelf.lock()); };

    std::optional<gfx::Image> handleImage;
    if (auto bundle = fnd::Bundle::main()) handleImage = gfx::Image::named(kHandleImageName, *bundle);
    auto handle = std::make_shared<ui::Button>(
        ui::ButtonType::Custom, fnd::Rect(fnd::Point{0, 0}, handleImage ? handleImage->size() : fnd::Size{}));
    handle->setImage(handleImage);
    handle->addHandler(ui::ControlEventTouchUpInside, [self](ui::Control& sender) {
        if (auto strip = self()) strip->handleButtonPressed(sender);
    });

    auto more = std::make_shared<ui::Button>(ui::ButtonType::System);
    more->setTitle(std::string(kMoreTitle));
    more->setBackgroundColor(gfx::Color::white(1));
    more->setContentEdgeInsets(fnd::EdgeInsets{0, 20, 0, 20});
    // Sizing comes after the title and insets because layoutButtons later reserves this width for
    // "More".
    more->sizeToFit();
    more->addHandler(ui::ControlEventTouchUpInside, [self](ui::Control& sender) {
        if (auto strip = self()) strip->moreButtonPressed(sender);
    });

    addSubview(handle);
    addSubview(more);
    // The strip's subviews keep these two alive; the members are weak, so each use has to lock
    // them and allow for null.
    handleButton_ = handle;
    moreButton_ = more;
}

void TQKSwipeButtonView::layoutSubviews() {
    ui::View::layoutSubviews();
    layoutButtons();
}

void TQKSwipeButtonView::layoutButtons() {
    // Checked here and not in layoutSubviews, because an animated state change calls this method
    // directly.
    if (!hasDoneInitialLayout_) initialLayout();
    auto handle = handleButton_.lock();
    auto more = moreButton_.lock();
    const double width = bounds().width();
    const double height = bounds().height();
    auto moveHandleTo = [&](double x) {
        if (!handle) return;
        const fnd::Rect frame = handle->frame();
        handle->setFrame(fnd::Rect(fnd::Point{x, frame.origin.y}, frame.size));
    };

    // Collapsed, the actions and "More" wait just past the right edge, ready to slide in. In a
    // strip 320 wide with a handle 24 wide, they start at x 320 and the handle at 296.
    if (!expanded_) {
        if (more) more->setFrame(fnd::Rect(width, 0, more->frame().width(), height));
        for (const auto& button : buttons_) {
            button->setFrame(fnd::Rect(width, 0, button->frame().width(), height));
            if (button->superview() != this) addSubview(button);
        }
        if (handle) moveHandleTo(width - handle->frame().width());
        return;
    }

    const double moreWidth = more ? more->frame().width() : 0;
    std::vector<std::shared_ptr<ui::Button>> shown;
    double total = 0;
    std::weak_ptr<ui::View> weakSelf = weak_from_this();
    for (const auto& button : buttons_) {
        // On an animated expand this runs inside the animation block; the height is set at once so
        // that only the slide is seen.
        ui::Animator::performWithoutAnimation([&] {
            const fnd::Rect frame = button->frame();
            button->setFrame(fnd::Rect(frame.origin, fnd::Size{frame.width(), height}));
        });
        // Layout runs many times, so a button is wired only if this strip is not yet among its
        // targets; otherwise one tap would be reported repeatedly. The target is stored from
        // weak_from_this as a ui::View pointer, so the comparison has to use the ui::View address
        // too.
        const auto targets = button->allTargets();
        const bool wired = std::any_of(targets.begin(), targets.end(),
                                       [this](const std::shared_ptr<void>& t) {
                                           return t.get() == static_cast<const void*>(static_cast<ui::View*>(this));
                                       });
        if (!wired) {
            std::weak_ptr<void> target = weak_from_this();
            button->addTarget(
                target,
                [weakSelf](ui::Control& sender) {
                    if (auto strip = std::static_pointer_cast<TQKSwipeButtonView>(weakSelf.lock()))
                        strip->buttonPressed(static_cast<ui::Button&>(sender));
                },
                ui::ControlEventTouchUpInside);
        }
        const double w = button->frame().width();
        // Room for "More" is kept even if it turns out not to be needed. With width 320, "More" 80
        // and three actions of 100, the limit is 240: two fit, and the third would make 300.
        if (total + w > width - moreWidth) break;
        shown.push_back(button);
        total += w;
    }
    // At the front it ends up leftmost, since the frames are filled from the right. In that
    // example the second action goes to x 220, the first to 120 and "More" to 40.
    if (shown.size() < buttons_.size() && more) shown.insert(shown.begin(), more);

    double x = width;
    for (auto entry = shown.rbegin(); entry != shown.rend(); ++entry) {
        const double w = (*entry)->frame().width();
        if (w == 0) break;
        x -= w;
        if (x < 0) break;
        (*entry)->setFrame(fnd::Rect(x, 0, w, height));
        if ((*entry)->superview() != this) addSubview(*entry);
        if (x <= 0) break;
    }
    // The handle sits against the leftmost button shown: at 40 less its 24, so 16. With no actions
    // it stays where it is.
    if (!shown.empty()) moveHandleTo(shown.front()->frame().origin.x - (handle ? handle->frame().width() : 0));
}

void TQKSwipeButtonView::changeState(bool expand, bool animated, Completion completion) {
    if (expanded_ == expand) return;
    if (animated) {
        std::weak_ptr<ui::View> weakSelf = weak_from_this();
        ui::Animator::animate(
            kAnimationSeconds,
            [weakSelf, expand] {
                if (auto strip = std::static_pointer_cast<TQKSwipeButtonView>(weakSelf.lock())) {
                    // The flag changes inside the block together with the frames, so the move
                    // between the two states is what gets animated.
                    strip->expanded_ = expand;
                    strip->layoutButtons();
                }
            },
            std::move(completion));
        return;
    }
    expanded_ = expand;
    // Layout is only requested here, so the frames can still be those of the old state when this
    // returns.
    setNeedsLayout();
    if (completion) fnd::DispatchQueue::main()->async([completion = std::move(completion)] { completion(true); });
}

void TQKSwipeButtonView::expandAnimated(bool animated, Completion completion) {
    changeState(true, animated, std::move(completion));
}

void TQKSwipeButtonView::collapseAnimated(bool animated, Completion completion) {
    changeState(false, animated, std::move(completion));
}

void TQKSwipeButtonView::handleButtonPressed(ui::View& sender) {
    (void)sender;
    if (expanded_)
        collapseAnimated(true);
    else
        expandAnimated(true);
}

void TQKSwipeButtonView::moreButtonPressed(ui::View& sender) {
    auto sheet = ui::Alert::actionSheet("");
    std::weak_ptr<ui::View> weakSelf = weak_from_this();
    for (const auto& button : buttons_) {
        sheet->addButton(button->title().value_or(""), ui::AlertActionStyle::Default,
                         [weakSelf, button](ui::Alert&, int) {
                             if (auto strip = std::static_pointer_cast<TQKSwipeButtonView>(weakSelf.lock()))
                                 strip->buttonPressed(*button);
                         });
    }
    // The sender's frame is in its superview's coordinates, so the superview is the anchor.
    std::shared_ptr<ui::View> anchor = sender.superview() ? sender.superview()->shared_from_this() : nullptr;
    sheet->showFromRect(sender.frame(), anchor);
}

void TQKSwipeButtonView::buttonPressed(ui::Button& button) {
    if (buttonPressed_) buttonPressed_(*this, button);
    // The delegate is locked after the block has run, so a delegate changed by the block is the
    // one called.
    auto delegate = delegate_.lock();
    if (delegate && delegate->implementsButtonPressed()) delegate->swipeButtonViewButtonPressed(*this, button);
}

// The point and the handle's frame are both in the strip's coordinates. Null when collapsed is
// what lets touches through, even over an action waiting at the edge.
ui::View* TQKSwipeButtonView::hitTest(fnd::Point point) {
    if (expanded_) return ui::View::hitTest(point);
    auto handle = handleButton_.lock();
    if (handle && handle->frame().contains(point)) return handle.get();
    return nullptr;
}

}  // namespace tq

/*
 * Shows a content controller's view as a bubble placed straight in a window, with one popover
 * current at a time, held in a static slot that also keeps it alive. Both present calls store the
 * anchor and go through show(), which dismisses the popover in the slot, takes its place, frames
 * the view with bubbleFrame() and sends the content its appearance calls. dismiss() undoes this
 * and empties the slot, while userTapOutside() wraps it with the delegate's say.
 */
#include "ui/controllers/PopoverController.h"

#include <algorithm>

#include "ui/View.h"
#include "ui/Window.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/ViewController.h"

namespace ui {

namespace {

std::shared_ptr<PopoverController>& currentPopover() {
    // Allocated once and not freed, so the slot can still be used while other statics are
    // destroyed at exit.
    static auto* current = new std::shared_ptr<PopoverController>();
    return *current;
}

}  // namespace

fnd::Rect PopoverController::bubbleFrame(const fnd::Rect& anchor, fnd::Size size, unsigned arrows,
                                         const fnd::Rect& bounds) {
    double y = anchor.origin.y + anchor.size.height + PopoverController::kArrowLength;
    // Goes above only when down is allowed and up is not; left or right alone still gives a bubble
    // below.
    if (!(arrows & PopoverArrowUp) && (arrows & PopoverArrowDown))
        y = anchor.origin.y - PopoverController::kArrowLength - size.height;
    double x = anchor.origin.x + anchor.size.width / 2 - size.width / 2;
    // max() keeps the upper limit from falling below 0, which std::clamp does not allow; a bubble
    // wider than the bounds starts at 0. An anchor at x 100, 44 wide, with a 320-wide bubble gives
    // 100 + 22 - 160 = -38, moved to 0.
    x = std::clamp(x, 0.0, std::max(0.0, bounds.size.width - size.width));
    y = std::clamp(y, 0.0, std::max(0.0, bounds.size.height - size.height));
    return fnd::Rect(x, y, size.width, size.height);
}

PopoverController::PopoverController(std::shared_ptr<ViewController> content)
    : content_(std::move(content)) {}

PopoverController::~PopoverController() = default;

fnd::Size PopoverController::contentSize() const {
    if (contentSize_) return *contentSize_;
    if (content_) {
        const fnd::Size preferred = content_->preferredContentSize();
        if (preferred.width > 0 && preferred.height > 0) return preferred;
    }
    return fnd::Size{320, 480};
}

void PopoverController::presentFromRect(const fnd::Rect& rect, const std::shared_ptr<View>& view,
                                        unsigned arrows, bool animated) {
    if (!content_ || !view) return;
    anchorView_ = view;
    anchorRect_ = rect;
    arrows_ = arrows;
    item_.reset();
    show(animated);
}

void PopoverController::presentFromBarButtonItem(const std::shared_ptr<BarButtonItem>& item, unsigned arrows,
                                                 bool animated) {
    if (!content_ || !item) return;
    View* bar = item->barView();
    anchorView_ = bar ? bar->weak_from_this() : std::weak_ptr<View>();
    anchorRect_ = item->frame();
    arrows_ = arrows;
    item_ = item;
    show(animated);
}

void PopoverController::show(bool animated) {
    // Only a popover held by a shared_ptr can be the current one.
    auto self = weak_from_this().lock();
    if (!self) return;
    auto& current = currentPopover();
    // dismiss() empties the slot that `current` refers to, so it must run before self is stored
    // there.
    if (current && current != self) current->dismiss(false);
    if (visible_) {
        // Shown again from another anchor: it moves.
        visible_ = false;
        // The content is still showing and would ignore a second appearance, so it is sent a full
        // disappearance first.
        content_->beginAppearanceTransition(false, false);
        content_->endAppearanceTransition();
    }
    current = self;
    visible_ = true;
    const auto& contentView = content_->view();
    auto anchor = anchorView_.lock();
    if (Window* window = anchor ? anchor->window() : nullptr) {
        const fnd::Rect inWindow = anchor->convertRectTo(anchorRect_, window);
        contentView->setFrame(bubbleFrame(inWindow, contentSize(), arrows_, window->bounds()));
        window->addSubview(contentView);
    }
    content_->beginAppearanceTransition(true, animated);
    content_->endAppearanceTransition();
}

void PopoverController::dismiss(bool animated) {
    if (!visible_) return;
    // Emptying the slot may drop the last other owner; this reference keeps the object alive until
    // the end.
    auto self = weak_from_this().lock();
    // Cleared first, so a dismiss() called from the content's callbacks returns at once.
    visible_ = false;
    content_->beginAppearanceTransition(false, animated);
    if (content_->isViewLoaded()) content_->view()->removeFromSuperview();
    content_->endAppearanceTransition();
    if (currentPopover() == self) currentPopover().reset();
}

std::shared_ptr<PopoverController> PopoverController::current() {
    return currentPopover();
}

bool PopoverController::isInsideShownBubble(const View& view) {
    auto popover = currentPopover();
    if (!popover || !popover->visible_ || !popover->content_->isViewLoaded()) return false;
    const View* bubble = popover->content_->view().get();
    for (const View* v = &view; v; v = v->superview())
        if (v == bubble) return true;
    return false;
}

bool PopoverController::userTapOutside() {
    // A copy, since dismiss() empties the slot and didDismiss() still needs the popover.
    auto popover = currentPopover();
    if (!popover) return false;
    auto delegate = popover->delegate_.lock();
    if (delegate && (delegate->implements() & PopoverControllerDelegate::ShouldDismiss) &&
        !delegate->shouldDismiss(*popover))
        return false;
    popover->dismiss(true);
    if (delegate && (delegate->implements() & PopoverControllerDelegate::DidDismiss))
        delegate->didDismiss(*popover);
    return true;
}

void PopoverController::resetForTesting() {
    currentPopover().reset();
}

}  // namespace ui

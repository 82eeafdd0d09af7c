/*
 * Routes popover presentation through one shared manager. The present calls all go through
 * setCurrentPopoverController, which swaps the popover at once, and then queue a block on the main
 * queue that does the showing. Callers with a plain controller get it wrapped in a new popover
 * first. The popover calls back through the delegate methods, where permitDismiss_ decides whether
 * it may close and didDismiss tells the rest of the program.
 */
#include "uikit/LRPopoverManager.h"

#include <mutex>

#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "uikit/TQKObjectHolder.h"

namespace tq {

namespace {

// The returned reference lets sharedManager and resetForTesting fill the same slot, which is built
// on first use.
std::shared_ptr<LRPopoverManager>& popoverManagerStorage() {
    static std::shared_ptr<LRPopoverManager> manager;
    return manager;
}

std::once_flag popoverManagerOnce;

}  // namespace

std::shared_ptr<LRPopoverManager> LRPopoverManager::sharedManager() {
    std::call_once(popoverManagerOnce, [] { popoverManagerStorage() = std::make_shared<LRPopoverManager>(); });
    return popoverManagerStorage();
}

void LRPopoverManager::resetForTesting() {
    // Uses up the once flag, so that a later first call of sharedManager cannot run its own
    // initialiser and replace the manager stored here.
    std::call_once(popoverManagerOnce, [] {});
    popoverManagerStorage() = std::make_shared<LRPopoverManager>();
}

void LRPopoverManager::setCurrentPopoverController(const std::shared_ptr<ui::PopoverController>& popover) {
    // Must come before the assignment, because it acts on current_ and would otherwise dismiss the
    // new popover. A null argument is allowed and leaves no popover current.
    dismissCurrentPopoverController(true);
    current_ = popover;
    // weak_from_this gives an empty pointer unless a shared_ptr owns the manager, as
    // sharedManager's does.
    if (current_) current_->setDelegate(weak_from_this());
    permitDismiss_ = true;
}

void LRPopoverManager::presentPopoverController(const std::shared_ptr<ui::PopoverController>& popover,
                                                const fnd::Rect& rect, const std::shared_ptr<ui::View>& view,
                                                unsigned arrows, bool animated) {
    setCurrentPopoverController(popover);
    std::weak_ptr<LRPopoverManager> weakManager = weak_from_this();
    std::weak_ptr<ui::View> weakView = view;
    // The weak captures keep neither the manager nor the anchor view alive while the block waits.
    // If either is gone by then, nothing is shown.
    fnd::DispatchQueue::main()->async([weakManager, rect, weakView, arrows, animated] {
        auto manager = weakManager.lock();
        auto anchor = weakView.lock();
        if (manager && manager->current_ && anchor) manager->current_->presentFromRect(rect, anchor, arrows, animated);
    });
}

void LRPopoverManager::presentPopoverController(const std::shared_ptr<ui::PopoverController>& popover,
                                                const std::shared_ptr<ui::BarButtonItem>& item, unsigned arrows,
                                                bool animated) {
    setCurrentPopoverController(popover);
    std::weak_ptr<LRPopoverManager> weakManager = weak_from_this();
    std::weak_ptr<ui::BarButtonItem> weakItem = item;
    fnd::DispatchQueue::main()->async([weakManager, weakItem, arrows, animated] {
        auto manager = weakManager.lock();
        auto anchor = weakItem.lock();
        if (manager && manager->current_ && anchor) manager->current_->presentFromBarButtonItem(anchor, arrows, animated);
    });
}

void LRPopoverManager::presentControllerInPopoverController(const std::shared_ptr<ui::ViewController>& controller,
                                                            const fnd::Rect& rect,
                                                            const std::shared_ptr<ui::View>& view, unsigned arrows,
                                                            bool animated) {
    presentPopoverController(std::make_shared<ui::PopoverController>(controller), rect, view, arrows, animated);
}

void LRPopoverManager::presentControllerInPopoverController(const std::shared_ptr<ui::ViewController>& controller,
                                                            const std::shared_ptr<ui::BarButtonItem>& item,
                                                            unsigned arrows, bool animated) {
    presentPopoverController(std::make_shared<ui::PopoverController>(controller), item, arrows, animated);
}

void LRPopoverManager::dismissCurrentPopoverController(bool animated) {
    // current_ is not cleared here, so currentPopoverController still returns the popover
    // afterwards.
    if (current_) current_->dismiss(animated);
    if (auto phone = iPhoneVC_.lock()) phone->dismiss(true);
}

// Setting the flag to false lasts until the next setCurrentPopoverController.
// dismissCurrentPopoverController does not read it.
bool LRPopoverManager::shouldDismiss(ui::PopoverController&) { return permitDismiss_; }

void LRPopoverManager::didDismiss(ui::PopoverController& popover) {
    fnd::NotificationCenter::defaultCenter().post(kLRUIPopoverControllerDidDismissNotification,
                                                  fnd::Value(TQKObjectHolder::with(popover.shared_from_this())));
}

}  // namespace tq

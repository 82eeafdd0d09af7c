#pragma once
// Keeps at most one popover current: making one current dismisses the one
// before. Presentation runs later on the main queue and shows the popover
// that is current then. The user's dismissal (a tap outside) is broadcast as
// "LRUIPopoverControllerDidDismissNotification" with the popover (in a
// TQKObjectHolder); dismissal by code posts nothing. On a phone the
// controller that presented a screen in place of a popover is remembered and
// asked to dismiss it with every dismissal. Main thread only.
#include <memory>

#include "foundation/Geometry.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/PopoverController.h"
#include "ui/controllers/ViewController.h"

namespace tq {

inline constexpr const char* kLRUIPopoverControllerDidDismissNotification =
    "LRUIPopoverControllerDidDismissNotification";

class LRPopoverManager : public ui::PopoverControllerDelegate,
                         public std::enable_shared_from_this<LRPopoverManager> {
public:
    static std::shared_ptr<LRPopoverManager> sharedManager();

    // Dismisses the current popover (animated), makes this one current with
    // the manager as its delegate, and permits dismissal again.
    void setCurrentPopoverController(const std::shared_ptr<ui::PopoverController>& popover);
    void presentPopoverController(const std::shared_ptr<ui::PopoverController>& popover, const fnd::Rect& rect,
                                  const std::shared_ptr<ui::View>& view, unsigned arrows, bool animated);
    void presentPopoverController(const std::shared_ptr<ui::PopoverController>& popover,
                                  const std::shared_ptr<ui::BarButtonItem>& item, unsigned arrows, bool animated);
    void presentControllerInPopoverController(const std::shared_ptr<ui::ViewController>& controller,
                                              const fnd::Rect& rect, const std::shared_ptr<ui::View>& view,
                                              unsigned arrows, bool animated);
    void presentControllerInPopoverController(const std::shared_ptr<ui::ViewController>& controller,
                                              const std::shared_ptr<ui::BarButtonItem>& item, unsigned arrows,
                                              bool animated);
    // Dismisses the current popover, then what the phone fallback presented.
    void dismissCurrentPopoverController(bool animated);

    // ---- ui::PopoverControllerDelegate
    unsigned implements() const override { return ShouldDismiss | DidDismiss; }
    bool shouldDismiss(ui::PopoverController& popover) override;
    void didDismiss(ui::PopoverController& popover) override;

    const std::shared_ptr<ui::PopoverController>& currentPopoverController() const { return current_; }
    bool permitCurrentPopoverControllerToDismiss() const { return permitDismiss_; }
    void setPermitCurrentPopoverControllerToDismiss(bool permit) { permitDismiss_ = permit; }
    std::shared_ptr<ui::ViewController> currentiPhoneVC() const { return iPhoneVC_.lock(); }
    void setCurrentiPhoneVC(const std::shared_ptr<ui::ViewController>& controller) { iPhoneVC_ = controller; }

    // A fresh manager. Never called by the library.
    static void resetForTesting();

private:
    std::shared_ptr<ui::PopoverController> current_;
    bool permitDismiss_ = true;
    std::weak_ptr<ui::ViewController> iPhoneVC_;
};

}  // namespace tq

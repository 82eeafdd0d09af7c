/*
 * Opens or closes one information popover for a screen. A press first asks the shared popover
 * manager whether a popover is showing and closes it; otherwise it builds the content screen on
 * first use and presents it.
 */
#include "login/TQKInfoPopoverPresenter.h"

#include "login/TQKInfoDelegateDatasource.h"
#include "shell/TQCAbstractAppDelegate.h"
#include "ui/Application.h"
#include "ui/Device.h"
#include "ui/controllers/PopoverController.h"
#include "uikit/LRPopoverManager.h"

namespace tq {

unsigned TQKInfoPopoverPresenter::hostDisabledOptions() {
    if (auto* host = dynamic_cast<TQCAbstractAppDelegate*>(ui::Application::shared().delegate()))
        return host->disableInfoOptions();
    // 128 shares no bit with the options 1 to 64, so it disables none of them.
    return 128;
}

void TQKInfoPopoverPresenter::toggle(ui::ViewController& screen, const std::shared_ptr<ui::BarButtonItem>& anchor,
                                     unsigned disabledPopoverItemOptions, Presentation presentation) {
    auto manager = LRPopoverManager::sharedManager();
    if (const auto& current = manager->currentPopoverController(); current && current->isVisible()) {
        manager->dismissCurrentPopoverController(true);
        return;
    }
    // The mask counts only on the first opening; later presses reuse the kept screen and ignore a
    // changed mask.
    if (!infoViewController_)
        infoViewController_ = TQKInfoDelegateDatasource::makeInfoViewController(disabledPopoverItemOptions);
    if (presentation == Presentation::AlwaysPopover || ui::Device::current().idiom() != ui::Idiom::Phone) {
        auto popover = std::make_shared<ui::PopoverController>(infoViewController_);
        popover->presentFromBarButtonItem(anchor, ui::PopoverArrowAny, true);
        // Registered so that the next press finds this popover visible and dismisses it.
        manager->setCurrentPopoverController(popover);
        return;
    }
    infoViewController_->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    screen.present(infoViewController_, true);
}

}  // namespace tq

// The shell's answers to the screen protocols, its gadget set-up and the
// actions of the menu-bar buttons.
#include "core/TQCLog.h"
#include "datamodel/TQMDefinition.h"
#include "datamodel/TQMItem.h"
#include "foundation/DispatchQueue.h"
#include "foundation/UserDefaults.h"
#include "navigation/TQKHamburgerMenuViewController.h"
#include "navigation/TQKMenuBarViewController.h"
#include "navigation/TQKNavigationController.h"
#include "navigation/TQKNavigationHistoryViewController.h"
#include "navigation/TQKNavigationViewController.h"
#include "navigation/TQKSearchFilterScreens.h"
#include "shell/TQCGadgetController.h"
#include "statements/TQMQueryFilter.h"
#include "store/TQMDataManager.h"
#include "ui/Button.h"
#include "ui/Device.h"
#include "ui/LongPressGesture.h"
#include "ui/controllers/PopoverController.h"
#include "uikit/LRPopoverManager.h"
#include "uikit/TQKObjectHolder.h"

namespace tq {

// --- screen protocols

template <class P>
P* TQKNavigationViewController::answeringScreen() {
    // Finds the screen that answers protocol P for the current top of the main stack: the top
    // controller itself if it adopts P, otherwise the child of a container on top. No stack, an
    // empty stack or a screen without the protocol gives null, so the button actions below test
    // the result before they use it. Ask again for each action, since a push or pop changes the
    // answer.
    if (!mainStack_) return nullptr;
    ui::ViewController* top = mainStack_->topViewController();
    if (!top) return nullptr;
    if (auto* adopter = dynamic_cast<P*>(top)) return adopter;
    if (auto* container = dynamic_cast<NavigationViewControllerContainer*>(top)) {
        // The container's child lives in the container; the lookup answers
        // a pointer into it for the length of the call.
        if (auto child = container->childViewController(*this)) return dynamic_cast<P*>(child.get());
    }
    return nullptr;
}

// Puts a yes-or-no question to the controller passed in, which need not be the top of the stack.
// The controller's own adoption wins: if a container adopts P and answers false, its child is not
// asked. A container without a child gives false, because dynamic_cast on a null pointer yields
// null.
template <class P, class F>
bool TQKNavigationViewController::supports(ui::ViewController& controller, F ask) {
    if (auto* adopter = dynamic_cast<P*>(&controller)) return ask(*adopter);
    if (auto* container = dynamic_cast<NavigationViewControllerContainer*>(&controller)) {
        auto child = container->childViewController(*this);
        if (auto* adopter = dynamic_cast<P*>(child.get())) return ask(*adopter);
    }
    return false;
}

// The bare pointer does not keep the form alive; a caller that holds on to the form takes the
// shared pointer from currentDetailformPtr instead.
TQKDetailForm* TQKNavigationViewController::currentDetailform() const {
    return currentDetailformPtr().get();
}

// Asks the top controller only and does not look into a container's child, unlike answeringScreen.
// An empty stack needs no check of its own, as the cast of a null top stays null.
std::shared_ptr<TQKDetailForm> TQKNavigationViewController::currentDetailformPtr() const {
    if (!mainStack_) return nullptr;
    auto* form = dynamic_cast<TQCNavigationDetailFormDelegate*>(mainStack_->topViewController());
    return form ? form->currentDetailForm() : nullptr;
}

TQCNavigationCreateDelegate* TQKNavigationViewController::createDelegate() {
    return answeringScreen<TQCNavigationCreateDelegate>();
}
TQCNavigationSearchDelegate* TQKNavigationViewController::searchDelegate() {
    return answeringScreen<TQCNavigationSearchDelegate>();
}
TQCNavigationScanDelegate* TQKNavigationViewController::scanDelegate() {
    return answeringScreen<TQCNavigationScanDelegate>();
}
TQCNavigationExportDelegate* TQKNavigationViewController::exportDelegate() {
    return answeringScreen<TQCNavigationExportDelegate>();
}
TQCNavigationEventDelegate* TQKNavigationViewController::eventDelegate() {
    return answeringScreen<TQCNavigationEventDelegate>();
}

bool TQKNavigationViewController::isCreatable(ui::ViewController& controller) {
    return supports<TQCNavigationCreateDelegate>(controller, [](auto& p) { return p.createSupported(); });
}
// A configuration counts as support by being present; its entries are not looked at here but when
// the search button is pressed.
bool TQKNavigationViewController::isSearchable(ui::ViewController& controller) {
    return supports<TQCNavigationSearchDelegate>(
        controller, [](auto& p) { return p.searchSupportedForConfig().has_value(); });
}
bool TQKNavigationViewController::isScanable(ui::ViewController& controller) {
    return supports<TQCNavigationScanDelegate>(controller, [](auto& p) { return p.scanSupported(); });
}
bool TQKNavigationViewController::isExportable(ui::ViewController& controller) {
    return supports<TQCNavigationExportDelegate>(controller, [](auto& p) { return p.exportSupported(); });
}

void TQKNavigationViewController::updateDelegateState(ui::ViewController& controller) {
    // Before the menu bar's view is loaded the flags are dropped, not stored, so update() has to
    // run again once it is there. The reload comes last so that a single pass shows all the flags
    // set above it.
    if (!menuBar_->isViewLoaded()) return;
    menuBar_->setCreatable(isCreatable(controller));
    menuBar_->setSearchable(isSearchable(controller));
    menuBar_->setScanable(isScanable(controller));
    menuBar_->setExportable(isExportable(controller));
    // This flag is not asked of the screen. It holds for the whole shell and comes from the
    // definitions read in setupGadgets, so a finished read reaches the button only with the next
    // call of this method.
    menuBar_->setDiscussable(isDiscussable_);
    menuBar_->reloadData();
}

void TQKNavigationViewController::update() {
    if (!mainStack_) return;
    if (auto* top = mainStack_->topViewController()) updateDelegateState(*top);
}

// --- gadget set-up

void TQKNavigationViewController::setupGadgets() {
    auto manager = TQMDataManager::sharedInstance();
    if (!manager) return;
    // The queued work holds the shell weakly, so a pending read does not keep a closed shell
    // alive; the lock on the main thread then fails and the result is dropped.
    std::weak_ptr<TQKNavigationViewController> weakSelf = self();
    auto gadgetController = TQCGadgetController::sharedInstance();
    // Numbers this read so that a late result can be recognised. If a second call raises the
    // counter to 2 while read 1 is still under way, the hand-off of read 1 compares 2 with 1 and
    // returns without touching the lists.
    const std::uint64_t read = ++gadgetReads_;
    manager->executeAsynch([weakSelf, manager, gadgetController, read] {
        const bool discussable = !manager->allItemsOfType("DiscussionConfig").empty();
        const fnd::Array found = manager->allItemsOfType("AppDef", nullptr, {"sortOrder"});
        AppDefs passing;
        std::optional<std::string> firstGadgetId;
        for (const auto& value : found) {
            auto item = value.objectAs<TQMItem>();
            if (!item) continue;
            const fnd::Value gadgetId = item->valueForKey("gadgetId");
            const fnd::Value hidden = item->valueForKey("hideInNavBar");
            // The types are checked before string() and boolValue() are used below. A definition
            // that lacks hideInNavBar, or holds something other than a boolean there, is left out
            // rather than taken as visible.
            if (!gadgetId.isString() || !hidden.isBoolean()) continue;
            if (!manager->hasPermissionForGadgetId(gadgetId.string())) continue;
            if (!gadgetController->gadgetsByName().contains(gadgetId.string())) continue;
            if (hidden.boolValue()) continue;
            passing.push_back(item);
            // The items arrive ordered by sortOrder, so the first one to pass every test is the
            // gadget to open. With sort orders 1, 2 and 3 and the first one hidden, that is the
            // gadget with order 2.
            if (!firstGadgetId) firstGadgetId = gadgetId.string();
        }
        // One hand-off: the menu bar, the button state and the hamburger read
        // these on the main thread.
        fnd::DispatchQueue::main()->async(
            [weakSelf, discussable, passing, firstGadgetId, gadgetController, read] {
                auto shell = weakSelf.lock();
                // A later read (after a reset) has the current definitions.
                if (!shell || shell->gadgetReads_ != read) return;
                shell->isDiscussable_ = discussable;
                // The new definitions go behind those the shell already has, with no check for
                // duplicates; a repeated read therefore adds to the list and does not replace it.
                AppDefs all = shell->appDefs();
                all.insert(all.end(), passing.begin(), passing.end());
                shell->setAppDefs(all);
                shell->menuBar_->setAppDefs(all);
                // Comes after both lists are set, so the shell and the menu bar already know the
                // definitions when the gadget opens. If nothing passed, no gadget is shown.
                if (firstGadgetId) gadgetController->showGadgetNamed(*firstGadgetId);
            });
    });
}

// --- menu-bar actions

void TQKNavigationViewController::infoButtonPressed(ui::Button& sender) {
    if (!infoViewController_) return;
    if (ui::Device::current().idiom() == ui::Idiom::Phone) {
        showViewControllerModal(infoViewController_);
        return;
    }
    // A second press closes the popover the first one opened.
    auto manager = LRPopoverManager::sharedManager();
    // The content is compared by identity, so some other visible popover does not count as the
    // first press and the info screen is still opened.
    if (const auto& current = manager->currentPopoverController();
        current && current->isVisible() && current->content() == infoViewController_) {
        manager->dismissCurrentPopoverController(true);
        return;
    }
    auto popover = std::make_shared<ui::PopoverController>(infoViewController_);
    if (auto* superview = sender.superview())
        popover->presentFromRect(sender.frame(), superview->shared_from_this(), ui::PopoverArrowAny, true);
    // The next press finds the popover through the shared manager, so without this line the toggle
    // above would not recognise it.
    manager->setCurrentPopoverController(popover);
}

void TQKNavigationViewController::backButtonPressed(TQKMenuBarViewController&, ui::Button&) {
    if (mainStack_) mainStack_->pop(true);
    // The lookup follows the pop, so the event goes to the screen that answers from the top of the
    // stack at that point. The bit in implements() must be set before backEvent() may be called.
    if (auto* events = eventDelegate();
        events && (events->implements() & TQCNavigationEventDelegate::BackEvent))
        events->backEvent();
}

void TQKNavigationViewController::backButtonLongPressed(TQKMenuBarViewController&, ui::Button& sender,
                                                        ui::LongPressGesture& gesture) {
    if (gesture.state() == ui::GestureState::Began) return;
    auto history = std::make_shared<TQKNavigationHistoryViewController>();
    history->setPreferredContentSize({320, 1000});
    history->setModalPresentationStyle(ui::ModalPresentationStyle::Popover);
    history->popoverPresentation().sourceView = std::static_pointer_cast<ui::View>(sender.shared_from_this());
    history->popoverPresentation().sourceRect = sender.frame();
    history->popoverPresentation().permittedArrowDirections = ui::PopoverArrowDown;
    present(history, true);
}

void TQKNavigationViewController::hamburgerButtonPressed(TQKMenuBarViewController&, ui::Button&,
                                                         const std::optional<AppDefs>& appDefs) {
    // The button toggles: a controller still held by the left drawer means close, without
    // animation. On the phone the menu is shown modally and leftCurrent_ is not set by that path,
    // so this branch concerns the real drawer.
    if (leftCurrent_.lock()) {
        hideLeftDrawer(false);
        return;
    }
    if (!appDefs) return;
    auto menu = std::make_shared<TQKHamburgerMenuViewController>(*appDefs);
    auto nav = std::make_shared<ui::NavigationController>(menu);
    nav->setNavigationBarHidden(ui::Device::current().idiom() == ui::Idiom::Pad, false);
    // The shell acts as the delegate of this inner stack too, so its delegate methods have to tell
    // the drawer's navigation controller from the main one.
    nav->setDelegate(std::static_pointer_cast<ui::NavigationControllerDelegate>(self()));
    showViewControllerInLeftDrawer(nav, true, TQKDrawerMode::OneThird);
}

void TQKNavigationViewController::createButtonPressed(TQKMenuBarViewController&, ui::Button& sender) {
    // Like the scan and export handlers below, this passes the press on to whichever screen
    // answers at that moment; if none does, the press has no effect.
    if (auto* screen = createDelegate()) screen->createButtonPressed(*this, sender);
}

void TQKNavigationViewController::scanButtonPressed(TQKMenuBarViewController&, ui::Button& sender) {
    if (auto* screen = scanDelegate()) screen->scanButtonPressed(*this, sender);
}

void TQKNavigationViewController::exportButtonPressed(TQKMenuBarViewController&, ui::Button& sender) {
    if (auto* screen = exportDelegate()) screen->exportButtonPressed(*this, sender);
}

void TQKNavigationViewController::discussionButtonPressed(TQKMenuBarViewController&, ui::Button&) {
    fnd::Dictionary options;
    options["disableRandomUniqueIdentifier"] = true;
    fnd::Dictionary touchAction;
    touchAction["action"] = "itemDetails";
    touchAction["dataGridDefId"] = "discussions";
    touchAction["options"] = options;
    // No item belongs to this action, hence the null. The shell itself goes along as the sender,
    // wrapped in a holder so that it fits into a Value.
    TQCGadgetController::sharedInstance()->executeTouchActionForItemWithSender(
        touchAction, nullptr, fnd::Value(TQKObjectHolder::with(shared_from_this())));
}

void TQKNavigationViewController::searchButtonPressed(TQKMenuBarViewController&, ui::Button&) {
    // A second press closes the drawer, but only if its top screen is a search filter; with other
    // content there the code goes on and replaces it. The touch layer is removed separately
    // because the hideRightDrawer overload with a completion leaves it in place.
    if (auto drawer = std::dynamic_pointer_cast<ui::NavigationController>(rightCurrent_.lock())) {
        if (dynamic_cast<TQKSearchFilterScreen*>(drawer->topViewController())) {
            removeTouchView(true);
            hideRightDrawer(true, {});
            return;
        }
    }
    auto* screen = searchDelegate();
    if (!screen) return;
    const std::optional<fnd::Dictionary> config = screen->searchSupportedForConfig();
    if (!config || config->empty()) return;
    auto itemType = config->find("itemType");
    auto contentIdentifier = config->find("contentIdentifier");
    // Both entries must be strings, but only the item type must not be empty, since it is the key
    // for the cellDef lookup that follows. A configuration that fails here ends the press without
    // a message.
    if (itemType == config->end() || contentIdentifier == config->end() || !itemType->second.isString() ||
        !contentIdentifier->second.isString() || itemType->second.string().empty())
        return;
    auto manager = TQMDataManager::sharedInstance();
    auto cellDef = manager ? manager->definitionOfType("cellDef", itemType->second.string()) : nullptr;
    if (!cellDef) return;
    auto screens = TQKSearchFilterScreens::shared();
    if (!screens) {
        TQLog("No filter screens are installed; the search drawer stays closed");
        return;
    }
    auto filterController =
        screens->makeSearchFilterScreen(cellDef->dict(), contentIdentifier->second.string());
    auto* filter = dynamic_cast<TQKSearchFilterScreen*>(filterController.get());
    if (!filter) return;
    // The preset values and the delegate are set before the drawer is shown, so the filter is
    // complete when it appears. Both entries are optional, and one of the wrong type is ignored.
    if (auto online = config->find("performOnlineQueries");
        online != config->end() && online->second.isBoolean())
        filter->setPerformOnlineQueries(online->second.boolValue());
    if (auto preset = config->find("queryFilter"); preset != config->end())
        if (auto queryFilter = preset->second.objectAs<TQMQueryFilter>())
            filter->setupFromQueryFilter(queryFilter);
    filter->setDelegate(std::static_pointer_cast<TQKSearchFilterDelegate>(self()));
    auto nav = std::make_shared<ui::NavigationController>(filterController);
    nav->setNavigationBarHidden(true, false);
    nav->setDelegate(std::static_pointer_cast<ui::NavigationControllerDelegate>(self()));
    // The touch layer keeps the handler, so a shared pointer in it would hold the filter for as
    // long as the layer exists. Once the filter has gone, the lock gives null, the cast stays null
    // and the touch does nothing.
    std::weak_ptr<ui::ViewController> weakFilter = filterController;
    showViewControllerInRightDrawer(nav, true, TQKDrawerMode::OneThird, [weakFilter](ui::View&) {
        // Touching outside the drawer submits rather than discards.
        if (auto* target = dynamic_cast<TQKSearchFilterScreen*>(weakFilter.lock().get())) target->submit();
    });
}

void TQKNavigationViewController::filterViewControllerDidSubmitSearchText(
    TQKSearchFilterScreen& filterViewController, const std::optional<std::string>& searchText,
    const std::shared_ptr<TQMItem>& searchItem, const std::shared_ptr<TQMQueryFilter>& queryFilter) {
    // The text is kept even if no screen takes the search. The drawer starts to close before the
    // screen is told; the answer comes from the main stack and not from the drawer, so the closing
    // does not affect the lookup.
    lastSearchText_ = searchText;
    removeTouchView(true);
    hideRightDrawer(true, {});
    if (auto* screen = searchDelegate())
        screen->didSubmitSearch(*this, filterViewController, searchText, searchItem, queryFilter);
}

void TQKNavigationViewController::clearSearchText(ui::ViewController& controller) {
    auto* screen = dynamic_cast<TQCNavigationSearchDelegate*>(&controller);
    if (!screen) return;
    const std::optional<fnd::Dictionary> config = screen->searchSupportedForConfig();
    if (!config || config->empty()) return;
    auto identifier = config->find("identifier");
    if (identifier == config->end() || !identifier->second.isString()) return;
    // The stored text is found by prefix plus the screen's own identifier, so with the identifier
    // "orders" only the entry ending in "orders" goes and other screens keep theirs.
    fnd::UserDefaults::standard().removeObjectForKey(kSearchTextDefaultsPrefix + identifier->second.string());
}

void TQKNavigationViewController::clearSearchDelegate(ui::ViewController& controller) {
    // Here the child comes before the container, the reverse of supports(). The container's own
    // search text is cleared only when it has no child at the moment.
    if (auto* container = dynamic_cast<NavigationViewControllerContainer*>(&controller)) {
        if (auto child = container->childViewController(*this)) {
            clearSearchText(*child);
            return;
        }
    }
    clearSearchText(controller);
}

}  // namespace tq

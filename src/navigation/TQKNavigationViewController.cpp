/*
 * Runs the main window's shell: it creates the single instance, fills the window's areas and puts
 * screens on one main stack. Loading the view and resetting the shell both go through
 * loadSequence, which therefore has to clear what an earlier run left behind. The first screen
 * shown creates the main stack and later ones are pushed onto it. The stack then reports back
 * through willShow and didShow, which close the drawers and refresh what the shell knows about the
 * visible screen. Outlets are held weakly and tested before use, while the application definitions
 * have a mutex of their own.
 */
#include "navigation/TQKNavigationViewController.h"

#include <mutex>

#include "datamodel/TQMEnumeration.h"
#include "foundation/Console.h"
#include "foundation/DispatchQueue.h"
#include "foundation/UserDefaults.h"
#include "navigation/TQKDiscussionCount.h"
#include "navigation/TQKHamburgerMenuViewController.h"
#include "navigation/TQKInfoPopoverSource.h"
#include "navigation/TQKMenuBarViewController.h"
#include "navigation/TQKNavigationController.h"
#include "shell/TQCAbstractAppDelegate.h"
#include "shell/TQCGadgetController.h"
#include "shell/TQKBreadcrumbLabel.h"
#include "store/TQMDataManager.h"
#include "ui/Animator.h"
#include "ui/Application.h"
#include "ui/Device.h"
#include "ui/View.h"
#include "uikit/TQKStyleManager.h"
#include "uikit/TQKTouchView.h"
#include "uikit/ViewControllerTQKExtensions.h"

namespace tq {

namespace {

std::mutex& shellInstanceMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<TQKNavigationViewController>& shellInstanceSlot() {
    static std::shared_ptr<TQKNavigationViewController> instance;
    return instance;
}

// Replaced by resetForTesting, so the next call makes a new shell.
std::unique_ptr<std::once_flag>& shellInstanceOnce() {
    // A once_flag can be neither reset nor assigned, so it sits behind a pointer and a fresh one
    // takes its place.
    static std::unique_ptr<std::once_flag> once = std::make_unique<std::once_flag>();
    return once;
}

}  // namespace

// The mutex guards the slot and the flag against resetForTesting, which replaces both. It is not
// recursive and stays locked while the shell is built, so nothing run in the block, the
// constructor included, may call sharedInstance again.
std::shared_ptr<TQKNavigationViewController> TQKNavigationViewController::sharedInstance() {
    std::lock_guard lock(shellInstanceMutex());
    std::call_once(*shellInstanceOnce(), [] {
        TQKNavigationViewController::registerInterface();
        auto shell = std::make_shared<TQKNavigationViewController>();
        shellInstanceSlot() = shell;
        // Screens of lower subsystems name themselves in the breadcrumb
        // through the application shell's hook.
        std::weak_ptr<TQKNavigationViewController> weakShell = shell;
        // The hook holds the shell weakly, so it does not keep a discarded shell alive; labels
        // that arrive after the shell has gone are dropped.
        TQKBreadcrumbLabel::install([weakShell](const std::string& label, ui::ViewController& controller) {
            if (auto target = weakShell.lock()) target->setBreadCrumbLabel(label, controller);
        });
    });
    return shellInstanceSlot();
}

void TQKNavigationViewController::resetForTesting() {
    std::lock_guard lock(shellInstanceMutex());
    // This may destroy the shell with the mutex still locked, so the destructor must not ask for
    // sharedInstance.
    shellInstanceSlot().reset();
    TQKBreadcrumbLabel::install(nullptr);
    shellInstanceOnce() = std::make_unique<std::once_flag>();
}

// The match is exact, including case: "TwoThirds" gives two thirds, but "twothirds" falls through
// to one third, as does an empty text.
TQKDrawerMode TQKNavigationViewController::drawerModeFromString(const std::string& text) {
    if (text == "TwoThirds") return TQKDrawerMode::TwoThirds;
    if (text == "ThreeThirds") return TQKDrawerMode::ThreeThirds;
    return TQKDrawerMode::OneThird;
}

// Accepts plain text or an enumeration, whose element is read as the same text. Any other value,
// such as a number, gives one third.
TQKDrawerMode TQKNavigationViewController::drawerModeFromObj(const fnd::Value& value) {
    if (value.isString()) return drawerModeFromString(value.string());
    if (auto enumeration = value.objectAs<TQMEnumeration>()) return drawerModeFromString(enumeration->element());
    return TQKDrawerMode::OneThird;
}

// Of a width of 1024 the modes take about 682.67, 1024 and 341.33. OneThird leaves the switch for
// the final return, which also catches a value outside the enumeration.
float TQKNavigationViewController::multiplierForMode(TQKDrawerMode mode) {
    switch (mode) {
        case TQKDrawerMode::TwoThirds:
            return 2.0f / 3.0f;
        case TQKDrawerMode::ThreeThirds:
            return 1.0f;
        case TQKDrawerMode::OneThird:
            break;
    }
    return 1.0f / 3.0f;
}

TQKNavigationViewController::TQKNavigationViewController()
    : ui::ViewController(kInterfaceName, TQMDataManager::TPKBundle()),
      menuBar_(std::make_shared<TQKMenuBarViewController>()) {
    registerInterface();
}

TQKNavigationViewController::~TQKNavigationViewController() {
    if (discussionsObserver_)
        if (auto count = TQKDiscussionCount::shared()) count->removeDiscussionObserver(*discussionsObserver_);
}

// Works only once a shared_ptr owns the shell; shared_from_this throws before that, so the
// constructor must not call it.
std::shared_ptr<TQKNavigationViewController> TQKNavigationViewController::self() {
    return std::static_pointer_cast<TQKNavigationViewController>(shared_from_this());
}

// The members are weak, so the view tree has to keep these objects alive, and each getter may
// return null.
void TQKNavigationViewController::connectOutlets(const Outlets& outlets) {
    statusBarBackgroundView_ = outlets.statusBarBackgroundView;
    menuBarContentView_ = outlets.menuBarContentView;
    contentView_ = outlets.contentView;
    rightDrawerX_ = outlets.rightDrawerX;
    rightDrawerWidth_ = outlets.rightDrawerWidth;
    leftDrawerX_ = outlets.leftDrawerX;
    leftDrawerWidth_ = outlets.leftDrawerWidth;
    rightDrawerContentView_ = outlets.rightDrawerContentView;
    leftDrawerContentView_ = outlets.leftDrawerContentView;
}

// Returns a copy made under the lock, so a caller can walk the list while another thread replaces
// it. The items themselves are shared, not copied.
TQKNavigationViewController::AppDefs TQKNavigationViewController::appDefs() const {
    std::lock_guard lock(appDefsMutex_);
    return appDefs_;
}

void TQKNavigationViewController::setAppDefs(AppDefs appDefs) {
    std::lock_guard lock(appDefsMutex_);
    appDefs_ = std::move(appDefs);
}

void TQKNavigationViewController::layOutNow() {
    // Marking the view first matters: layoutIfNeeded does nothing for a view with no layout
    // pending.
    view()->setNeedsLayout();
    view()->layoutIfNeeded();
}

// --- view life cycle

void TQKNavigationViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    loadSequence();
}

// Runs at first load and again at each reset, so drawers, touch layer, menu bar and observer are
// cleared or replaced, not just added.
void TQKNavigationViewController::loadSequence() {
    viewIsLoaded_ = true;
    if (auto strip = statusBarBackgroundView())
        strip->setBackgroundColor(TQKStyleManager::colorFromString("#f6f6f6"));
    hideLeftDrawer(false);
    if (touchView_) {
        touchView_->removeFromSuperview();
        touchView_.reset();
    }
    hideRightDrawer(false, {});
    // This value stands unless the application delegate is a TQCAbstractAppDelegate, which then
    // supplies its own.
    unsigned disabledOptions = 128;
    if (auto* host = dynamic_cast<TQCAbstractAppDelegate*>(ui::Application::shared().delegate()))
        disabledOptions = host->disableInfoOptions();
    if (auto source = TQKInfoPopoverSource::shared())
        infoViewController_ = source->makeInfoViewController(disabledOptions);
    setupMenuBarView();
    setupGadgets();
    menuBar_->setDiscussionsBadgeText(std::nullopt);
    if (auto count = TQKDiscussionCount::shared()) {
        // A reset registers anew: the old observer goes first, or its handler
        // would live on and set the badge twice.
        if (discussionsObserver_) count->removeDiscussionObserver(*discussionsObserver_);
        // Held weakly so that the registered handler does not keep the menu bar alive.
        std::weak_ptr<TQKMenuBarViewController> weakMenuBar = menuBar_;
        discussionsObserver_ = count->addDiscussionObserver([weakMenuBar](long unread) {
            auto menuBar = weakMenuBar.lock();
            if (!menuBar) return;
            // Counts of zero or less remove the badge; 1 shows "1".
            if (unread < 1)
                menuBar->setDiscussionsBadgeText(std::nullopt);
            else
                menuBar->setDiscussionsBadgeText(std::to_string(unread));
        });
        // Started only after the observer is in place, so the first notification finds a handler.
        count->beginFiringLabeledDiscussionNotifications();
    }
}

void TQKNavigationViewController::setupMenuBarView() {
    auto target = menuBarContentView();
    if (!target) return;
    // After a reset the menu bar is still a child from the earlier run, so it is taken out before
    // being added again.
    if (menuBar_->parent() == this) ViewControllerTQKExtensions::safeRemoveChildViewController(menuBar_);
    ViewControllerTQKExtensions::safeAddChildViewController(*this, menuBar_, *target);
    menuBar_->setMenuBarDelegate(std::static_pointer_cast<TQCMenuBarDelegate>(self()));
}

void TQKNavigationViewController::reset() {
    // A view that has not loaded has nothing to clear; its later load runs loadSequence anyway.
    if (!viewIsLoaded_) return;
    // Nothing of the screens opened before stays reachable: no back button,
    // breadcrumb or history entry leads to them, and no form left there is
    // saved under the next login.
    if (mainStack_) {
        ViewControllerTQKExtensions::safeRemoveChildViewController(mainStack_);
        mainStack_.reset();
    }
    lastSearchText_.reset();
    TQCGadgetController::sharedInstance()->reset();
    // Must come before loadSequence, whose gadget set-up adds to this list; old definitions would
    // otherwise stay beside the new ones.
    setAppDefs({});
    ui::ViewController::viewDidLoad();
    loadSequence();
}

void TQKNavigationViewController::viewDidLayoutSubviews() {
    ui::ViewController::viewDidLayoutSubviews();
    layOutNow();
}

ui::StatusBarStyle TQKNavigationViewController::preferredStatusBarStyle() const {
    return ui::StatusBarStyle::Default;
}

// The top screen decides. With no stack or an empty one all orientations are allowed, though
// shouldAutorotate then answers false.
unsigned TQKNavigationViewController::supportedInterfaceOrientations() const {
    if (mainStack_)
        if (auto* top = mainStack_->topViewController()) return top->supportedInterfaceOrientations();
    return ui::OrientationMaskAll;
}

bool TQKNavigationViewController::shouldAutorotate() const {
    if (mainStack_)
        if (auto* top = mainStack_->topViewController()) return top->shouldAutorotate();
    return false;
}

// --- the main stack

void TQKNavigationViewController::showViewController(const std::shared_ptr<ui::ViewController>& controller,
                                                     bool animate) {
    if (!controller) return;
    // Refused before any state changes, so the current screen and its delegate state stay as they
    // were.
    if (std::dynamic_pointer_cast<ui::NavigationController>(controller)) {
        fnd::Console::standardOutput(kNavigationControllerRefused);
        return;
    }
    updateDelegateState(*controller);
    if (mainStack_) {
        mainStack_->push(controller, animate);
        return;
    }
    auto stack = std::make_shared<TQKNavigationController>(controller);
    // Stored before the delegate is set, because willShow and didShow recognise the main stack by
    // comparing with this member; a callback arriving earlier would be handled as a drawer's.
    mainStack_ = stack;
    stack->setDelegate(std::static_pointer_cast<ui::NavigationControllerDelegate>(self()));
    if (auto content = contentView()) ViewControllerTQKExtensions::safeAddChildViewController(*this, stack, *content);
    if (animate) {
        std::weak_ptr<ui::View> stackView = stack->view();
        ui::Animator::animate(kAnimationDuration, [stackView] {
            if (auto v = stackView.lock()) v->setAlpha(1.0);
        });
    }
}

void TQKNavigationViewController::fadeAnimation(ui::View& view, double opacity, bool animate, Completion completion) {
    if (!animate) {
        if (completion) completion(true);
        return;
    }
    ui::Animator::animate(
        kAnimationDuration, [&view, opacity] { view.setAlpha(opacity); },
        [completion](bool) {
            if (completion) completion(true);
        });
}

// The completion receives false only when there is no main stack to show. With one, fadeAnimation
// passes true, animated or not.
void TQKNavigationViewController::fadeIn(bool animated, Completion completion) {
    if (!mainStack_) {
        if (completion) completion(false);
        return;
    }
    if (auto content = contentView())
        ViewControllerTQKExtensions::safeAddChildViewController(*this, mainStack_, *content);
    fadeAnimation(*mainStack_->view(), 1.0, animated, std::move(completion));
}

void TQKNavigationViewController::showPreviousViewController() {
    if (mainStack_) mainStack_->pop(true);
}

// Without a main stack the label is dropped, since the stack is what stores it. The controller
// must be owned by a shared_ptr. The menu bar reloads last, when the new label is already stored.
void TQKNavigationViewController::setBreadCrumbLabel(const std::string& label, ui::ViewController& controller) {
    if (!mainStack_) return;
    mainStack_->setBreadCrumbLabel(label, controller.shared_from_this());
    menuBar_->reloadData();
}

// --- navigation-controller delegate

void TQKNavigationViewController::willShow(ui::NavigationController& nav, ui::ViewController& controller,
                                          bool animated) {
    (void)animated;
    lastSearchText_.reset();
    // Navigation in the main stack closes both drawers; navigation inside a drawer's own stack
    // must leave them open and only adjusts its bar.
    if (&nav == mainStack_.get()) {
        hideLeftDrawer(true);
        removeTouchView(false);
        hideRightDrawer(false, {});
        return;
    }
    const bool drawerScreen = dynamic_cast<TQKSearchFilterScreen*>(&controller) != nullptr ||
                              dynamic_cast<TQKHamburgerMenuViewController*>(&controller) != nullptr;
    const bool tablet = ui::Device::current().idiom() == ui::Idiom::Pad;
    // On a tablet the hamburger menu hides the bar, and an ordinary screen pushed after it brings
    // the bar back. On a phone the bar stays visible for both.
    nav.setNavigationBarHidden(drawerScreen && tablet, true);
}

void TQKNavigationViewController::didShow(ui::NavigationController& nav, ui::ViewController& controller,
                                         bool animated) {
    (void)animated;
    clearSearchDelegate(controller);
    // Going back reveals a screen without passing through showViewController, so its state is
    // taken here. Screens in a drawer are left out, as they must not replace the state of the main
    // screen.
    if (&nav == mainStack_.get()) updateDelegateState(controller);
}

}  // namespace tq

/*
 * Passes presses on the shell's menu bar to a delegate, shows a breadcrumb for the main stack and
 * displays the connection quality as an image. The registered interface builds the views, ties
 * each button to a method here and hands the views over as outlets. The shell then shows or hides
 * buttons through setters, which do nothing while their button is missing, so the view has to be
 * loaded first. The end of a network test triggers the image update, which reads the ping on the
 * posting thread and touches the view on the main queue. Breadcrumb labels and navigation entries
 * are read from the main stack at each request.
 */
#include "navigation/TQKMenuBarViewController.h"

#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "navigation/TQKHamburgerMenuViewController.h"
#include "navigation/TQKNavigationController.h"
#include "navigation/TQKNavigationViewController.h"
#include "shell/TQKNavigationEntry.h"
#include "store/TQMDataManager.h"
#include "ui/BadgeButton.h"
#include "ui/Button.h"
#include "ui/ImageView.h"
#include "ui/LongPressGesture.h"
#include "uikit/TQKLayerEffects.h"
#include "zelmore/TZCSyncController.h"

namespace tq {

TQKMenuBarViewController::TQKMenuBarViewController()
    : ui::ViewController(kInterfaceName, TQMDataManager::TPKBundle()) {
    // Has to happen before the view is loaded, since the base class was given only the interface's
    // name and bundle.
    registerInterface();
}

TQKMenuBarViewController::~TQKMenuBarViewController() {
    // Ends the observation, which would otherwise stay with the notification center after the bar
    // has gone. The handler holds the bar weakly, so a late call finds nothing to update.
    if (networkObserver_) fnd::NotificationCenter::defaultCenter().removeObserver(*networkObserver_);
}

// Returns a copy made under the lock, so the caller can read it while another thread sets a new
// list. An unset list is nullopt, which differs from an empty one.
std::optional<TQKMenuBarViewController::AppDefs> TQKMenuBarViewController::appDefs() const {
    std::lock_guard lock(appDefsMutex_);
    return appDefs_;
}

void TQKMenuBarViewController::setAppDefs(std::optional<AppDefs> appDefs) {
    std::lock_guard lock(appDefsMutex_);
    appDefs_ = std::move(appDefs);
}

// The pointers do not own the screens, so use them before the stack changes. Screens that are not
// navigation entries are left out, so positions can differ from the stack's: with three screens of
// which the second is no entry, the third is found at index 1.
std::vector<TQKNavigationEntry*> TQKMenuBarViewController::navigationEntries() const {
    std::vector<TQKNavigationEntry*> entries;
    auto shell = TQKNavigationViewController::sharedInstance();
    auto stack = shell ? shell->mainNavigationController() : nullptr;
    if (!stack) return entries;
    for (const auto& screen : stack->currentViewControllers())
        if (auto* entry = dynamic_cast<TQKNavigationEntry*>(screen.get())) entries.push_back(entry);
    return entries;
}

void TQKMenuBarViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    auto self = std::static_pointer_cast<TQKMenuBarViewController>(shared_from_this());
    if (auto crumbs = breadCrumbView()) {
        crumbs->setDelegate(std::static_pointer_cast<BreadCrumbViewDelegate>(self));
        crumbs->setDatasource(std::static_pointer_cast<BreadCrumbViewDataSource>(self));
    }
    if (auto back = backButton()) {
        auto press = std::make_shared<ui::LongPressGesture>();
        // The back button keeps the gesture and its handler, so a strong pointer here would let
        // the bar's own view hold the bar.
        std::weak_ptr<TQKMenuBarViewController> weakSelf = self;
        press->addHandler([weakSelf](ui::GestureRecognizer& recognizer) {
            if (auto menuBar = weakSelf.lock())
                menuBar->backButtonLongPressed(static_cast<ui::LongPressGesture&>(recognizer));
        });
        back->addGestureRecognizer(press);
    }
    TQKLayerEffects::borderOnLayer(view()->layer(), gfx::Color::white(2.0 / 3.0), 1.0f, std::int32_t{2});
    // Drops the token of an earlier load before it is overwritten. Otherwise the old observation
    // could no longer be removed and each test end would update the image twice.
    if (networkObserver_) fnd::NotificationCenter::defaultCenter().removeObserver(*networkObserver_);
    std::weak_ptr<TQKMenuBarViewController> weakSelf = self;
    // No queue is given, so the handler runs on the thread that posts; updateNetworkIndicator
    // moves the view work to the main queue for that reason.
    networkObserver_ = fnd::NotificationCenter::defaultCenter().addObserver(
        kNetworkTestEndNotification, fnd::Value(), nullptr, [weakSelf](const fnd::Notification&) {
            if (auto menuBar = weakSelf.lock()) menuBar->updateNetworkIndicator();
        });
}

// --- what the shell sets

void TQKMenuBarViewController::setDiscussionsBadgeText(const std::optional<std::string>& text) {
    auto button = discussionButton();
    if (!button) return;
    button->setBadgeEdgeInsets({0, 0, 0, 10});
    // Missing and empty text both clear the badge, so an empty string does not leave an empty
    // bubble.
    if (text && !text->empty())
        button->setBadgeText(*text);
    else
        button->setBadgeText(std::nullopt);
}

// This setter and the four after it store nothing: the state lives in the button's hidden flag. A
// call made before the view is loaded is lost, and the button then stays hidden as the interface
// built it.
void TQKMenuBarViewController::setCreatable(bool creatable) {
    if (auto b = createButton()) b->setHidden(!creatable);
}
void TQKMenuBarViewController::setSearchable(bool searchable) {
    if (auto b = searchButton()) b->setHidden(!searchable);
}
void TQKMenuBarViewController::setScanable(bool scanable) {
    if (auto b = scanButton()) b->setHidden(!scanable);
}
void TQKMenuBarViewController::setExportable(bool exportable) {
    if (auto b = exportButton()) b->setHidden(!exportable);
}
void TQKMenuBarViewController::setDiscussable(bool discussable) {
    if (auto b = discussionButton()) b->setHidden(!discussable);
}

void TQKMenuBarViewController::reloadData() {
    if (auto crumbs = breadCrumbView()) crumbs->reloadData();
}

std::string TQKMenuBarViewController::connectionImageName(std::int32_t pingInMS) {
    // Each band is 300 values wide; the unsigned difference keeps values
    // below a band's floor out of it.
    auto inBand = [pingInMS](std::int32_t low) {
        // For the band from 1, a ping of 300 gives 299 and is in, while 301 gives 300 and falls to
        // the next band. A ping of 0 gives -1, which as unsigned is 4294967295 and so is out.
        return static_cast<std::uint32_t>(pingInMS - low) < 300u;
    };
    if (inBand(1)) return "connection-5";
    if (inBand(301)) return "connection-4";
    if (inBand(601)) return "connection-3";
    if (inBand(901)) return "connection-2";
    if (inBand(1201)) return "connection-1";
    // Zero and values from 1501 up land here; the empty name tells updateNetworkIndicator to clear
    // the image.
    return "";
}

void TQKMenuBarViewController::updateNetworkIndicator() {
    // Read here, on the posting thread: the value shown is the one at posting.
    const std::int32_t ping = TZCSyncController::sharedInstance().pingInMS();
    // The block takes the image view weakly and not the bar, so a waiting update keeps neither
    // alive and does nothing once the view has gone.
    std::weak_ptr<ui::ImageView> weakImage = networkImageView_;
    fnd::DispatchQueue::main()->async([weakImage, ping] {
        auto imageView = weakImage.lock();
        if (!imageView) return;
        // Named images come from the application's main bundle, not from the framework bundle that
        // holds the interface. An empty name clears the picture, so an old quality does not stay
        // on show.
        const std::string name = connectionImageName(ping);
        if (name.empty())
            imageView->setImage(std::nullopt);
        else
            imageView->setImage(gfx::Image::named(name, *fnd::Bundle::main()));
    });
}

// --- actions

void TQKMenuBarViewController::backButtonPressed(ui::Button& sender) {
    // The left drawer closes first and does so even when no delegate is set.
    if (auto shell = TQKNavigationViewController::sharedInstance()) shell->hideLeftDrawer(true);
    if (auto target = menuBarDelegate()) target->backButtonPressed(*this, sender);
}

void TQKMenuBarViewController::backButtonLongPressed(ui::LongPressGesture& gesture) {
    auto target = menuBarDelegate();
    auto back = backButton();
    // The delegate gets the button as well as the gesture, so both must exist. The gesture's state
    // is not checked here; that is left to the delegate.
    if (target && back) target->backButtonLongPressed(*this, *back, gesture);
}

void TQKMenuBarViewController::hamburgerButtonPressed(ui::Button& sender) {
    // Passes a copy of the definitions as they are at the press, so a later setAppDefs does not
    // change what the delegate received.
    if (auto target = menuBarDelegate()) target->hamburgerButtonPressed(*this, sender, appDefs());
}
void TQKMenuBarViewController::discussionButtonPressed(ui::Button& sender) {
    if (auto target = menuBarDelegate()) target->discussionButtonPressed(*this, sender);
}
void TQKMenuBarViewController::exportButtonPressed(ui::Button& sender) {
    if (auto target = menuBarDelegate()) target->exportButtonPressed(*this, sender);
}
void TQKMenuBarViewController::scanButtonPressed(ui::Button& sender) {
    if (auto target = menuBarDelegate()) target->scanButtonPressed(*this, sender);
}
void TQKMenuBarViewController::createButtonPressed(ui::Button& sender) {
    if (auto target = menuBarDelegate()) target->createButtonPressed(*this, sender);
}
void TQKMenuBarViewController::searchButtonPressed(ui::Button& sender) {
    if (auto target = menuBarDelegate()) target->searchButtonPressed(*this, sender);
}
void TQKMenuBarViewController::infoButtonPressed(ui::Button& sender) {
    // Goes straight to the shell, unlike the other buttons, so it works without a delegate.
    if (auto shell = TQKNavigationViewController::sharedInstance()) shell->infoButtonPressed(sender);
}

void TQKMenuBarViewController::willShow(ui::NavigationController& nav, ui::ViewController& controller, bool) {
    // Hides the navigation bar while the hamburger menu is on top and shows it for other screens
    // on the stack, so a screen pushed over the menu has its bar.
    nav.setNavigationBarHidden(dynamic_cast<TQKHamburgerMenuViewController*>(&controller) != nullptr, true);
}

// --- breadcrumb

void TQKMenuBarViewController::breadCrumbViewButtonPressed(TQKBreadCrumbView&, long index, const std::string&,
                                                           ui::Button&) {
    auto shell = TQKNavigationViewController::sharedInstance();
    auto stack = shell ? shell->mainNavigationController() : nullptr;
    if (!stack) return;
    const auto& screens = stack->currentViewControllers();
    // The stack may have changed since the label was drawn, so the index is checked against it
    // now. The test for negative values has to come before the cast to an unsigned type.
    if (index < 0 || index >= static_cast<long>(screens.size())) return;
    stack->popTo(screens[static_cast<std::size_t>(index)].get(), true);
}

long TQKMenuBarViewController::numberOfLabels(TQKBreadCrumbView&) {
    return 1;
}

std::string TQKMenuBarViewController::labelForIndex(TQKBreadCrumbView&, long index) {
    auto shell = TQKNavigationViewController::sharedInstance();
    auto stack = shell ? shell->mainNavigationController() : nullptr;
    if (!stack) return kLoadingLabel;
    // A stack without a label for this index gives the same loading text as a missing stack, so
    // the breadcrumb has text in both cases.
    return stack->breadCrumbLabelForIndex(index).value_or(kLoadingLabel);
}

}  // namespace tq

// --- the interface: a bar 1024×44 (flexible width). Left: back (8, 4, 60,
// 36), hamburger (72, 4, 60, 36), the breadcrumb bar (140, 0, 500, 44) held
// by constraints on the bar. Right, anchored to the right edge: create (664), search
// (718), scan (772), export (826), discussion (880, a badge button), each
// 50×36 at y 4; the connection image (936, 12, 28, 20); info (972, 4, 44, 36).

#include "ui/LayoutConstraint.h"
#include "ui/Screen.h"
#include "ui/controllers/InterfaceRegistry.h"

namespace tq {

namespace {

// Builds a text button, ties it to a method of the bar and adds it to the view. The type parameter
// lets the discussion button be a badge button while the others stay plain. The title doubles as
// the accessibility label.
template <class B = ui::Button>
std::shared_ptr<B> menuBarButton(ui::View& bar, const std::string& title, fnd::Rect frame, unsigned mask,
                                 const std::weak_ptr<TQKMenuBarViewController>& owner,
                                 void (TQKMenuBarViewController::*action)(ui::Button&)) {
    auto button = std::make_shared<B>(ui::ButtonType::System, frame);
    button->setTitle(title, ui::ControlStateNormal);
    button->setTitleColor(gfx::Color::systemBlue(), ui::ControlStateNormal);
    button->setAutoresizingMask(mask);
    button->setAccessibilityLabel(title);
    // The action is called without a null test, so callers have to pass a method. The weak owner
    // makes a press do nothing once the bar has gone.
    button->addHandler(ui::ControlEventTouchUpInside, [owner, action](ui::Control& sender) {
        if (auto menuBar = owner.lock()) (menuBar.get()->*action)(static_cast<ui::Button&>(sender));
    });
    bar.addSubview(button);
    return button;
}

}  // namespace

void TQKMenuBarViewController::registerInterface() {
    auto& registry = ui::InterfaceRegistry::shared();
    const auto bundle = TQMDataManager::TPKBundle();
    // Each new bar calls this method, so the test keeps the builder from being added again.
    if (registry.contains(bundle, kInterfaceName)) return;
    registry.add(bundle, kInterfaceName, [](ui::Responder* owner) -> std::shared_ptr<ui::View> {
        auto bar = std::make_shared<ui::View>(fnd::Rect(0, 0, 1024, 44));
        bar->setBackgroundColor(gfx::Color::white(0.98));
        bar->setAutoresizingMask(ui::FlexibleWidth);
        auto* menuBar = dynamic_cast<TQKMenuBarViewController*>(owner);
        std::weak_ptr<TQKMenuBarViewController> weak;
        if (menuBar) weak = std::static_pointer_cast<TQKMenuBarViewController>(menuBar->shared_from_this());
        // A flexible left margin takes up the change in width, so these views keep their distance
        // from the right edge. Info ends at 972 + 44 = 1016, 8 short of 1024; in a bar 1194 wide
        // it moves by 170 to 1142 and still ends 8 short.
        const unsigned right = ui::FlexibleLeftMargin;
        auto back = menuBarButton(*bar, "Back", {8, 4, 60, 36}, ui::AutoresizingNone, weak,
                                  &TQKMenuBarViewController::backButtonPressed);
        auto hamburger = menuBarButton(*bar, "Menu", {72, 4, 60, 36}, ui::AutoresizingNone, weak,
                                       &TQKMenuBarViewController::hamburgerButtonPressed);
        auto crumbs = std::make_shared<TQKBreadCrumbView>(fnd::Rect(140, 0, 500, 44));
        bar->addSubview(crumbs);
        {
            using A = ui::LayoutAttribute;
            // Without this the frame would be turned into constraints of its own, which could
            // clash with the four added below.
            crumbs->setTranslatesAutoresizingMaskIntoConstraints(false);
            bar->addConstraint(std::make_shared<ui::LayoutConstraint>(crumbs.get(), A::Left, bar.get(), A::Left, 1, 140));
            bar->addConstraint(std::make_shared<ui::LayoutConstraint>(crumbs.get(), A::Top, bar.get(), A::Top));
            bar->addConstraint(std::make_shared<ui::LayoutConstraint>(crumbs.get(), A::Bottom, bar.get(), A::Bottom));
            // With the left edge at 140 the breadcrumb ends at 640, 24 before the create button at
            // 664. The create button moves with the right edge and the breadcrumb does not, so the
            // two meet when the bar is 1000 wide.
            bar->addConstraint(std::make_shared<ui::LayoutConstraint>(crumbs.get(), A::Width, 500));
        }
        auto create = menuBarButton(*bar, "New", {664, 4, 50, 36}, right, weak,
                                    &TQKMenuBarViewController::createButtonPressed);
        auto search = menuBarButton(*bar, "Find", {718, 4, 50, 36}, right, weak,
                                    &TQKMenuBarViewController::searchButtonPressed);
        auto scan = menuBarButton(*bar, "Scan", {772, 4, 50, 36}, right, weak,
                                  &TQKMenuBarViewController::scanButtonPressed);
        auto exportButton = menuBarButton(*bar, "Export", {826, 4, 50, 36}, right, weak,
                                          &TQKMenuBarViewController::exportButtonPressed);
        auto discussion = menuBarButton<ui::BadgeButton>(*bar, "Talk", {880, 4, 50, 36}, right, weak,
                                                         &TQKMenuBarViewController::discussionButtonPressed);
        // Starts without an image; updateNetworkIndicator supplies one after a network test has
        // ended.
        auto network = std::make_shared<ui::ImageView>(fnd::Rect(936, 12, 28, 20));
        network->setAutoresizingMask(right);
        bar->addSubview(network);
        auto info = menuBarButton(*bar, "i", {972, 4, 44, 36}, right, weak, &TQKMenuBarViewController::infoButtonPressed);
        // Hidden until the shell's setters say that the screen supports the action. The discussion
        // button is handled on its own because its pointer type differs, and a braced list in a
        // range loop needs one type.
        for (const auto& hidden : {create, search, scan, exportButton}) hidden->setHidden(true);
        discussion->setHidden(true);
        // For another kind of owner the views are still returned, but no outlets are set and the
        // weak pointer is empty, so presses do nothing.
        if (menuBar) {
            menuBar->setBackButton(back);
            menuBar->setHamburgerButton(hamburger);
            menuBar->setBreadCrumbView(crumbs);
            menuBar->setCreateButton(create);
            menuBar->setSearchButton(search);
            menuBar->setScanButton(scan);
            menuBar->setExportButton(exportButton);
            menuBar->setDiscussionButton(discussion);
            menuBar->setNetworkImageView(network);
            menuBar->setInfoButton(info);
        }
        return bar;
    });
}

}  // namespace tq

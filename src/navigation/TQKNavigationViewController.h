#pragma once
// The root screen of the main window once the device is registered: a strip
// behind the status bar, the menu bar, the content area with the main stack
// of screens, and two drawers that slide over the content (left: the
// hamburger menu; right: search and other screens). A translucent touch layer
// behind an open drawer closes it when touched. On a phone there are no
// drawers: a drawer's screen is presented in a form-sheet wrapper instead.
//
// One instance per process (sharedInstance). Screens on the main stack tell
// the shell what they support through the screen protocols; the shell finds
// the answering screen on the top of the stack, or in the child a container
// names (one level). Gadget set-up reads the store on the data manager's
// background queue and hands its results to the main queue in one block.
// Everything else runs on the main thread.
//
// Interface "TQKNavigationViewController" (framework bundle), landscape
// tablet 1024×768: status strip 0..20, menu bar area 20..64, content area
// 64..768 over the full width; both drawers span 64..768 and slide over the
// content, positioned by an X constraint (0 open at their edge, −width just
// outside it) and sized by a width constraint (initially 341.33, one third).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/ObserverToken.h"
#include "foundation/Value.h"
#include "navigation/TQCMenuBarDelegate.h"
#include "navigation/TQKDrawerMode.h"
#include "navigation/TQKScreenProtocols.h"
#include "navigation/TQKSearchFilterScreen.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/ViewController.h"

namespace ui {
class LayoutConstraint;
class ShapeLayer;
class View;
}  // namespace ui

namespace tq {

class TQKMenuBarViewController;
class TQKNavigationController;
class TQKTouchView;
class TQMItem;

class TQKNavigationViewController : public ui::ViewController,
                                    public ui::NavigationControllerDelegate,
                                    public TQKSearchFilterDelegate,
                                    public TQCMenuBarDelegate {
  public:
    using ItemPtr = std::shared_ptr<TQMItem>;
    using AppDefs = std::vector<ItemPtr>;
    using Completion = std::function<void(bool finished)>;
    using TouchOutside = std::function<void(ui::View& view)>;
    static constexpr const char* kInterfaceName = "TQKNavigationViewController";
    static constexpr double kAnimationDuration = 0.3;
    static constexpr const char* kNavigationControllerRefused =
        "Invalid view controller;  Can't push a navigation controller inside a navigation controller";
    static constexpr const char* kSearchTextDefaultsPrefix = "TQKFilterViewController.searchText.";

    enum class Drawer : int { left = 0, right = 1 };

    static std::shared_ptr<TQKNavigationViewController> sharedInstance();
    // Tests only: the next sharedInstance() makes a new shell.
    static void resetForTesting();
    static TQKDrawerMode drawerModeFromString(const std::string& text);
    static TQKDrawerMode drawerModeFromObj(const fnd::Value& value);
    static float multiplierForMode(TQKDrawerMode mode);

    TQKNavigationViewController();
    ~TQKNavigationViewController() override;

    // --- outlets (connected by the interface builder)
    std::shared_ptr<ui::View> statusBarBackgroundView() const { return statusBarBackgroundView_.lock(); }
    std::shared_ptr<ui::View> menuBarContentView() const { return menuBarContentView_.lock(); }
    std::shared_ptr<ui::View> contentView() const { return contentView_.lock(); }
    std::shared_ptr<ui::LayoutConstraint> rightDrawerXConstraint() const { return rightDrawerX_.lock(); }
    std::shared_ptr<ui::LayoutConstraint> rightDrawerWidthConstraint() const {
        return rightDrawerWidth_.lock();
    }
    std::shared_ptr<ui::View> rightDrawerContentView() const { return rightDrawerContentView_.lock(); }
    std::shared_ptr<ui::LayoutConstraint> leftDrawerXConstraint() const { return leftDrawerX_.lock(); }
    std::shared_ptr<ui::LayoutConstraint> leftDrawerWidthConstraint() const {
        return leftDrawerWidth_.lock();
    }
    std::shared_ptr<ui::View> leftDrawerContentView() const { return leftDrawerContentView_.lock(); }
    struct Outlets {
        std::shared_ptr<ui::View> statusBarBackgroundView, menuBarContentView, contentView;
        std::shared_ptr<ui::LayoutConstraint> rightDrawerX, rightDrawerWidth, leftDrawerX, leftDrawerWidth;
        std::shared_ptr<ui::View> rightDrawerContentView, leftDrawerContentView;
    };
    void connectOutlets(const Outlets& outlets);

    // --- state
    AppDefs appDefs() const;
    void setAppDefs(AppDefs appDefs);
    const std::shared_ptr<TQKMenuBarViewController>& menuBarViewController() const { return menuBar_; }
    std::shared_ptr<ui::ViewController> rightDrawerCurrentViewController() const {
        return rightCurrent_.lock();
    }
    std::shared_ptr<ui::ShapeLayer> rightDrawerBorderShape() const { return rightBorder_.lock(); }
    TQKDrawerMode currentRightDrawerMode() const { return currentRightDrawerMode_; }
    std::shared_ptr<ui::ViewController> leftDrawerCurrentViewController() const {
        return leftCurrent_.lock();
    }
    std::shared_ptr<ui::ShapeLayer> leftDrawerBorderShape() const { return leftBorder_.lock(); }
    const std::shared_ptr<ui::ViewController>& infoViewController() const { return infoViewController_; }
    const std::shared_ptr<TQKNavigationController>& mainNavigationController() const { return mainStack_; }
    void setMainNavigationController(std::shared_ptr<TQKNavigationController> stack) {
        mainStack_ = std::move(stack);
    }
    const std::shared_ptr<TQKTouchView>& touchView() const { return touchView_; }
    const std::optional<std::string>& lastSearchText() const { return lastSearchText_; }
    void setLastSearchText(std::optional<std::string> text) { lastSearchText_ = std::move(text); }
    bool isDiscussable() const { return isDiscussable_; }
    bool viewIsLoaded() const { return viewIsLoaded_; }

    // Starts the shell over, as at another identity's login: the main stack
    // goes with its screens, breadcrumbs and history (the next screen shown
    // starts a new one), the last search text and the gadget registry's
    // cached user go, the drawers close, and the gadgets are set up anew.
    void reset();

    // --- screen protocols: who answers, and what the top screen supports
    TQKDetailForm* currentDetailform() const;
    std::shared_ptr<TQKDetailForm> currentDetailformPtr() const;
    TQCNavigationCreateDelegate* createDelegate();
    TQCNavigationSearchDelegate* searchDelegate();
    TQCNavigationScanDelegate* scanDelegate();
    TQCNavigationExportDelegate* exportDelegate();
    TQCNavigationEventDelegate* eventDelegate();
    bool isCreatable(ui::ViewController& controller);
    bool isSearchable(ui::ViewController& controller);
    bool isScanable(ui::ViewController& controller);
    bool isExportable(ui::ViewController& controller);
    void updateDelegateState(ui::ViewController& controller);
    void update();

    // --- view life cycle
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    ui::StatusBarStyle preferredStatusBarStyle() const override;
    unsigned supportedInterfaceOrientations() const override;
    bool shouldAutorotate() const override;
    void setupMenuBarView();
    // Reads the application definitions off the main thread and adds the
    // ones that pass to the list; only the newest read's answer is applied,
    // so reads overlapping a reset do not add their definitions twice.
    void setupGadgets();

    // --- the main stack
    void showViewController(const std::shared_ptr<ui::ViewController>& controller, bool animate);
    void fadeAnimation(ui::View& view, double opacity, bool animate, Completion completion);
    void fadeIn(bool animated, Completion completion);
    void showPreviousViewController();
    void setBreadCrumbLabel(const std::string& label, ui::ViewController& controller);

    // --- drawers and the phone fallback
    void removeTouchView(bool animated);
    void hideLeftDrawer(bool animated);
    void hideRightDrawer(bool animated);
    void hideRightDrawer(bool animated, Completion completion);
    void showViewControllerInLeftDrawer(const std::shared_ptr<ui::ViewController>& controller, bool animated,
                                        TQKDrawerMode mode);
    void setModeForRightDrawer(TQKDrawerMode mode, bool animated, bool forceResize);
    void showViewControllerInRightDrawer(const std::shared_ptr<ui::ViewController>& controller, bool animated,
                                         TQKDrawerMode mode, TouchOutside touchOutside = {});
    bool showViewControllerModal(const std::shared_ptr<ui::ViewController>& controller);
    bool removeModalViewController();
    // The controller shown in the phone's form-sheet wrapper while that
    // wrapper is up; none once it has been dismissed (by Done or a hide).
    std::shared_ptr<ui::ViewController> currentModalViewController() const;
    double widthForMode(TQKDrawerMode mode) const;

    // --- menu-bar actions
    void infoButtonPressed(ui::Button& sender);
    void backButtonPressed(TQKMenuBarViewController& menuBar, ui::Button& sender) override;
    void backButtonLongPressed(TQKMenuBarViewController& menuBar, ui::Button& sender,
                               ui::LongPressGesture& gesture) override;
    void hamburgerButtonPressed(TQKMenuBarViewController& menuBar, ui::Button& sender,
                                const std::optional<AppDefs>& appDefs) override;
    void searchButtonPressed(TQKMenuBarViewController& menuBar, ui::Button& sender) override;
    void createButtonPressed(TQKMenuBarViewController& menuBar, ui::Button& sender) override;
    void scanButtonPressed(TQKMenuBarViewController& menuBar, ui::Button& sender) override;
    void exportButtonPressed(TQKMenuBarViewController& menuBar, ui::Button& sender) override;
    void discussionButtonPressed(TQKMenuBarViewController& menuBar, ui::Button& sender) override;
    void filterViewControllerDidSubmitSearchText(TQKSearchFilterScreen& filterViewController,
                                                 const std::optional<std::string>& searchText,
                                                 const std::shared_ptr<TQMItem>& searchItem,
                                                 const std::shared_ptr<TQMQueryFilter>& queryFilter) override;
    void clearSearchDelegate(ui::ViewController& controller);
    void clearSearchText(ui::ViewController& controller);

    // --- navigation-controller delegate (the main stack and the drawers')
    unsigned implements() const override { return WillShow | DidShow; }
    void willShow(ui::NavigationController& nav, ui::ViewController& controller, bool animated) override;
    void didShow(ui::NavigationController& nav, ui::ViewController& controller, bool animated) override;

    static void registerInterface();

  private:
    template <class P>
    P* answeringScreen();
    template <class P, class F>
    bool supports(ui::ViewController& controller, F ask);
    void loadSequence();
    void showTouchView(Drawer drawer, bool animated, TouchOutside touch);
    // What runs when a drawer has closed: its controller leaves the shell.
    static std::function<void()> drawerTakeDown(
        const std::shared_ptr<TQKNavigationViewController>& shell,
        std::weak_ptr<ui::ViewController> TQKNavigationViewController::*current);
    void layOutNow();
    std::shared_ptr<TQKNavigationViewController> self();

    std::weak_ptr<ui::View> statusBarBackgroundView_, menuBarContentView_, contentView_;
    mutable std::mutex appDefsMutex_;
    AppDefs appDefs_;
    std::shared_ptr<TQKMenuBarViewController> menuBar_;
    std::weak_ptr<ui::LayoutConstraint> rightDrawerX_, rightDrawerWidth_, leftDrawerX_, leftDrawerWidth_;
    std::weak_ptr<ui::View> rightDrawerContentView_, leftDrawerContentView_;
    std::weak_ptr<ui::ViewController> rightCurrent_, leftCurrent_;
    std::weak_ptr<ui::ShapeLayer> rightBorder_, leftBorder_;
    TQKDrawerMode currentRightDrawerMode_ = TQKDrawerMode::OneThird;
    std::shared_ptr<ui::ViewController> infoViewController_;
    std::shared_ptr<TQKNavigationController> mainStack_;
    std::shared_ptr<TQKTouchView> touchView_;
    std::optional<std::string> lastSearchText_;
    bool isDiscussable_ = false;
    std::uint64_t gadgetReads_ = 0;  // the reads of setupGadgets asked for (main thread)
    std::optional<fnd::ObserverToken> discussionsObserver_;
    std::shared_ptr<ui::ViewController> currentModal_;
    std::weak_ptr<ui::ViewController> currentModalWrapper_;
    bool viewIsLoaded_ = false;
};

}  // namespace tq

#pragma once
// Owns one screen's root view and its life cycle.
//
// Rules a caller keeps:
// - The view loads on first access to view(): loadView() (the interface
//   registered under interfaceName(), else a plain view), then viewDidLoad().
// - Appearance calls come in pairs and each exactly once per appearance:
//   will then did appear, will then did disappear. Containers send them with
//   beginAppearanceTransition / endAppearanceTransition; a repeated begin in
//   the same direction is ignored, so no call is ever doubled.
// - Containment: addChild calls willMoveToParent(parent) itself;
//   removeFromParent calls didMoveToParent(none) itself. The other two calls
//   are the caller's, as is placing the child's view.
// - Presentation is hosted by the outermost parent: a child presenting
//   presents from its container, and presentedViewController answers the
//   nearest host's. Presenting while the host already shows a presentation is
//   refused (and recorded for tests). Completions run once on the main queue:
//   after the transition on the clock, or on the next turn when not animated.
// Held by shared_ptr. Call on the main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Geometry.h"
#include "ui/Application.h"
#include "ui/Responder.h"
#include "ui/Screen.h"
#include "ui/controllers/NavigationItem.h"
#include "ui/controllers/PopoverPresentation.h"

namespace fnd {
class Bundle;
}

namespace ui {

class View;
class NavigationController;
class BarButtonItem;

enum class ModalPresentationStyle {
    FullScreen = 0,
    PageSheet = 1,
    FormSheet = 2,
    OverFullScreen = 5,
    Popover = 7
};

enum InterfaceOrientationMask : unsigned {
    OrientationMaskPortrait = 2,
    OrientationMaskUpsideDown = 4,
    OrientationMaskLandscapeRight = 8,
    OrientationMaskLandscapeLeft = 16,
    OrientationMaskLandscape = 24,
    OrientationMaskAll = 30,
};

enum RectEdge : unsigned { RectEdgeNone = 0, RectEdgeAll = 15 };

class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
  public:
    using Completion = std::function<void()>;
    enum class AppearanceState { Disappeared, Appearing, Appeared, Disappearing };

    ViewController();
    // Loads its view from the interface `name` in `bundle` (none: main bundle,
    // then the framework bundle).
    explicit ViewController(std::string interfaceName, std::shared_ptr<fnd::Bundle> bundle = nullptr);
    ~ViewController() override;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // --- loading
    const std::shared_ptr<View>& view();
    bool isViewLoaded() const { return view_ != nullptr; }
    // Replaces the root view (none unloads without calling anything).
    void setView(std::shared_ptr<View> view);
    const std::string& interfaceName() const { return interfaceName_; }
    // Names the interface the view loads from, for a controller made without
    // one (by class name). Ignored once the view has loaded.
    void setInterface(std::string name, std::shared_ptr<fnd::Bundle> bundle);
    virtual void loadView();
    virtual void viewDidLoad() {}

    // --- appearance
    virtual void viewWillAppear(bool animated) { (void)animated; }
    virtual void viewDidAppear(bool animated) { (void)animated; }
    virtual void viewWillDisappear(bool animated) { (void)animated; }
    virtual void viewDidDisappear(bool animated) { (void)animated; }
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    virtual void didReceiveMemoryWarning() {}
    // Lays the root view out between the two layout calls.
    void layoutViewIfNeeded();
    AppearanceState appearanceState() const { return appearance_; }
    bool isShowing() const {
        return appearance_ == AppearanceState::Appearing || appearance_ == AppearanceState::Appeared;
    }
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    bool automaticallyForwardsAppearance() const { return forwardsAppearance_; }
    void setAutomaticallyForwardsAppearance(bool forwards) { forwardsAppearance_ = forwards; }

    // --- containment
    ViewController* parent() const { return parent_; }
    const std::vector<std::shared_ptr<ViewController>>& children() const { return children_; }
    // Ignored for itself, an ancestor, or a controller with another parent.
    void addChild(const std::shared_ptr<ViewController>& child);
    void removeFromParent();
    virtual void willMoveToParent(ViewController* parent) { (void)parent; }
    virtual void didMoveToParent(ViewController* parent) { (void)parent; }

    // --- items and editing
    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    NavigationItem& navigationItem() { return navigationItem_; }
    // The nearest navigation controller among the parents.
    NavigationController* navigationController() const;
    const std::vector<std::shared_ptr<BarButtonItem>>& toolbarItems() const { return toolbarItems_; }
    void setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items) {
        toolbarItems_ = std::move(items);
    }
    bool hidesBottomBarWhenPushed() const { return hidesBottomBar_; }
    void setHidesBottomBarWhenPushed(bool hides) { hidesBottomBar_ = hides; }
    bool isEditing() const { return editing_; }
    // One virtual with a default; an override repeats the default so the
    // short form also works through the subclass.
    virtual void setEditing(bool editing, bool animated = false);

    // --- presentation
    // Answers false (and runs no completion) when refused.
    bool present(const std::shared_ptr<ViewController>& controller, bool animated,
                 Completion completion = {});
    // Dismisses what this controller's host presented, or, when it presented
    // nothing, the host itself from its presenter.
    void dismiss(bool animated, Completion completion = {});
    ViewController* presentingViewController() const;
    ViewController* presentedViewController() const;
    fnd::Size preferredContentSize() const { return preferredContentSize_; }
    void setPreferredContentSize(fnd::Size size) { preferredContentSize_ = size; }
    ModalPresentationStyle modalPresentationStyle() const { return modalStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle style) { modalStyle_ = style; }
    PopoverPresentation& popoverPresentation() { return popover_; }
    unsigned edgesForExtendedLayout() const { return extendedEdges_; }
    void setEdgesForExtendedLayout(unsigned edges) { extendedEdges_ = edges; }
    bool extendedLayoutIncludesOpaqueBars() const { return includesOpaqueBars_; }
    void setExtendedLayoutIncludesOpaqueBars(bool v) { includesOpaqueBars_ = v; }
    bool automaticallyAdjustsScrollViewInsets() const { return adjustsInsets_; }
    void setAutomaticallyAdjustsScrollViewInsets(bool v) { adjustsInsets_ = v; }

    // --- orientation and status bar
    virtual unsigned supportedInterfaceOrientations() const { return OrientationMaskAll; }
    virtual bool shouldAutorotate() const { return true; }
    virtual bool shouldAutorotateTo(InterfaceOrientation orientation) const;
    virtual void willRotateTo(InterfaceOrientation orientation, double duration) {
        (void)orientation, (void)duration;
    }
    virtual StatusBarStyle preferredStatusBarStyle() const { return StatusBarStyle::Default; }
    virtual bool prefersStatusBarHidden() const { return false; }
    virtual ViewController* childForStatusBarHidden() const { return nullptr; }
    // Applies this controller's status bar preferences to the application
    // and counts the request.
    void setNeedsStatusBarAppearanceUpdate();
    int statusBarUpdateRequests() const { return statusBarUpdates_; }

    // --- responder chain: the root view's superview
    Responder* next() const override;

    // --- test hook
    void simulateMemoryWarning();

  protected:
    // A container's place to pass the appearance calls on when it does not
    // forward them automatically (the default sends them to every child).
    virtual void appearanceTransitionBegan(bool appearing, bool animated);
    virtual void appearanceTransitionEnded(bool appeared);
    // The controller presentations are hosted by: the outermost parent.
    ViewController* host();
    const ViewController* host() const;

  private:
    static void takeDown(const std::shared_ptr<ViewController>& presenter,
                         const std::shared_ptr<ViewController>& presented, bool animated,
                         Completion completion);

    std::string interfaceName_;
    std::shared_ptr<fnd::Bundle> bundle_;
    std::shared_ptr<View> view_;
    AppearanceState appearance_ = AppearanceState::Disappeared;
    bool appearanceAnimated_ = false;
    bool forwardsAppearance_ = true;
    ViewController* parent_ = nullptr;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::string title_;
    NavigationItem navigationItem_;
    std::vector<std::shared_ptr<BarButtonItem>> toolbarItems_;
    bool hidesBottomBar_ = false;
    bool editing_ = false;
    std::shared_ptr<ViewController> presented_;
    ViewController* presenting_ = nullptr;
    bool transitioning_ = false;
    bool hidPresenter_ = false;
    std::shared_ptr<View> dimming_;
    fnd::Size preferredContentSize_;
    ModalPresentationStyle modalStyle_ = ModalPresentationStyle::FullScreen;
    PopoverPresentation popover_;
    unsigned extendedEdges_ = RectEdgeAll;
    bool includesOpaqueBars_ = false;
    bool adjustsInsets_ = true;
    int statusBarUpdates_ = 0;
};

// The controller whose root view is `view` or holds it nearest.
ViewController* viewControllerFor(const View* view);

}  // namespace ui

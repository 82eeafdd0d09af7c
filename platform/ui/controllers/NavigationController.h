#pragma once
// A stack of controllers with a bar on top: the top controller's view fills
// the space below the bar (and above the toolbar when it shows).
//
// Order of calls on a push (a pop is the mirror): within the call the
// delegate's willShow, the outgoing controller's viewWillDisappear, the
// incoming one's viewWillAppear; when the transition has run on the clock the
// outgoing viewDidDisappear, the incoming viewDidAppear, its
// didMoveToParent, then the delegate's didShow. Without animation everything
// happens within the call. Appearance calls are sent only while the
// navigation controller itself shows; it sends them to its top controller
// itself, never to the others. A new operation first completes a transition
// still running.
//
// Refused: pushing a navigation controller, a controller already in a stack
// or with another parent, popping the root.
#include <memory>
#include <optional>
#include <vector>

#include "ui/controllers/ViewController.h"

namespace ui {

class NavigationBar;
class NavigationController;
class Toolbar;

class NavigationControllerDelegate {
  public:
    enum Optional : unsigned { WillShow = 1, DidShow = 2 };
    virtual ~NavigationControllerDelegate() = default;
    virtual unsigned implements() const { return 0; }
    virtual void willShow(NavigationController& nav, ViewController& controller, bool animated) {
        (void)nav, (void)controller, (void)animated;
    }
    virtual void didShow(NavigationController& nav, ViewController& controller, bool animated) {
        (void)nav, (void)controller, (void)animated;
    }
};

class NavigationController : public ViewController {
  public:
    using Stack = std::vector<std::shared_ptr<ViewController>>;
    static constexpr double kTransitionDuration = 0.3;

    NavigationController();
    explicit NavigationController(const std::shared_ptr<ViewController>& root);
    ~NavigationController() override;

    // --- the stack
    virtual const Stack& viewControllers() const { return stack_; }
    virtual void setViewControllers(const Stack& controllers, bool animated);
    // Answers false when refused.
    virtual bool push(const std::shared_ptr<ViewController>& controller, bool animated);
    // The popped controller; none at the root.
    virtual std::shared_ptr<ViewController> pop(bool animated);
    // The popped controllers, bottom first; none when `controller` is not in
    // the stack or is the top.
    virtual Stack popTo(const ViewController* controller, bool animated);
    virtual Stack popToRoot(bool animated);
    virtual ViewController* topViewController() const;
    // The controller the top one presented, else the top one.
    ViewController* visibleViewController() const;

    // --- bars
    NavigationBar& navigationBar() const { return *bar_; }
    bool isNavigationBarHidden() const;
    void setNavigationBarHidden(bool hidden, bool animated = false);
    Toolbar& toolbar() const { return *toolbar_; }
    bool isToolbarHidden() const;
    void setToolbarHidden(bool hidden, bool animated = false);

    void setDelegate(std::weak_ptr<NavigationControllerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }
    // Subclasses that run their own stack inform the same delegate.
    std::shared_ptr<NavigationControllerDelegate> delegate() const { return delegate_.lock(); }

    void loadView() override;
    // The process-wide status-bar style every navigation controller answers
    // while it is set (none: each answers its own default).
    static void setPreferredStatusBarStyleForAll(std::optional<StatusBarStyle> style);
    static std::optional<StatusBarStyle> preferredStatusBarStyleForAll();
    StatusBarStyle preferredStatusBarStyle() const override;
    // Where the top controller's view goes, in the navigation view.
    fnd::Rect contentFrame() const;

  protected:
    void appearanceTransitionBegan(bool appearing, bool animated) override;
    void appearanceTransitionEnded(bool appeared) override;

  private:
    void transition(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to,
                    bool animated, std::function<void()> after);
    void finishRunningTransition();
    void place(ViewController& controller);
    void updateBars();
    void layoutBars();
    bool accepts(const std::shared_ptr<ViewController>& controller) const;

    Stack stack_;
    std::shared_ptr<NavigationBar> bar_;
    std::shared_ptr<Toolbar> toolbar_;
    std::weak_ptr<NavigationControllerDelegate> delegate_;
    std::function<void()> running_;
    std::uint64_t transitionId_ = 0;
};

}  // namespace ui

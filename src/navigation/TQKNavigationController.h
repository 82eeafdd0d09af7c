#pragma once
// The stack of screens in the shell's content area. It keeps the platform
// navigation controller's interface, so code written against that drives it
// unchanged, but runs its own stack: each screen is a plain child whose view
// slides in and out horizontally on two layout constraints (left, width).
//
// Beside the stack it keeps the history of pushed screens (most recent first,
// never trimmed; it holds the screens so the history popover can re-open any
// of them), a breadcrumb label per screen, and the navigation-entry identity
// by which a pushed screen replaces an equal one on top.
//
// A screen that has left both the stack and the history (replaced by an
// equal entry, merged out of the history) loses its label and constraints
// with it, so a target that keeps pointing back at its own screen leaves
// the stack, the history and the maps as large as one such screen makes them.
//
// It sends every appearance call itself, in a fixed order, and has the
// platform's automatic forwarding off so none is doubled. Completions of the
// 0.3 s slides run on the main queue. Main thread only.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tsl/ordered_map.h>

#include "ui/controllers/NavigationController.h"

namespace ui {
class LayoutConstraint;
}

namespace tq {

class TQKNavigationController : public ui::NavigationController {
  public:
    using ScreenPtr = std::shared_ptr<ui::ViewController>;
    using ConstraintPtr = std::shared_ptr<ui::LayoutConstraint>;
    // Keys are screen identities; the maps hold their screens and constraints.
    using ConstraintMap = std::map<const ui::ViewController*, std::pair<ScreenPtr, ConstraintPtr>>;
    // Insertion order, so a label lookup answers the screen labelled first.
    using LabelMap = tsl::ordered_map<const ui::ViewController*, std::pair<ScreenPtr, std::string>>;
    using Completion = std::function<void(bool finished)>;
    static constexpr double kSlideDuration = 0.3;

    TQKNavigationController();
    // Stores the root; it is pushed, without animation, when the view loads.
    explicit TQKNavigationController(ScreenPtr root);

    // --- stored lists and maps (replacing them does no child, constraint,
    // history or call-back work)
    const Stack& currentViewControllers() const { return current_; }
    void setCurrentViewControllers(Stack list) { current_ = std::move(list); }
    const Stack& viewControllerHistory() const { return history_; }
    void setViewControllerHistory(Stack history) { history_ = std::move(history); }
    const ConstraintMap& leftConstraints() const { return left_; }
    void setLeftConstraints(ConstraintMap map) { left_ = std::move(map); }
    const ConstraintMap& widthConstraints() const { return width_; }
    void setWidthConstraints(ConstraintMap map) { width_ = std::move(map); }
    const ScreenPtr& rootViewController() const { return root_; }
    void setRootViewController(ScreenPtr root) { root_ = std::move(root); }
    const LabelMap& labelsByViewController() const { return labels_; }
    void setLabelsByViewController(LabelMap labels) { labels_ = std::move(labels); }
    // The constraint of one screen, none when it has no entry.
    ConstraintPtr leftConstraintFor(const ui::ViewController& screen) const;
    ConstraintPtr widthConstraintFor(const ui::ViewController& screen) const;

    // --- the platform interface
    ui::ViewController* topViewController() const override;
    const Stack& viewControllers() const override { return current_; }
    void setViewControllers(const Stack& controllers, bool animated) override;
    bool push(const std::shared_ptr<ui::ViewController>& controller, bool animated) override;
    std::shared_ptr<ui::ViewController> pop(bool animated) override;
    // The popped screens in the order they were popped, former top first.
    Stack popTo(const ui::ViewController* controller, bool animated) override;
    Stack popToRoot(bool animated) override;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    unsigned supportedInterfaceOrientations() const override;
    bool shouldAutorotate() const override;

    // --- breadcrumb labels
    void setBreadCrumbLabel(const std::string& label, const ScreenPtr& screen);
    void removeBreadCrumbLabel(const ui::ViewController& screen);
    // The top screen's label (whatever the index) while index < stack size.
    std::optional<std::string> breadCrumbLabelForIndex(long index) const;
    std::optional<std::string> breadCrumbLabelForViewController(const ui::ViewController& screen) const;
    ScreenPtr viewControllerForBreadCrumbLabel(const std::string& label) const;

    // --- history
    void addToHistory(const ScreenPtr& screen);
    void removeFromHistory(const ui::ViewController& screen) { removeFromHistory(screen, true); }
    // With clearLabel false the screen's own label stays while it is on the
    // stack; a screen this leaves on neither the stack nor the history loses
    // its label and constraints all the same.
    void removeFromHistory(const ui::ViewController& screen, bool clearLabel);

    // --- entries and helpers
    // Per screen, bottom first: its entry identifier, else "Unsupported".
    std::vector<std::string> identifiers();
    bool entryEquals(ui::ViewController* a, ui::ViewController* b);
    static bool viewControllerEquals(const ui::ViewController* a, const ui::ViewController* b);
    void updateViewControllerConstraints();
    ScreenPtr previousViewController(const ui::ViewController& screen) const;
    void addAsChildViewController(const ScreenPtr& screen);
    void slideIn(const ScreenPtr& screen, bool animated, Completion completion);
    void slideOut(const ScreenPtr& screen, bool animated, Completion completion);

  protected:
    // The stack sends every appearance call itself.
    void appearanceTransitionBegan(bool, bool) override {}
    void appearanceTransitionEnded(bool) override {}

  private:
    // Takes out of the history the entries the screen stands for; answers them.
    Stack mergeIntoHistory(const ui::ViewController& screen);
    // Of these screens, those neither on the stack nor in the history lose
    // their label and constraints.
    void forgetDeparted(const Stack& screens);
    void dropConstraints(const ui::ViewController& screen);
    std::optional<std::size_t> indexOfViewControler(const ui::ViewController& screen) const;
    void informWillShow(ui::ViewController& screen, bool animated);
    void informDidShow(ui::ViewController& screen, bool animated);
    void layOutNow();
    double stackWidth();

    Stack current_;
    Stack history_;
    ConstraintMap left_;
    ConstraintMap width_;
    ScreenPtr root_;
    LabelMap labels_;
    bool refreshing_ = false;
};

}  // namespace tq

/*
 * Keeps a stack of child controllers and shows the last one's view between a navigation bar and a
 * toolbar. Pushes, pops and whole-stack replacements first complete any running transition, change
 * the stack, and then go through transition. That sends the delegate and appearance calls, places
 * the incoming view and runs the cleanup, at once or when the animation ends. The stack therefore
 * already has its new content while the old view may still be attached and its controller still a
 * child. The bars are refilled from the top controller's navigation item each time a view is
 * placed.
 */
#include "ui/controllers/NavigationController.h"

#include <algorithm>

#include "ui/Animator.h"
#include "ui/Screen.h"
#include "ui/View.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/NavigationBar.h"
#include "ui/controllers/Toolbar.h"

namespace ui {

NavigationController::NavigationController()
    : bar_(std::make_shared<NavigationBar>()), toolbar_(std::make_shared<Toolbar>()) {
    // Forwarding is done by hand in appearanceTransitionBegan and appearanceTransitionEnded, which
    // address only the top controller.
    setAutomaticallyForwardsAppearance(false);
    toolbar_->setHidden(true);
}

NavigationController::NavigationController(const std::shared_ptr<ViewController>& root)
    : NavigationController() {
    // A refused root leaves the stack empty. No transition is needed here: the view does not exist
    // yet, and loadView places the root later.
    if (accepts(root)) {
        addChild(root);
        stack_.push_back(root);
        root->didMoveToParent(this);
    }
}

NavigationController::~NavigationController() = default;

namespace {
// One value shared by the whole process, created on first use; the static setter and getter both
// reach it through this reference.
std::optional<StatusBarStyle>& styleForAllNavigationControllers() {
    static std::optional<StatusBarStyle> style;
    return style;
}
}  // namespace

void NavigationController::setPreferredStatusBarStyleForAll(std::optional<StatusBarStyle> style) {
    styleForAllNavigationControllers() = style;
}

std::optional<StatusBarStyle> NavigationController::preferredStatusBarStyleForAll() {
    return styleForAllNavigationControllers();
}

StatusBarStyle NavigationController::preferredStatusBarStyle() const {
    if (auto style = styleForAllNavigationControllers()) return *style;
    return ViewController::preferredStatusBarStyle();
}

bool NavigationController::accepts(const std::shared_ptr<ViewController>& controller) const {
    // A presented controller is refused as well as one that has a parent. The cast also catches
    // subclasses of NavigationController.
    return controller && !dynamic_cast<NavigationController*>(controller.get()) && !controller->parent() &&
           !controller->presentingViewController();
}

// --- views

void NavigationController::loadView() {
    auto root = std::make_shared<View>(Screen::main().bounds());
    root->setBackgroundColor(gfx::Color::white(1));
    root->addSubview(bar_);
    root->addSubview(toolbar_);
    // The view must be set before the next two calls, because layoutBars and place do nothing
    // while it is not loaded. Controllers stacked before this moment get their place here.
    setView(root);
    layoutBars();
    if (auto* top = topViewController()) place(*top);
}

fnd::Rect NavigationController::contentFrame() const {
    const fnd::Rect b = const_cast<NavigationController*>(this)->view()->bounds();
    double top = 0;
    // With the bar showing, content starts at 20 + 44 = 64, so a view 480 high leaves 416 without
    // the toolbar. With the bar hidden, content starts at 0 and also runs under the status bar.
    if (!bar_->isHidden()) top = bar_->frame().origin.y + bar_->frame().size.height;
    double bottom = b.size.height;
    if (!toolbar_->isHidden()) bottom -= Toolbar::kHeight;
    return fnd::Rect(0, top, b.size.width, std::max(0.0, bottom - top));
}

void NavigationController::layoutBars() {
    if (!isViewLoaded()) return;
    const fnd::Rect b = view()->bounds();
    // The bars get their frames first, because contentFrame reads the navigation bar's frame for
    // the controllers below.
    bar_->setFrame(fnd::Rect(0, NavigationBar::kStatusBarHeight, b.size.width, NavigationBar::kHeight));
    toolbar_->setFrame(fnd::Rect(0, b.size.height - Toolbar::kHeight, b.size.width, Toolbar::kHeight));
    // Only views attached to this one are resized; the others get their frame from place when they
    // come to the top.
    for (auto& controller : stack_)
        if (controller->isViewLoaded() && controller->view()->superview() == view().get())
            controller->view()->setFrame(contentFrame());
}

void NavigationController::place(ViewController& controller) {
    if (!isViewLoaded()) return;
    const auto& v = controller.view();
    v->setFrame(contentFrame());
    // Going in just below the bar puts the view above older content, including an outgoing view
    // that stays until the transition ends. A view already attached keeps its position.
    if (v->superview() != view().get()) view()->insertSubviewBelow(v, bar_.get());
    updateBars();
}

void NavigationController::updateBars() {
    auto* top = topViewController();
    if (!top) return;
    auto& item = top->navigationItem();
    // The item's title wins over the controller's own. The bar takes a copy of the state here, so
    // a later change to the item shows only at the next updateBars.
    bar_->showTitle(item.title().empty() ? top->title() : item.title(), item.titleView());
    auto left = item.leftItems();
    // The controller's own left items replace the back button, and a root has none as nothing lies
    // below it.
    if (left.empty() && stack_.size() > 1 && !item.hidesBackButton()) {
        // The back button names the controller below: its back item's title,
        // else its title, else "Back". Pressing it pops.
        auto& below = stack_[stack_.size() - 2]->navigationItem();
        std::string title = below.backItem() ? below.backItem()->title() : below.title();
        // An empty title on the back item also ends as "Back"; the title below is not tried then.
        if (title.empty()) title = "Back";
        // The bar holds the button and this controller holds the bar, so a strong pointer in the
        // action would be a cycle that keeps all of them alive.
        std::weak_ptr<ViewController> weak = weak_from_this();
        left.push_back(
            std::make_shared<BarButtonItem>(title, BarButtonItemStyle::Plain, [weak](BarButtonItem&) {
                if (auto self = weak.lock()) static_cast<NavigationController&>(*self).pop(true);
            }));
    }
    bar_->showItems(std::move(left), item.rightItems());
    toolbar_->setItems(top->toolbarItems());
}

bool NavigationController::isNavigationBarHidden() const {
    return bar_->isHidden();
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
    if (bar_->isHidden() == hidden) return;
    // The flag changes at once, even when animated, because contentFrame reads it to find the new
    // frames. Only the frame changes are animated.
    bar_->setHidden(hidden);
    if (!isViewLoaded()) return;
    if (animated) {
        Animator::animate(kTransitionDuration, [this] { layoutBars(); });
    } else {
        layoutBars();
    }
}

bool NavigationController::isToolbarHidden() const {
    return toolbar_->isHidden();
}

void NavigationController::setToolbarHidden(bool hidden, bool animated) {
    if (toolbar_->isHidden() == hidden) return;
    toolbar_->setHidden(hidden);
    if (!isViewLoaded()) return;
    if (animated) {
        Animator::animate(kTransitionDuration, [this] { layoutBars(); });
    } else {
        layoutBars();
    }
}

// --- appearance: only the top controller hears it

void NavigationController::appearanceTransitionBegan(bool appearing, bool animated) {
    auto* top = topViewController();
    if (!top) return;
    // The top view is attached and sized before its controller hears that it will appear.
    if (appearing) place(*top);
    top->beginAppearanceTransition(appearing, animated);
}

void NavigationController::appearanceTransitionEnded(bool) {
    if (auto* top = topViewController()) top->endAppearanceTransition();
}

// --- transitions

void NavigationController::finishRunningTransition() {
    if (!running_) return;
    // The completion is taken out of running_ before it runs. If a delegate in it starts another
    // push or pop, that call finds nothing pending and does not run the same completion twice.
    auto running = std::move(running_);
    running_ = nullptr;
    running();
}

void NavigationController::transition(const std::shared_ptr<ViewController>& from,
                                      const std::shared_ptr<ViewController>& to, bool animated,
                                      std::function<void()> after) {
    // Read once and kept for the completion, so that each begin call below gets its matching end
    // call even if this controller stops showing meanwhile.
    const bool showing = isShowing();
    auto delegate = delegate_.lock();
    if (showing && delegate && (delegate->implements() & NavigationControllerDelegate::WillShow))
        delegate->willShow(*this, *to, animated);
    // Replacing the stack under an unchanged top gives from equal to to: no appearance calls are
    // sent, but the delegate still hears both of its own.
    if (showing && from != to) {
        if (from) from->beginAppearanceTransition(false, animated);
        to->beginAppearanceTransition(true, animated);
    }
    place(*to);

    // Without a shared_ptr holding it nothing can wait for the clock: the
    // transition completes within the call.
    auto self = std::static_pointer_cast<NavigationController>(weak_from_this().lock());
    if (!self) animated = false;
    std::weak_ptr<NavigationController> weak = self;
    // The raw pointer is set only when no shared_ptr exists. The completion then runs before this
    // call returns, so it does not outlast the object; otherwise the weak pointer decides.
    NavigationController* raw = self ? nullptr : this;
    auto done = [weak, raw, from, to, showing, animated, after = std::move(after)] {
        auto locked = weak.lock();
        NavigationController* nav = locked ? locked.get() : raw;
        if (!nav) return;
        // The outgoing view stays attached until now so that it remains present during the
        // animation. It is left alone if it has since moved to another superview.
        if (from && from != to && from->isViewLoaded() && from->view()->superview() == nav->view().get())
            from->view()->removeFromSuperview();
        if (showing && from != to) {
            if (from) from->endAppearanceTransition();
            to->endAppearanceTransition();
        }
        if (after) after();
        auto d = nav->delegate_.lock();
        if (showing && d && (d->implements() & NavigationControllerDelegate::DidShow))
            d->didShow(*nav, *to, animated);
    };
    if (showing && animated && Animator::areAnimationsEnabled()) {
        // The number ties the clock's callback to its own transition. If a push completes
        // transition 1 early and starts transition 2, the late callback of 1 carries an old number
        // and cannot end 2.
        const std::uint64_t id = ++transitionId_;
        running_ = std::move(done);
        Animator::transition(
            *view(), kTransitionDuration, 0, [] {},
            [weak, id](bool) {
                auto nav = weak.lock();
                if (nav && nav->transitionId_ == id) nav->finishRunningTransition();
            });
    } else {
        done();
    }
}

bool NavigationController::push(const std::shared_ptr<ViewController>& controller, bool animated) {
    if (!accepts(controller)) return false;
    // Comes before the stack is read, because the completion calls out to controllers and the
    // delegate. A refused push returns earlier and leaves the running transition alone.
    finishRunningTransition();
    std::shared_ptr<ViewController> from = stack_.empty() ? nullptr : stack_.back();
    addChild(controller);
    stack_.push_back(controller);
    transition(from, controller, animated, [controller, this] { controller->didMoveToParent(this); });
    return true;
}

std::shared_ptr<ViewController> NavigationController::pop(bool animated) {
    if (stack_.size() < 2) return nullptr;
    auto popped = popTo(stack_[stack_.size() - 2].get(), animated);
    // The list is bottom first, so the last entry is the former top.
    return popped.empty() ? nullptr : popped.back();
}

NavigationController::Stack NavigationController::popTo(const ViewController* controller, bool animated) {
    finishRunningTransition();
    auto it =
        std::find_if(stack_.begin(), stack_.end(), [&](const auto& c) { return c.get() == controller; });
    // An unknown controller and the current top both give an empty list, with no delegate or
    // appearance calls for this pop.
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    // With A, B, C, D stacked, popping to B returns C and D, leaves A and B, and runs the
    // transition from D to B.
    Stack popped(it + 1, stack_.end());
    stack_.erase(it + 1, stack_.end());
    for (auto& gone : popped) gone->willMoveToParent(nullptr);
    // Controllers below the top were not showing: they only leave the stack.
    transition(popped.back(), stack_.back(), animated, [popped] {
        // The list is captured by value, which keeps the popped controllers alive until they have
        // left their parent, even if the caller drops the result.
        for (auto& gone : popped) {
            if (gone->isViewLoaded()) gone->view()->removeFromSuperview();
            gone->removeFromParent();
        }
    });
    return popped;
}

NavigationController::Stack NavigationController::popToRoot(bool animated) {
    if (stack_.empty()) return {};
    return popTo(stack_.front().get(), animated);
}

ViewController* NavigationController::topViewController() const {
    return stack_.empty() ? nullptr : stack_.back().get();
}

ViewController* NavigationController::visibleViewController() const {
    auto* top = topViewController();
    if (!top) return nullptr;
    if (auto* presented = top->presentedViewController()) return presented;
    return top;
}

void NavigationController::setViewControllers(const Stack& controllers, bool animated) {
    Stack next;
    for (const auto& c : controllers) {
        if (!c || dynamic_cast<NavigationController*>(c.get())) continue;
        // The first of several equal entries keeps its place. A controller already in this stack
        // passes although it has a parent, since accepts would refuse it.
        if (std::find(next.begin(), next.end(), c) != next.end()) continue;
        const bool ours = c->parent() == this;
        if (!ours && !accepts(c)) continue;
        next.push_back(c);
    }
    // A list with nothing usable changes nothing, so this call cannot empty the stack.
    if (next.empty()) return;
    finishRunningTransition();
    std::shared_ptr<ViewController> from = stack_.empty() ? nullptr : stack_.back();
    Stack leaving;
    for (auto& old : stack_)
        if (std::find(next.begin(), next.end(), old) == next.end()) leaving.push_back(old);
    Stack arriving;
    // Parents are read again here because finishing the running transition may have removed a
    // controller that still counted as a child in the filter above.
    for (auto& c : next)
        if (c->parent() != this) arriving.push_back(c);
    for (auto& gone : leaving) gone->willMoveToParent(nullptr);
    for (auto& c : arriving) addChild(c);
    stack_ = next;
    // Going from A, B to A, C makes B leave and C arrive, with a transition from B to C. A first
    // stack has nothing to move from, so it is never animated.
    transition(from, stack_.back(), animated && from != nullptr, [this, leaving, arriving] {
        for (auto& gone : leaving) {
            if (gone->isViewLoaded() && gone->view()->superview() == view().get())
                gone->view()->removeFromSuperview();
            gone->removeFromParent();
        }
        for (auto& c : arriving) c->didMoveToParent(this);
    });
}

}  // namespace ui

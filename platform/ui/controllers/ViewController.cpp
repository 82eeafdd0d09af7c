/*
 * Runs a controller's life: lazy view loading, appearance callbacks, a tree of children, and modal
 * presentation. beginAppearanceTransition() and endAppearanceTransition() move a state and pass
 * the change down to children. present() and dismiss() work on the root of the containment tree,
 * link presenter and presented, place views in the window and send the end calls at once or when
 * the slide finishes. Children and presented controllers are owned; the links back to a parent or
 * presenter are raw pointers that must be cleared.
 */
#include "ui/controllers/ViewController.h"

#include <algorithm>

#include "foundation/Bundle.h"
#include "foundation/DispatchQueue.h"
#include "ui/Animator.h"
#include "ui/Device.h"
#include "ui/View.h"
#include "ui/Window.h"
#include "ui/controllers/InterfaceRegistry.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/PopoverController.h"
#include "ui/controllers/PresentationLog.h"

namespace ui {

namespace {

// How long a presentation slides in or out.
constexpr double kPresentationDuration = 0.3;
// The form sheet's size on a tablet when the controller prefers none.
constexpr fnd::Size kFormSheetSize{540, 620};

// Full screen hides the presenter on any device; the two sheets do so on a phone only. The answer
// decides both the frame and whether the presenter gets disappearance calls.
bool coversPresenter(ModalPresentationStyle style) {
    if (style == ModalPresentationStyle::FullScreen) return true;
    if (style == ModalPresentationStyle::PageSheet || style == ModalPresentationStyle::FormSheet)
        return Device::current().idiom() == Idiom::Phone;
    return false;
}

// A form sheet without a preferred size in a 768 by 1024 window is 540 by 620 at (114, 202). A
// size larger than the bounds is cut to them.
fnd::Rect presentedFrame(const ViewController& controller, const fnd::Rect& bounds) {
    const auto style = const_cast<ViewController&>(controller).modalPresentationStyle();
    if (coversPresenter(style) || style == ModalPresentationStyle::OverFullScreen) return bounds;
    fnd::Size size = controller.preferredContentSize();
    if (size.width <= 0 || size.height <= 0) size = kFormSheetSize;
    if (style == ModalPresentationStyle::PageSheet)
        size = {std::min(768.0, bounds.size.width), bounds.size.height};
    size.width = std::min(size.width, bounds.size.width);
    size.height = std::min(size.height, bounds.size.height);
    return fnd::Rect((bounds.size.width - size.width) / 2, (bounds.size.height - size.height) / 2, size.width,
                     size.height);
}

void runSoon(ViewController::Completion completion) {
    // Queued rather than called, so on the main thread present() or dismiss() returns before the
    // completion runs.
    if (completion) fnd::DispatchQueue::main()->async(std::move(completion));
}

}  // namespace

ViewController::ViewController() = default;

ViewController::ViewController(std::string interfaceName, std::shared_ptr<fnd::Bundle> bundle)
    : interfaceName_(std::move(interfaceName)), bundle_(std::move(bundle)) {}

// The view, the children and the presented controller may outlive this object through other
// owners, so their raw pointers back to it are cleared.
ViewController::~ViewController() {
    if (view_) view_->setNextResponderOverride(nullptr);
    for (auto& child : children_) child->parent_ = nullptr;
    if (presented_) presented_->presenting_ = nullptr;
}

// --- loading

const std::shared_ptr<View>& ViewController::view() {
    if (!view_) {
        loadView();
        // A loadView() that sets no view, for instance when no interface is found, still ends with
        // a plain one. view_ is set before viewDidLoad(), so that callback can call view() without
        // loading again.
        if (!view_) setView(std::make_shared<View>(Screen::main().bounds()));
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
    if (view_) view_->setNextResponderOverride(nullptr);
    view_ = std::move(view);
    if (view_) view_->setNextResponderOverride(this);
}

void ViewController::setInterface(std::string name, std::shared_ptr<fnd::Bundle> bundle) {
    // The name matters only for loading, so a change after that is ignored.
    if (view_) return;
    interfaceName_ = std::move(name);
    bundle_ = std::move(bundle);
}

void ViewController::loadView() {
    if (interfaceName_.empty()) return;
    const InterfaceRegistry::Interface* interface =
        bundle_ ? InterfaceRegistry::shared().find(bundle_, interfaceName_)
                : InterfaceRegistry::shared().find(interfaceName_);
    if (interface) setView(interface->instantiate(this));
}

void ViewController::layoutViewIfNeeded() {
    viewWillLayoutSubviews();
    if (view_) view_->layoutIfNeeded();
    viewDidLayoutSubviews();
}

// --- appearance

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    if (appearing) {
        if (isShowing()) return;
        // Loads the view first, so viewDidLoad() comes before viewWillAppear().
        view();
        appearance_ = AppearanceState::Appearing;
        appearanceAnimated_ = animated;
        viewWillAppear(animated);
    } else {
        if (!isShowing()) return;
        appearance_ = AppearanceState::Disappearing;
        appearanceAnimated_ = animated;
        viewWillDisappear(animated);
    }
    appearanceTransitionBegan(appearing, animated);
}

// Finishes whichever transition was begun and does nothing when none is under way, so a spare end
// call has no effect.
void ViewController::endAppearanceTransition() {
    if (appearance_ == AppearanceState::Appearing) {
        appearance_ = AppearanceState::Appeared;
        viewDidAppear(appearanceAnimated_);
        appearanceTransitionEnded(true);
    } else if (appearance_ == AppearanceState::Disappearing) {
        appearance_ = AppearanceState::Disappeared;
        viewDidDisappear(appearanceAnimated_);
        appearanceTransitionEnded(false);
    }
}

void ViewController::appearanceTransitionBegan(bool appearing, bool animated) {
    // Off for containers that choose which child hears the calls, as TabBarController does.
    if (!forwardsAppearance_) return;
    for (auto child : children_) child->beginAppearanceTransition(appearing, animated);
}

void ViewController::appearanceTransitionEnded(bool) {
    if (!forwardsAppearance_) return;
    for (auto child : children_) child->endAppearanceTransition();
}

// --- containment

void ViewController::addChild(const std::shared_ptr<ViewController>& child) {
    // Sends the will call and leaves didMoveToParent() to the caller; removeFromParent() is the
    // mirror image, sending the did call and leaving willMoveToParent(nullptr) to the caller.
    if (!child || child.get() == this || child->parent_) return;
    // Refuses an ancestor, which would close a loop: if A holds B, B cannot add A even though A
    // itself has no parent.
    for (const ViewController* p = this; p; p = p->parent_)
        if (p == child.get()) return;
    child->willMoveToParent(this);
    child->parent_ = this;
    children_.push_back(child);
}

void ViewController::removeFromParent() {
    ViewController* parent = parent_;
    if (!parent) return;
    // The parent's list may hold the last reference; this one keeps the object alive through the
    // callback.
    auto self = shared_from_this();
    auto& siblings = parent->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
    parent_ = nullptr;
    didMoveToParent(nullptr);
}

// --- items

void ViewController::setTitle(std::string title) {
    title_ = title;
    navigationItem_.setTitle(std::move(title));
}

NavigationController* ViewController::navigationController() const {
    for (ViewController* p = parent_; p; p = p->parent_)
        if (auto* nav = dynamic_cast<NavigationController*>(p)) return nav;
    return nullptr;
}

void ViewController::setEditing(bool editing, bool animated) {
    (void)animated;
    editing_ = editing;
}

// --- presentation

ViewController* ViewController::host() {
    // Presentations belong to the outermost container: one asked for by a tab's controller is held
    // by the root above the tab bar controller, or by that controller if it is the root.
    ViewController* h = this;
    while (h->parent_) h = h->parent_;
    return h;
}

const ViewController* ViewController::host() const {
    return const_cast<ViewController*>(this)->host();
}

ViewController* ViewController::presentingViewController() const {
    // presenting_ sits on the root that was presented, so a nested child has to climb to find it.
    for (const ViewController* p = this; p; p = p->parent_)
        if (p->presenting_) return p->presenting_;
    return nullptr;
}

ViewController* ViewController::presentedViewController() const {
    return host()->presented_.get();
}

bool ViewController::present(const std::shared_ptr<ViewController>& controller, bool animated,
                             Completion completion) {
    // A request is turned down when the controller is already in use, this root already presents
    // something or a slide is running; nothing but the log changes then.
    ViewController* h = host();
    PresentationRecord record;
    record.presenter = h->weak_from_this();
    record.presented = controller;
    record.animated = animated;
    if (controller) {
        record.style = controller->modalStyle_;
        record.sourceView = controller->popover_.sourceView;
        record.sourceRect = controller->popover_.sourceRect;
    }
    // Controllers not held by a shared_ptr cannot take part.
    const bool refused = h->weak_from_this().expired() || !controller || controller.get() == h ||
                         controller->parent_ || controller->presenting_ || h->presented_ ||
                         h->transitioning_ || h->presenting_ == controller.get();
    record.refused = refused;
    PresentationLog::record(record);
    if (refused) return false;

    auto presenter = h->shared_from_this();
    h->presented_ = controller;
    // Both links are set before view() loads the view, so viewDidLoad() can already find its
    // presenter.
    controller->presenting_ = h;

    const auto& view = controller->view();
    // Reads view_ directly, so looking for the window does not load the presenter's view. Without
    // a window the controllers are still linked and get their calls, but nothing is placed.
    Window* window = h->view_ ? h->view_->window() : nullptr;
    if (window) {
        fnd::Rect frame = presentedFrame(*controller, window->bounds());
        const bool popover = controller->modalStyle_ == ModalPresentationStyle::Popover;
        // With its source view gone, a popover keeps the centred frame from presentedFrame().
        if (auto source = controller->popover_.sourceView.lock(); popover && source) {
            const fnd::Rect anchor = source->convertRectTo(controller->popover_.sourceRect, window);
            frame = PopoverController::bubbleFrame(
                anchor, frame.size, controller->popover_.permittedArrowDirections, window->bounds());
        }
        if (frame != window->bounds() && !popover) {
            // A sheet smaller than the window dims what lies behind it.
            controller->dimming_ = std::make_shared<View>(window->bounds());
            controller->dimming_->setBackgroundColor(gfx::Color::white(0, 0.4));
            window->addSubview(controller->dimming_);
        }
        view->setFrame(frame);
        window->addSubview(view);
    }
    const bool hides = coversPresenter(controller->modalStyle_) && h->isShowing();
    // Remembered so that takeDown() brings the presenter back only if it was hidden here.
    controller->hidPresenter_ = hides;
    if (hides) h->beginAppearanceTransition(false, animated);
    controller->beginAppearanceTransition(true, animated);
    if (animated && Animator::areAnimationsEnabled()) {
        // Turns away further present() and dismiss() calls on this root until the slide ends.
        h->transitioning_ = true;
        Animator::transition(
            *view, kPresentationDuration, 0, [] {},
            [presenter, controller, hides, completion = std::move(completion)](bool) {
                // Cleared first, so the callbacks and the completion can present or dismiss again.
                presenter->transitioning_ = false;
                if (hides) presenter->endAppearanceTransition();
                controller->endAppearanceTransition();
                if (completion) completion();
            });
    } else {
        if (hides) h->endAppearanceTransition();
        controller->endAppearanceTransition();
        runSoon(std::move(completion));
    }
    return true;
}

void ViewController::dismiss(bool animated, Completion completion) {
    ViewController* h = host();
    std::shared_ptr<ViewController> presenter;
    std::shared_ptr<ViewController> target;
    // What this root presents goes first; only without that does the root itself go. With A
    // presenting B presenting C, dismiss() on B removes C and leaves B.
    if (h->presented_) {
        presenter = h->shared_from_this();
        target = h->presented_;
    } else if (h->presenting_) {
        presenter = h->presenting_->shared_from_this();
        target = h->shared_from_this();
    } else {
        // Nothing is presented: the caller still hears back once.
        runSoon(std::move(completion));
        return;
    }
    if (presenter->transitioning_) return;
    takeDown(presenter, target, animated, std::move(completion));
}

// With A presenting B presenting C, dismissing from A first removes C without animation, then
// slides B away.
void ViewController::takeDown(const std::shared_ptr<ViewController>& presenter,
                              const std::shared_ptr<ViewController>& presented, bool animated,
                              Completion completion) {
    // A stack of presentations goes down from the top, at once.
    if (presented->presented_) takeDown(presented, presented->presented_, false, {});

    const bool reveals = presented->hidPresenter_;
    presented->beginAppearanceTransition(false, animated);
    if (reveals) presenter->beginAppearanceTransition(true, animated);
    // Captures copies of the pointers: clearing presented_ may drop the last other owner, and in
    // the recursive call `presented` refers to that very field.
    auto finish = [presenter, presented, reveals] {
        if (presented->view_) presented->view_->removeFromSuperview();
        if (presented->dimming_) presented->dimming_->removeFromSuperview();
        presented->dimming_.reset();
        presenter->presented_ = nullptr;
        presenter->transitioning_ = false;
        presented->presenting_ = nullptr;
        presented->hidPresenter_ = false;
        // The links are cleared before the end calls, so the callbacks see the presentation as
        // over.
        presented->endAppearanceTransition();
        if (reveals) presenter->endAppearanceTransition();
    };
    if (animated && Animator::areAnimationsEnabled() && presented->view_) {
        presenter->transitioning_ = true;
        Animator::transition(
            *presented->view_, kPresentationDuration, 0, [] {},
            [finish, completion = std::move(completion)](bool) {
                finish();
                if (completion) completion();
            });
    } else {
        finish();
        runSoon(std::move(completion));
    }
}

// --- orientation and status bar

bool ViewController::shouldAutorotateTo(InterfaceOrientation orientation) const {
    // One bit per orientation value: value 3 is tested as 1 << 3 = 8.
    const unsigned bit = 1u << static_cast<unsigned>(orientation);
    return (supportedInterfaceOrientations() & bit) != 0;
}

void ViewController::setNeedsStatusBarAppearanceUpdate() {
    ++statusBarUpdates_;
    const ViewController* source = childForStatusBarHidden() ? childForStatusBarHidden() : this;
    Application::shared().setStatusBarHidden(source->prefersStatusBarHidden());
    Application::shared().setStatusBarStyle(preferredStatusBarStyle());
}

Responder* ViewController::next() const {
    // Events go on to whatever surrounds the view, else to the parent, else to the presenter.
    if (view_ && view_->superview()) return view_->superview();
    if (parent_) return parent_;
    return presenting_;
}

void ViewController::simulateMemoryWarning() {
    didReceiveMemoryWarning();
    for (auto child : children_) child->simulateMemoryWarning();
    if (presented_) presented_->simulateMemoryWarning();
}

ViewController* viewControllerFor(const View* view) {
    // A controller's own view has the controller as its next responder, so climbing the superviews
    // stops at the nearest controller around the view; a null view gives null.
    for (const View* v = view; v; v = v->superview())
        if (auto* controller = dynamic_cast<ViewController*>(v->next())) return controller;
    return nullptr;
}

}  // namespace ui

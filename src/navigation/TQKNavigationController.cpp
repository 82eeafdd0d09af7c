/*
 * Presents screens as child view controllers whose views slide over one another, and remembers
 * which ones were shown. A push puts the screen on current_, records it in history_, makes it a
 * child and hands it to slideIn; a pop takes it off current_ at once but leaves the child removal
 * and constraint clean-up to the completion of slideOut. The stack, history, label and constraint
 * maps share the same screens, so changes to one are followed by a check of whether a screen is
 * still needed by the others. The refreshing_ flag ties the slides to the layout callback: while
 * it is set, a layout pass leaves the constraints as they are.
 */
#include "navigation/TQKNavigationController.h"

#include <algorithm>

#include "shell/TQKNavigationEntry.h"
#include "store/TQMDataManager.h"
#include "ui/Animator.h"
#include "ui/LayoutConstraint.h"
#include "ui/View.h"
#include "ui/controllers/NavigationBar.h"
#include "uikit/ViewControllerTQKExtensions.h"

namespace tq {

namespace {

// Gives null both for a null screen and for one that is not a navigation entry, so callers test
// the result instead of the screen's type.
TQKNavigationEntry* navigationEntryOf(ui::ViewController* screen) {
    return dynamic_cast<TQKNavigationEntry*>(screen);
}

// An entry that gives no answer counts as not unique and can therefore be merged in the history.
bool historyEntryIsUnique(TQKNavigationEntry& entry) {
    return entry.historyEntryUnique().value_or(false);
}

}  // namespace

TQKNavigationController::TQKNavigationController() {
    setInterface("", TQMDataManager::TPKBundle());
    setAutomaticallyForwardsAppearance(false);
}

// The root is only stored because push uses shared_from_this, which has no owner to refer to while
// the constructor runs.
TQKNavigationController::TQKNavigationController(ScreenPtr root) : TQKNavigationController() {
    root_ = std::move(root);
}

TQKNavigationController::ConstraintPtr TQKNavigationController::leftConstraintFor(
    const ui::ViewController& screen) const {
    auto it = left_.find(&screen);
    return it == left_.end() ? nullptr : it->second.second;
}

TQKNavigationController::ConstraintPtr TQKNavigationController::widthConstraintFor(
    const ui::ViewController& screen) const {
    auto it = width_.find(&screen);
    return it == width_.end() ? nullptr : it->second.second;
}

// --- the platform interface

ui::ViewController* TQKNavigationController::topViewController() const {
    return current_.empty() ? nullptr : current_.back().get();
}

// Only the list changes, and the animation flag is ignored. Screens that are not children yet are
// adopted by the next updateViewControllerConstraints.
void TQKNavigationController::setViewControllers(const Stack& controllers, bool) {
    current_ = controllers;
}

void TQKNavigationController::loadView() {
    ui::NavigationController::loadView();
}

void TQKNavigationController::viewDidLoad() {
    ui::NavigationController::viewDidLoad();
    setNavigationBarHidden(true, false);
    view()->setTranslatesAutoresizingMaskIntoConstraints(false);
    // The view exists by now, which the slide needs for its constraints. Going through push gives
    // the root its history entry and delegate calls like any later screen.
    if (root_) push(root_, false);
}

void TQKNavigationController::viewDidLayoutSubviews() {
    ui::NavigationController::viewDidLayoutSubviews();
    // Keeps screen widths in step with the bounds: if the stack view goes from 1024 to 768 wide,
    // each stored width constraint becomes 768.
    updateViewControllerConstraints();
}

unsigned TQKNavigationController::supportedInterfaceOrientations() const {
    if (auto* top = topViewController()) return top->supportedInterfaceOrientations();
    return ui::OrientationMaskLandscape;
}

bool TQKNavigationController::shouldAutorotate() const {
    if (auto* top = topViewController()) return top->shouldAutorotate();
    return false;
}

void TQKNavigationController::informWillShow(ui::ViewController& screen, bool animated) {
    auto delegate = this->delegate();
    // implements() is a bit mask, so a delegate is called only for the hooks whose bit it sets.
    if (delegate && (delegate->implements() & ui::NavigationControllerDelegate::WillShow))
        delegate->willShow(*this, screen, animated);
}

void TQKNavigationController::informDidShow(ui::ViewController& screen, bool animated) {
    auto delegate = this->delegate();
    if (delegate && (delegate->implements() & ui::NavigationControllerDelegate::DidShow))
        delegate->didShow(*this, screen, animated);
}

// Refuses a null screen and the very object already on top. Otherwise an entry equal to the top
// replaces it, and anything else goes above it. With "a" on top, another "a" entry leaves the
// depth unchanged, while "b" adds one.
bool TQKNavigationController::push(const std::shared_ptr<ui::ViewController>& screen, bool animated) {
    if (!screen) return false;
    if (!current_.empty() && viewControllerEquals(current_.back().get(), screen.get())) return false;
    ScreenPtr previous = current_.empty() ? nullptr : current_.back();
    if (previous && entryEquals(screen.get(), previous.get())) {
        // An equal entry takes the top's place: no slide and no will-disappear.
        ViewControllerTQKExtensions::safeRemoveChildViewController(previous);
        current_.pop_back();
        // Looked up after the pop_back, so only the remaining stack counts: a screen that also
        // sits deeper down keeps its constraints.
        if (!indexOfViewControler(*previous)) dropConstraints(*previous);
        // Also reaches the delegate calls, the slide and the appearance calls below, so all of
        // them report an unanimated change.
        animated = false;
    } else if (previous) {
        previous->viewWillDisappear(animated);
    }
    // Must come before addToHistory, whose clean-up consults the stack to decide which screens
    // lose their label and constraints.
    current_.push_back(screen);
    addToHistory(screen);
    informWillShow(*screen, animated);
    // The view has to be inside the stack view before slideIn adds constraints that relate the
    // two.
    addAsChildViewController(screen);
    // Weak references keep a running slide from prolonging the life of the controller or the
    // screen; if either is gone, did-show is not sent.
    std::weak_ptr<TQKNavigationController> weakSelf =
        std::static_pointer_cast<TQKNavigationController>(shared_from_this());
    std::weak_ptr<ui::ViewController> weakScreen = screen;
    slideIn(screen, animated, [weakSelf, weakScreen, animated](bool) {
        auto self = weakSelf.lock();
        auto shown = weakScreen.lock();
        if (self && shown) self->informDidShow(*shown, animated);
    });
    if (previous) previous->viewDidDisappear(animated);
    return true;
}

std::shared_ptr<ui::ViewController> TQKNavigationController::pop(bool animated) {
    // The last screen stays, so a pop at the root returns null and sends no calls.
    if (current_.size() <= 1) return nullptr;
    ScreenPtr top = current_.back();
    ScreenPtr next = current_[current_.size() - 2];
    informWillShow(*next, animated);
    top->viewWillDisappear(animated);
    // Runs while the leaving screen is still on current_, so it too is at its resting place, at
    // the current width and in front when the slide starts.
    updateViewControllerConstraints();
    current_.pop_back();
    next->viewWillAppear(animated);
    std::weak_ptr<TQKNavigationController> weakSelf =
        std::static_pointer_cast<TQKNavigationController>(shared_from_this());
    // The leaving screen is held strongly, since its removal and last appearance call happen here,
    // possibly after every other owner has let go.
    slideOut(top, animated, [weakSelf, top, animated](bool) {
        auto self = weakSelf.lock();
        if (!self) return;
        if (!self->indexOfViewControler(*top)) {
            ViewControllerTQKExtensions::safeRemoveChildViewController(top);
            self->dropConstraints(*top);
        } else {
            // Pushed again while it slid out: it stays a child.
            self->updateViewControllerConstraints();
        }
        top->viewDidDisappear(animated);
        // The top is read again because other pushes or pops may have happened during the slide.
        if (!self->current_.empty()) {
            ScreenPtr shown = self->current_.back();
            shown->viewDidAppear(animated);
            self->informDidShow(*shown, animated);
        }
    });
    return top;
}

// With A, B, C on the stack and A as target, C and then B are popped and returned in that order. A
// target that is null or not on the stack matches nothing, so the loop stops at the root. Each
// turn shortens the stack, so it ends.
TQKNavigationController::Stack TQKNavigationController::popTo(const ui::ViewController* target, bool animated) {
    Stack popped;
    while (current_.size() > 1 && !viewControllerEquals(current_.back().get(), target)) {
        if (auto screen = pop(animated)) popped.push_back(std::move(screen));
    }
    return popped;
}

TQKNavigationController::Stack TQKNavigationController::popToRoot(bool animated) {
    Stack popped;
    while (current_.size() > 1) {
        if (auto screen = pop(animated)) popped.push_back(std::move(screen));
    }
    return popped;
}

// --- breadcrumb labels

void TQKNavigationController::setBreadCrumbLabel(const std::string& label, const ScreenPtr& screen) {
    if (!screen) return;
    auto it = labels_.find(screen.get());
    if (it != labels_.end()) {
        // Changed in place through value(), as the map's iterators otherwise give read-only
        // access. The screen keeps its position in the insertion order, which decides lookups by
        // label.
        it.value().second = label;
        return;
    }
    // The entry holds the screen as well as its address, so the key cannot come to mean a
    // different object allocated at the same place.
    labels_.emplace(screen.get(), std::make_pair(screen, label));
}

void TQKNavigationController::removeBreadCrumbLabel(const ui::ViewController& screen) {
    labels_.erase(&screen);
}

std::optional<std::string> TQKNavigationController::breadCrumbLabelForIndex(long index) const {
    if (index >= static_cast<long>(current_.size()) || current_.empty()) return std::nullopt;
    return breadCrumbLabelForViewController(*current_.back());
}

std::optional<std::string> TQKNavigationController::breadCrumbLabelForViewController(
    const ui::ViewController& screen) const {
    auto it = labels_.find(&screen);
    if (it == labels_.end()) return std::nullopt;
    return it->second.second;
}

TQKNavigationController::ScreenPtr TQKNavigationController::viewControllerForBreadCrumbLabel(
    const std::string& label) const {
    for (const auto& [key, entry] : labels_)
        if (entry.second == label) return entry.first;
    return nullptr;
}

// --- history

void TQKNavigationController::addToHistory(const ScreenPtr& screen) {
    if (!screen) return;
    // The order matters: merging first avoids a second row for the same entry, and forgetting
    // comes last so that a screen which was merged out and reinserted is found in the history and
    // keeps its label.
    Stack merged = mergeIntoHistory(*screen);
    history_.insert(history_.begin(), screen);
    forgetDeparted(merged);
}

void TQKNavigationController::removeFromHistory(const ui::ViewController& screen, bool clearLabel) {
    if (clearLabel) removeBreadCrumbLabel(screen);
    // Takes out the other history screens that share this one's identifier too, not just the
    // screen itself.
    forgetDeparted(mergeIntoHistory(screen));
}

// Entries are matched by identifier, other screens by object identity. An entry marked unique is
// left in place. For a new "a" and a history of "a", "b" and a unique "a", only the first is taken
// out.
TQKNavigationController::Stack TQKNavigationController::mergeIntoHistory(const ui::ViewController& screen) {
    auto* target = const_cast<ui::ViewController*>(&screen);
    TQKNavigationEntry* entry = navigationEntryOf(target);
    std::optional<std::string> identifier;
    if (entry) identifier = entry->identifierForNavigationEntry(this);
    auto merges = [&](const ScreenPtr& h) {
        TQKNavigationEntry* other = navigationEntryOf(h.get());
        if (!entry || !other) return h.get() == &screen;
        if (historyEntryIsUnique(*other)) return false;
        if (!identifier) return true;
        const std::optional<std::string> otherIdentifier = other->identifierForNavigationEntry(this);
        return otherIdentifier && *otherIdentifier == *identifier;
    };
    Stack merged;
    // The predicate runs once per element, so it can also collect. The copies in merged keep the
    // screens alive for the clean-up that follows.
    std::erase_if(history_, [&](const ScreenPtr& h) {
        if (!merges(h)) return false;
        merged.push_back(h);
        return true;
    });
    return merged;
}

// A screen must be missing from both the stack and the history to be forgotten. The list passed in
// keeps it alive while its map entries go.
void TQKNavigationController::forgetDeparted(const Stack& screens) {
    for (const auto& screen : screens) {
        if (!screen || indexOfViewControler(*screen)) continue;
        if (std::find(history_.begin(), history_.end(), screen) != history_.end()) continue;
        labels_.erase(screen.get());
        dropConstraints(*screen);
    }
}

// Callers hold the screen themselves, because these entries may be among its last owners. A later
// slideIn builds a fresh pair.
void TQKNavigationController::dropConstraints(const ui::ViewController& screen) {
    left_.erase(&screen);
    width_.erase(&screen);
}

// --- entries and helpers

std::vector<std::string> TQKNavigationController::identifiers() {
    std::vector<std::string> out;
    for (const auto& screen : current_) {
        std::optional<std::string> identifier;
        if (auto* entry = navigationEntryOf(screen.get())) identifier = entry->identifierForNavigationEntry(this);
        out.push_back(identifier.value_or("Unsupported"));
    }
    return out;
}

// Two entries that both lack an identifier are equal, while "a" and a missing one are not. A
// screen that is no entry equals nothing here, so push puts it on top instead of replacing.
bool TQKNavigationController::entryEquals(ui::ViewController* a, ui::ViewController* b) {
    TQKNavigationEntry* entryA = navigationEntryOf(a);
    TQKNavigationEntry* entryB = navigationEntryOf(b);
    if (!entryA || !entryB) return false;
    const auto identifierA = entryA->identifierForNavigationEntry(this);
    const auto identifierB = entryB->identifierForNavigationEntry(this);
    if (!identifierA && !identifierB) return true;
    if (!identifierA || !identifierB) return false;
    return *identifierA == *identifierB;
}

// Null equals nothing, not even another null.
bool TQKNavigationController::viewControllerEquals(const ui::ViewController* a, const ui::ViewController* b) {
    return a && b && a == b;
}

double TQKNavigationController::stackWidth() {
    return view()->bounds().width();
}

// Forces the layout pass to happen now. Called inside an animation block, this is what turns a
// changed constraint constant into movement.
void TQKNavigationController::layOutNow() {
    view()->setNeedsLayout();
    view()->layoutIfNeeded();
}

void TQKNavigationController::updateViewControllerConstraints() {
    // Laying out from here must not come back through viewDidLayoutSubviews.
    if (refreshing_) return;
    refreshing_ = true;
    // A left constant of 0 is the resting position; a constant equal to the stack width puts the
    // screen just past the right edge.
    for (auto& [key, entry] : left_) entry.second->setConstant(0);
    const double width = stackWidth();
    for (auto& [key, entry] : width_) entry.second->setConstant(width);
    // Going bottom first and raising each view in turn leaves the views layered in stack order,
    // with the top screen in front.
    for (const auto& screen : current_) {
        if (screen->parent() != this) addAsChildViewController(screen);
        view()->bringSubviewToFront(screen->view().get());
    }
    layOutNow();
    refreshing_ = false;
}

// Null for the bottom screen and for one not on the stack. In a stack of A, B, A, asking for A
// finds the upper one and gives B.
TQKNavigationController::ScreenPtr TQKNavigationController::previousViewController(
    const ui::ViewController& screen) const {
    auto index = indexOfViewControler(screen);
    if (!index || *index == 0) return nullptr;
    return current_[*index - 1];
}

void TQKNavigationController::addAsChildViewController(const ScreenPtr& screen) {
    // Lets a screen that is pushed again, or is still sliding out, pass through without being
    // added twice.
    if (screen->parent() == this) return;
    // addChild sends will-move itself; the view joins before did-move.
    addChild(screen);
    view()->addSubview(screen->view());
    screen->didMoveToParent(this);
}

void TQKNavigationController::slideIn(const ScreenPtr& screen, bool animated, Completion completion) {
    ui::View& stackView = *view();
    ui::View& screenView = *screen->view();
    stackView.bringSubviewToFront(&screenView);
    screen->viewWillAppear(animated);
    const double width = stackWidth();
    ConstraintPtr left = leftConstraintFor(*screen);
    // A screen that still has its constraints reuses them; adding a second pair would constrain
    // the view twice.
    if (left) {
        left->setConstant(width);
    } else {
        // Otherwise constraints derived from the view's frame would compete with the ones added
        // here. The format string pins top and bottom, leaving left and width to the two stored
        // constraints.
        screenView.setTranslatesAutoresizingMaskIntoConstraints(false);
        ui::LayoutConstraint::withVisualFormat("V:|[view]|", screenView);
        auto widthConstraint = std::make_shared<ui::LayoutConstraint>(&screenView, ui::LayoutAttribute::Width, width);
        left = std::make_shared<ui::LayoutConstraint>(&screenView, ui::LayoutAttribute::Left, &stackView,
                                                      ui::LayoutAttribute::Left, 1, width);
        stackView.addConstraint(widthConstraint);
        stackView.addConstraint(left);
        width_[screen.get()] = {screen, widthConstraint};
        left_[screen.get()] = {screen, left};
    }
    // Lays the screen out at its starting place, so the slide has somewhere to start from. Without
    // the flag, the layout callback would set the left constant to 0 first and nothing would be
    // left to animate.
    refreshing_ = true;
    layOutNow();
    refreshing_ = false;
    left->setConstant(0);
    std::weak_ptr<ui::ViewController> weakScreen = screen;
    if (animated) {
        ui::Animator::animate(
            kSlideDuration, [this] { layOutNow(); },
            [weakScreen, completion](bool finished) {
                // The completion goes first in both branches, so on a push the delegate hears
                // did-show before the screen gets viewDidAppear.
                if (completion) completion(finished);
                if (auto shown = weakScreen.lock()) shown->viewDidAppear(true);
            });
    } else {
        layOutNow();
        if (completion) completion(true);
        screen->viewDidAppear(false);
    }
}

void TQKNavigationController::slideOut(const ScreenPtr& screen, bool animated, Completion completion) {
    ConstraintPtr left = leftConstraintFor(*screen);
    // A screen that came in without slideIn, for instance through setViewControllers, has nothing
    // to move. The completion must still run, as pop does its clean-up there.
    if (!left) {
        if (completion) completion(true);
        return;
    }
    left->setConstant(0);
    refreshing_ = true;
    layOutNow();
    refreshing_ = false;
    left->setConstant(stackWidth());
    // The screen being uncovered is raised first and the leaving one after it, so the leaving
    // screen stays in front during the slide.
    if (!current_.empty()) view()->bringSubviewToFront(current_.back()->view().get());
    view()->bringSubviewToFront(screen->view().get());
    if (animated) {
        ui::Animator::animate(kSlideDuration, [this] { layOutNow(); }, std::move(completion));
    } else {
        layOutNow();
        if (completion) completion(true);
    }
}

// Searches from the top down, so a screen that is on the stack twice gives its higher position.
std::optional<std::size_t> TQKNavigationController::indexOfViewControler(const ui::ViewController& screen) const {
    for (std::size_t i = current_.size(); i-- > 0;)
        if (current_[i].get() == &screen) return i;
    return std::nullopt;
}

}  // namespace tq

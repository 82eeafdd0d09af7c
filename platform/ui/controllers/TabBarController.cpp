/*
 * Keeps just the selected child's view in its own view, sized to fill it, and drives the
 * children's appearance by hand. setViewControllers() swaps the children and ends in
 * setSelectedIndex(), which pairs begin and end calls around the exchange of views. The
 * controller's own appearance calls reach the selected child through the two overrides at the end.
 */
#include "ui/controllers/TabBarController.h"

#include "ui/Screen.h"
#include "ui/View.h"

namespace ui {

TabBarController::TabBarController() {
    setAutomaticallyForwardsAppearance(false);
}

void TabBarController::loadView() {
    setView(std::make_shared<View>(Screen::main().bounds()));
    if (auto* selected = selectedViewController()) place(*selected);
}

void TabBarController::place(ViewController& controller) {
    // Asking for view() here would load it; loadView() places the selected child once a view
    // exists.
    if (!isViewLoaded()) return;
    const auto& v = controller.view();
    v->setFrame(view()->bounds());
    view()->addSubview(v);
}

void TabBarController::setViewControllers(const std::vector<std::shared_ptr<ViewController>>& controllers) {
    ViewController* old = selectedViewController();
    if (old && isShowing()) old->beginAppearanceTransition(false, false);
    // A copy, as removeFromParent() changes children(); it also keeps `old` alive for its end call
    // below.
    const auto current = children();
    for (auto& c : current) {
        c->willMoveToParent(nullptr);
        if (c->isViewLoaded() && c->view()->superview() == (isViewLoaded() ? view().get() : nullptr))
            c->view()->removeFromSuperview();
        c->removeFromParent();
    }
    if (old) old->endAppearanceTransition();
    // Without this, setSelectedIndex(0) would return early if the first tab had been selected.
    selected_ = -1;
    for (auto& c : controllers) {
        // addChild() silently turns down a null, repeated or already parented controller, so only
        // a grown list means it was taken.
        const auto before = children().size();
        addChild(c);
        if (children().size() > before) c->didMoveToParent(this);
    }
    if (!children().empty()) setSelectedIndex(0);
}

ViewController* TabBarController::selectedViewController() const {
    if (selected_ < 0 || selected_ >= static_cast<int>(children().size())) return nullptr;
    return children()[static_cast<std::size_t>(selected_)].get();
}

void TabBarController::setSelectedViewController(ViewController* controller) {
    for (std::size_t i = 0; i < children().size(); ++i)
        if (children()[i].get() == controller) return setSelectedIndex(static_cast<int>(i));
}

void TabBarController::setSelectedIndex(int index) {
    if (index < 0 || index >= static_cast<int>(children().size()) || index == selected_) return;
    ViewController* from = selectedViewController();
    ViewController* to = children()[static_cast<std::size_t>(index)].get();
    // Read once, so that each begin call below gets its matching end.
    const bool showing = isShowing();
    if (showing) {
        if (from) from->beginAppearanceTransition(false, false);
        to->beginAppearanceTransition(true, false);
    }
    if (from && from->isViewLoaded()) from->view()->removeFromSuperview();
    selected_ = index;
    place(*to);
    if (showing) {
        if (from) from->endAppearanceTransition();
        to->endAppearanceTransition();
    }
}

void TabBarController::appearanceTransitionBegan(bool appearing, bool animated) {
    if (auto* selected = selectedViewController()) {
        if (appearing) place(*selected);
        selected->beginAppearanceTransition(appearing, animated);
    }
}

void TabBarController::appearanceTransitionEnded(bool) {
    if (auto* selected = selectedViewController()) selected->endAppearanceTransition();
}

}  // namespace ui

/*
 * Lays a single help screen over the root view controller and takes it off again, with or without
 * a fade. Whether the screen has a parent tells if it is showing, so a repeated show or close does
 * nothing. The root found is cached weakly and also serves as the starting point for finding views
 * by tag.
 */
#include "shell/TQCHelpManager.h"

#include <mutex>

#include "shell/TQCHelpViewController.h"
#include "ui/Animator.h"
#include "ui/View.h"
#include "uikit/ViewControllerTQKExtensions.h"

namespace tq {

namespace {
std::mutex& helpManagerMutex() {
    static std::mutex mutex;
    return mutex;
}
std::unique_ptr<TQCHelpManager>& helpManagerInstance() {
    static std::unique_ptr<TQCHelpManager> instance;
    return instance;
}
}  // namespace

TQCHelpManager::TQCHelpManager() : viewController_(std::make_shared<TQCHelpViewController>()) {}

TQCHelpManager& TQCHelpManager::sharedInstance() {
    std::lock_guard<std::mutex> lock(helpManagerMutex());
    auto& instance = helpManagerInstance();
    // The constructor is private, so std::make_unique could not call it.
    if (!instance) instance.reset(new TQCHelpManager());
    return *instance;
}

// The old manager is destroyed, so references obtained earlier from sharedInstance() must not be
// used afterwards.
void TQCHelpManager::resetForTesting() {
    std::lock_guard<std::mutex> lock(helpManagerMutex());
    helpManagerInstance().reset(new TQCHelpManager());
}

void TQCHelpManager::setCurrentLayout(const std::optional<std::string>& layoutId) {
    currentLayout_ = layoutId;
    viewController_->setCurrentLayout(layoutId);
}

ui::ViewController* TQCHelpManager::rootViewController() {
    // The weak reference does not keep the controller alive; once it has gone, the key window is
    // asked again.
    if (auto cached = rootViewController_.lock()) return cached.get();
    ui::ViewController* root = ViewControllerTQKExtensions::keyWindowFirstSubviewController();
    if (root) rootViewController_ = root->shared_from_this();
    return root;
}

void TQCHelpManager::showAnimate(bool animated) {
    // Forgets the cached root so that the help goes over the one in place now.
    rootViewController_.reset();
    if (viewController_->parent()) return;
    ui::ViewController* root = rootViewController();
    // Without a root there is nothing to lay the help over.
    if (!root) return;
    viewController_->willMoveToParent(root);
    root->view()->addSubview(viewController_->view());
    root->addChild(viewController_);
    viewController_->didMoveToParent(root);
    auto& view = *viewController_->view();
    if (animated) {
        view.setAlpha(0);
        auto shown = viewController_->view();
        ui::Animator::animate(kFadeSeconds, [shown] { shown->setAlpha(1); });
    } else {
        view.setAlpha(1);
    }
}

void TQCHelpManager::closeAnimate(bool animated) {
    if (!viewController_->parent()) return;
    // This copy keeps the screen alive until the removal has run, even if the manager is replaced
    // during the fade.
    auto screen = viewController_;
    auto removal = [screen] {
        screen->willMoveToParent(nullptr);
        screen->view()->removeFromSuperview();
        screen->removeFromParent();
    };
    if (!animated) {
        removal();
        return;
    }
    auto view = screen->view();
    view->setAlpha(1);
    // The removal waits for the end of the fade; done at once, it would leave nothing to fade.
    ui::Animator::animate(kFadeSeconds, [view] { view->setAlpha(0); }, [removal](bool) { removal(); });
}

ui::View* TQCHelpManager::findViewInViewForTag(ui::View* view, int tag) {
    if (!view) return nullptr;
    // Depth first: the view itself, then each subview with its whole subtree, so the first match
    // in that order wins.
    if (view->tag() == tag) return view;
    for (const auto& subview : view->subviews())
        if (auto* found = findViewInViewForTag(subview.get(), tag)) return found;
    return nullptr;
}

ui::View* TQCHelpManager::findViewForTag(int tag) {
    ui::ViewController* root = rootViewController();
    return root ? findViewInViewForTag(root->view().get(), tag) : nullptr;
}

fnd::Rect TQCHelpManager::findRectForTag(int tag) {
    ui::View* view = findViewForTag(tag);
    return view ? view->frame() : fnd::Rect{};
}

}  // namespace tq

/*
 * Finds a controller to present from, wraps the given screen in a navigation controller and shows
 * it either inside the modal container or full screen. For modals the container is added as a
 * child of the found parent, and TQKModalManager remembers it so that a later dismissal needs no
 * argument. The full-screen pair instead uses the ordinary present and dismiss of the window root.
 * The remaining methods make a controller by name, embed or remove a child in the order of parent
 * notices that containment needs, and size a popover from table data.
 */
#include "uikit/ViewControllerTQKExtensions.h"

#include <algorithm>
#include <exception>

#include "core/TQCLog.h"
#include "foundation/Bundle.h"
#include "foundation/ClassRegistry.h"
#include "foundation/DispatchQueue.h"
#include "ui/Animator.h"
#include "ui/Application.h"
#include "ui/LayoutConstraint.h"
#include "ui/Screen.h"
#include "ui/Window.h"
#include "ui/controllers/PopoverController.h"
#include "ui/controllers/TabBarController.h"
#include "ui/controllers/WindowRoot.h"
#include "uikit/NavigationControllerTQKExtensions.h"
#include "uikit/TQKModalManager.h"
#include "uikit/TQKModalNavigationController.h"
#include "uikit/TQKStyleManager.h"
#include "uikit/ViewTQKExtensions.h"

namespace tq {

// ---- Where presentations start

ui::ViewController* ViewControllerTQKExtensions::windowRootViewController() {
    ui::Window* window = ui::Application::shared().keyWindow();
    // Without a key window the first window in the application's list serves; with no windows at
    // all the result is null, which callers must check.
    if (!window) {
        const auto& windows = ui::Application::shared().windows();
        if (windows.empty()) return nullptr;
        window = windows.front();
    }
    return ui::rootViewController(*window);
}

ui::ViewController* ViewControllerTQKExtensions::keyWindowFirstSubviewController() {
    ui::Window* window = ui::Application::shared().keyWindow();
    if (!window || window->subviews().empty()) return nullptr;
    // A view's next responder is its controller when it is that controller's own view. For a first
    // subview with no controller behind it the cast gives null.
    return dynamic_cast<ui::ViewController*>(window->subviews().front()->next());
}

// ---- Sizes

fnd::Size ViewControllerTQKExtensions::rotatedScreenSize() {
    const fnd::Size size = ui::Screen::main().bounds().size;
    // The result reads as landscape whichever way the screen is turned: 768 x 1024 and 1024 x 768
    // both give (1024, 768).
    return fnd::Size{std::max(size.width, size.height), std::min(size.width, size.height)};
}

fnd::Size ViewControllerTQKExtensions::frameSizeForTQKModalStyle(unsigned) {
    // The float constant is widened before the product is taken in double, so a shorter side of
    // 768 gives a height of about 691.2, not exactly that.
    return fnd::Size{kModalWidth, static_cast<double>(0.9f) * rotatedScreenSize().height};
}

fnd::Rect ViewControllerTQKExtensions::boundingRectForTQKModalStyle(unsigned style) {
    const fnd::Size size = frameSizeForTQKModalStyle(style);
    // The height is rounded once more to single precision, so it can differ in the last digits
    // from the one frameSizeForTQKModalStyle returns. Compare the two with a tolerance.
    return fnd::Rect(0, 0, size.width, static_cast<double>(static_cast<float>(size.height)));
}

// ---- Modal presentation

std::shared_ptr<TQKModalViewController> ViewControllerTQKExtensions::makeContainer(
    const std::shared_ptr<ui::NavigationController>& nav, unsigned style, Completion completion) {
    auto container = std::make_shared<TQKModalViewController>();
    container->setFrameSize(frameSizeForTQKModalStyle(style));
    container->setContentViewController(nav);
    // The bar is coloured only if the style sheet has this key; otherwise the navigation
    // controller keeps its own look.
    if (auto color = TQKStyleManager::colorForKey("defaultModalHeaderColor"))
        NavigationControllerTQKExtensions::setLightContentStyleColor(*nav, *color);
    // The container's view covers the whole landscape-shaped screen, while the smaller frame size
    // set above is for the content.
    const fnd::Size screen = rotatedScreenSize();
    container->view()->setFrame(fnd::Rect(0, 0, screen.width, screen.height));
    // The completion is queued rather than called, so it runs in a later main-queue turn, after
    // the container's own slide-in callback has returned. An empty completion installs no
    // callback.
    if (completion)
        container->setSlideInCompletion(
            [completion] { fnd::DispatchQueue::main()->async(completion); });
    return container;
}

void ViewControllerTQKExtensions::addContainer(ui::ViewController& parent,
                                               const std::shared_ptr<TQKModalViewController>& container) {
    // The order matters: the child is told it will move, its view enters the parent's view, and
    // only then is it told that it did move.
    parent.addChild(container);  // tells the container it will move to the parent
    parent.view()->addSubview(container->view());
    container->didMoveToParent(&parent);
    // A container added to a screen on show appears now and slides in; one
    // added to a screen off screen appears with it.
    if (parent.isShowing()) {
        container->beginAppearanceTransition(true, true);
        container->endAppearanceTransition();
    }
}

void ViewControllerTQKExtensions::presentViewControllerDefaultStyle(
    const std::shared_ptr<ui::ViewController>& controller, bool animated, Completion completion) {
    presentViewController(controller, kDefaultModalStyle, animated, std::move(completion));
}

void ViewControllerTQKExtensions::presentViewController(const std::shared_ptr<ui::ViewController>& controller,
                                                        unsigned style, bool, Completion completion) {
    // With no controller, or no parent found below, nothing is shown and the completion does not
    // run.
    if (!controller) return;
    controller->setExtendedLayoutIncludesOpaqueBars(true);
    ui::ViewController* parent = windowRootViewController();
    // Tabs are unwrapped before navigation, so a tab bar whose selected tab is a navigation stack
    // leads to that stack's top controller. The reverse nesting is not followed: a tab bar on top
    // of a stack is itself the parent. A null at either step falls through to the check below.
    if (auto* tabs = dynamic_cast<ui::TabBarController*>(parent)) parent = tabs->selectedViewController();
    if (auto* nav = dynamic_cast<ui::NavigationController*>(parent)) parent = nav->topViewController();
    if (!parent) return;
    auto nav = std::make_shared<ui::NavigationController>(controller);
    auto container = makeContainer(nav, style, std::move(completion));
    TQKModalManager::sharedInstance().setCurrentModalContainer(container);
    addContainer(*parent, container);
}

void ViewControllerTQKExtensions::presentViewController(const std::shared_ptr<ui::ViewController>& controller,
                                                        unsigned style, const std::string& leftTitle,
                                                        ButtonHandler leftHandler, const std::string& rightTitle,
                                                        ButtonHandler rightHandler, bool, Completion completion) {
    if (!controller) return;
    controller->setExtendedLayoutIncludesOpaqueBars(true);
    ui::ViewController* parent = keyWindowFirstSubviewController();
    if (!parent) return;
    auto nav = std::make_shared<ui::NavigationController>(controller);
    auto& item = controller->navigationItem();
    // Both a title and a handler are required, so a title alone makes no button and leaves any
    // item the controller already set in its place.
    if (!leftTitle.empty() && leftHandler) {
        auto left = std::make_shared<ui::BarButtonItem>(leftTitle, ui::BarButtonItemStyle::Plain, std::move(leftHandler));
        left->setTintColor(gfx::Color::white(1));
        item.setLeftItem(left);
    }
    if (!rightTitle.empty() && rightHandler) {
        auto right =
            std::make_shared<ui::BarButtonItem>(rightTitle, ui::BarButtonItemStyle::Plain, std::move(rightHandler));
        right->setTintColor(gfx::Color::white(1));
        item.setRightItem(right);
    }
    auto container = makeContainer(nav, style, std::move(completion));
    addContainer(*parent, container);
    TQKModalManager::sharedInstance().setCurrentModalContainer(container);
}

void ViewControllerTQKExtensions::dismissViewControllerAnimated(bool, Completion completion) {
    // The container takes precedence: when there is one, this call leaves alone whatever the
    // window root presents. The animated flag is not read on either path.
    if (auto container = TQKModalManager::sharedInstance().currentModalContainer()) {
        // The container runs its block before it leaves the screen; the
        // caller's block waits for the next main-queue turn, when the
        // container has gone and the manager names none.
        container->dismissWithCompletion([completion] {
            // The manager is cleared before the caller's block is queued, so that block can
            // present a new modal without this line later wiping the new container from the
            // manager.
            TQKModalManager::sharedInstance().setCurrentModalContainer(nullptr);
            if (completion) fnd::DispatchQueue::main()->async(completion);
        });
        return;
    }
    if (ui::ViewController* root = windowRootViewController()) {
        if (root->presentedViewController()) root->dismiss(true);
    }
    // On this path the completion runs synchronously, before this method returns, even when the
    // root has just begun an animated dismissal. It also runs when there was nothing to dismiss.
    if (completion) completion();
}

fnd::ObserverToken ViewControllerTQKExtensions::addObserverForTQKModalDidDismissUsingBlock(
    std::function<void(const fnd::Notification&)> block) {
    return fnd::NotificationCenter::defaultCenter().addObserver(kTQKModalViewControllerDidDismissNotification,
                                                                fnd::Value(), nullptr, std::move(block));
}

// ---- Full screen

void ViewControllerTQKExtensions::presentFullScreenViewController(const std::shared_ptr<ui::ViewController>& controller,
                                                                  const std::shared_ptr<ui::ViewController>& root,
                                                                  bool slideIn) {
    if (!controller || !root) return;
    ui::ViewController* presenter = windowRootViewController();
    if (!presenter) return;
    // The stack starts with root at the bottom and is presented without animation; controller is
    // pushed on top once the presentation has finished.
    auto nav = std::make_shared<ui::NavigationController>(root);
    nav->setNavigationBarHidden(true);
    nav->setHidesBottomBarWhenPushed(true);
    // The block holds the stack weakly and so does not itself keep it alive; if the stack has gone
    // by then, nothing is pushed.
    std::weak_ptr<ui::NavigationController> weakNav = nav;
    presenter->present(nav, false, [weakNav, controller, root, slideIn] {
        auto stack = weakNav.lock();
        if (!stack) return;
        if (!slideIn) {
            stack->push(controller, true);
            return;
        }
        ui::Animator::spring(0.1, 0, 1.0, 8.0, ui::AnimationCurveEaseIn, [stack, controller, root] {
            const fnd::Rect rootFrame = root->view()->frame();
            const fnd::Rect frame = controller->view()->frame();
            // Places the view off to the left before the push, by the root's width plus its x. A
            // root at x 0 and 1024 wide gives x -1024; the view keeps its size and its y becomes
            // 0.
            controller->view()->setFrame(
                fnd::Rect(-(rootFrame.size.width + rootFrame.origin.x), 0, frame.size.width, frame.size.height));
            stack->push(controller, true);
        });
    });
}

void ViewControllerTQKExtensions::dismissFullScreenViewController(const std::shared_ptr<ui::ViewController>& controller,
                                                                  bool animated, Completion completion) {
    // A controller without a parent is in no stack, so there is nothing to undo and only the
    // completion runs.
    if (controller && controller->parent()) {
        if (ui::NavigationController* stack = controller->navigationController()) {
            // Controller is popped first, with the caller's animation choice; then the stack and
            // its root go at once, without animation.
            stack->pop(animated);
            if (ui::ViewController* presenter = stack->presentingViewController()) presenter->dismiss(false);
        }
    }
    // Runs on every path, directly after the calls above and without waiting for an animated pop
    // to end.
    if (completion) completion();
}

// ---- Making and embedding

std::shared_ptr<ui::ViewController> ViewControllerTQKExtensions::viewControllerFromClassName(
    const std::string& className, const std::string& nibName) {
    if (className.empty()) return nullptr;
    std::shared_ptr<ui::ViewController> controller;
    try {
        // A factory that throws a standard exception is treated like one that returns null: both
        // reach the log line and give null. Exceptions of other types pass through to the caller.
        controller = fnd::ClassRegistry<ui::ViewController>::shared().make(className);
    } catch (const std::exception&) {
        controller = nullptr;
    }
    if (!controller) {
        TQLog("No class found for %@", className);
        return nullptr;
    }
    // An empty nib name leaves the controller's interface as the class itself set it up.
    if (!nibName.empty()) controller->setInterface(nibName, fnd::Bundle::framework());
    return controller;
}

void ViewControllerTQKExtensions::safeAddChildViewController(ui::ViewController& parent,
                                                             const std::shared_ptr<ui::ViewController>& child,
                                                             ui::View& targetView) {
    if (!child) return;
    parent.addChild(child);  // tells the child it will move to the parent
    const auto& view = child->view();
    // The view must be in targetView before the constraints are made, since they tie it to its
    // superview. targetView need not be the parent's own view.
    targetView.addSubview(view);
    child->didMoveToParent(&parent);
    // Turned off so that the view's frame and resizing mask do not yield constraints competing
    // with the edge-to-edge ones below.
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Each format adds its constraints to the target view.
    for (const char* format : {"H:|[view]|", "V:|[view]|"}) ui::LayoutConstraint::withVisualFormat(format, *view);
}

void ViewControllerTQKExtensions::safeRemoveChildViewController(const std::shared_ptr<ui::ViewController>& child) {
    if (!child) return;
    // Mirror of the adding order: the child hears first that it will leave, then its view goes,
    // then the parent lets it go.
    child->willMoveToParent(nullptr);
    // Asking for the view could load it just to remove it, hence the check.
    if (child->isViewLoaded()) child->view()->removeFromSuperview();
    child->removeFromParent();  // tells the child it moved to no parent
}

// ---- Inspection

gfx::Image ViewControllerTQKExtensions::renderToImageSize(ui::ViewController& controller, fnd::Size size) {
    return ViewTQKExtensions::renderToImageSize(*controller.view(), size);
}

bool ViewControllerTQKExtensions::isInPopOverController(ui::ViewController& controller) {
    return ui::PopoverController::isInsideShownBubble(*controller.view());
}

// ---- Popover size

void ViewControllerTQKExtensions::setPopoverSizeFromTableView(ui::ViewController& controller, ui::TableView& table,
                                                              float width, float maxHeight) {
    // Row data come from the controller itself, not from whatever source the table holds. If the
    // controller is no data source, the section count is 0, so the loop never touches the null
    // pointer and only header and footer count.
    auto* source = dynamic_cast<ui::TableViewDataSource*>(&controller);
    auto* delegate = dynamic_cast<ui::TableViewDelegate*>(&controller);
    float height = 0;
    // The section count is an optional method, announced by a bit in implements(); without that
    // bit the table counts as one section.
    const int sections = !source ? 0
                         : (source->implements() & ui::TableViewDataSource::NumberOfSections)
                             ? source->numberOfSections(table)
                             : 1;
    for (int section = 0; section < sections; ++section) {
        height += 10;
        const int rows = source->numberOfRows(table, section);
        for (int row = 0; row < rows; ++row) {
            const auto path = ui::IndexPath::forRow(static_cast<std::uint64_t>(row), static_cast<std::uint64_t>(section));
            // Rows count 44 each when the controller is no table delegate. One section of 12 such
            // rows gives 10 + 528 = 538; one of 2 rows gives 98, which is raised to 200 below.
            height += static_cast<float>(delegate ? delegate->heightForRow(table, path) : 44.0);
        }
    }
    if (const auto& header = table.tableHeaderView()) height += static_cast<float>(header->frame().size.height);
    if (const auto& footer = table.tableFooterView()) height += static_cast<float>(footer->frame().size.height);
    const float limit = maxHeight == 0 ? 1024.0f : maxHeight;
    if (height > limit)
        height = limit;
    else if (height < 200)
        height = 200;
    controller.setPreferredContentSize(fnd::Size{width == 0 ? 320.0 : static_cast<double>(width), height});
}

// With three arguments the last is the maximum height, not the width.
void ViewControllerTQKExtensions::setPopoverSizeFromTableView(ui::ViewController& controller, ui::TableView& table,
                                                              float maxHeight) {
    setPopoverSizeFromTableView(controller, table, 320, maxHeight);
}

void ViewControllerTQKExtensions::setPopoverSizeFromTableView(ui::ViewController& controller, ui::TableView& table) {
    setPopoverSizeFromTableView(controller, table, 320, 1024);
}

}  // namespace tq

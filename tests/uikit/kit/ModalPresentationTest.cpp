/*
 * Follows modal screens on a tablet from their sizes through presentation to dismissal. A
 * presentation wraps the screen in a navigation controller, puts that in a container, and attaches
 * the container to the visible screen; the manager remembers the current container. The tests step
 * a manual clock through the slide to check when completions run and when the container leaves.
 * The navigation controller that announces its own release is tested without the container.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "UikitTestSupport.h"
#include "foundation/ClassRegistry.h"
#include "foundation/NotificationCenter.h"
#include "foundation/testing/NotificationRecorder.h"
#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "ui/Animator.h"
#include "ui/Application.h"
#include "ui/Device.h"
#include "ui/Screen.h"
#include "ui/Window.h"
#include "ui/controllers/NavigationBar.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/TabBarController.h"
#include "ui/controllers/WindowRoot.h"
#include "ui/controllers/testing/ControllerTesting.h"
#include "uikit/ColorTQKExtensions.h"
#include "uikit/NavigationControllerTQKExtensions.h"
#include "uikit/TQKModalManager.h"
#include "uikit/TQKModalNavigationController.h"
#include "uikit/TQKModalViewController.h"
#include "uikit/TQKObjectHolder.h"
#include "uikit/ViewControllerTQKExtensions.h"

using tq::TQKModalManager;
using tq::TQKModalViewController;
using tq::ViewControllerTQKExtensions;

namespace {

// The window is declared last and so destroyed first, while the clock, the screens and the style
// bundle still exist.
class ModalPresentationTest : public ::testing::Test {
protected:
    // Size and orientation come from the device, so both are set before the window is made without
    // a frame. Landscape gives the 1024 x 768 that the expected numbers build on.
    void SetUp() override {
        ui::Device::current().setIdiom(ui::Idiom::Pad);
        ui::Device::current().setOrientation(ui::InterfaceOrientation::LandscapeLeft);
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
    }
    // The clock alone does not run queued blocks; the drain lets completions that have come due
    // run before the next check.
    void advance(double seconds) {
        clock->advance(seconds);
        fnd::testing::drainMainQueue();
    }
    // A tab bar controller at the root whose selected tab is a navigation
    // controller; answers the stack's top screen.
    std::shared_ptr<ui::ViewController> tabbedRoot() {
        auto top = std::make_shared<ui::ViewController>();
        // A second screen lies under the top one, and another tab comes before this stack. Finding
        // the returned screen as the parent therefore shows that both the selected tab and the top
        // of its stack were followed.
        auto nav = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
        nav->push(top, false);
        auto tabs = std::make_shared<ui::TabBarController>();
        tabs->setViewControllers({std::make_shared<ui::ViewController>(), nav});
        tabs->setSelectedIndex(1);
        ui::setRootViewController(*window, tabs);
        return top;
    }

    uikittest::ScopedStyleBundle bundle;
    uikittest::ScopedScreens screens;
    fnd::testing::ScopedManualClock clock;
    std::shared_ptr<ui::Window> window;
};

}  // namespace

TEST_F(ModalPresentationTest, SizesOnATabletFollowTheShorterSideInSinglePrecision) {
    EXPECT_EQ(ViewControllerTQKExtensions::rotatedScreenSize(), (fnd::Size{1024, 768}));
    EXPECT_EQ(TQKModalViewController::rotatedScreenSize(), (fnd::Size{768, 1024}));  // bounds swapped in landscape
    const fnd::Size size = ViewControllerTQKExtensions::frameSizeForTQKModalStyle(1);
    EXPECT_EQ(size.width, 540);
    // The height is nine tenths of the shorter side. 768 times a single-precision 0.9 is
    // 691.19998..., and rounding that product to single precision again gives the 691.19995... of
    // the next line. The comparison is tight enough to tell the two apart.
    EXPECT_DOUBLE_EQ(size.height, 691.1999816894531);
    EXPECT_DOUBLE_EQ(ViewControllerTQKExtensions::boundingRectForTQKModalStyle(1).size.height, 691.199951171875);
    // Turning the device does not change the shorter side, which is 768 both ways.
    ui::Device::current().setOrientation(ui::InterfaceOrientation::Portrait);
    EXPECT_EQ(ViewControllerTQKExtensions::frameSizeForTQKModalStyle(7), size);  // either orientation, any style
    EXPECT_EQ(TQKModalViewController::rotatedScreenSize(), (fnd::Size{768, 1024}));
}

TEST_F(ModalPresentationTest, ContainerJoinsTheSelectedTabsTopScreenAndSlidesUp) {
    auto top = tabbedRoot();
    auto screen = std::make_shared<ui::ViewController>();
    int completions = 0;
    ViewControllerTQKExtensions::presentViewControllerDefaultStyle(screen, false, [&] { ++completions; });

    // Presenting returns no container, so the tests fetch it from the manager.
    auto container = TQKModalManager::sharedInstance().currentModalContainer();
    ASSERT_TRUE(container);
    EXPECT_EQ(container->parent(), top.get());
    EXPECT_EQ(container->view()->superview(), top->view().get());
    EXPECT_EQ(container->view()->frame(), fnd::Rect(0, 0, 1024, 768));
    ASSERT_TRUE(screen->navigationController());
    EXPECT_TRUE(screen->extendedLayoutIncludesOpaqueBars());
    EXPECT_EQ(screen->navigationController()->navigationBar().barTintColor(),
              tq::ColorTQKExtensions::colorForHexString("#204080"));
    EXPECT_EQ(tq::NavigationControllerTQKExtensions::preferredStatusBarStyle(), ui::StatusBarStyle::LightContent);

    // The panel starts below the bottom edge, centred, and rests on it.
    ui::View& panel = *screen->navigationController()->view();
    EXPECT_EQ(top->appearanceState(), ui::ViewController::AppearanceState::Appeared);
    EXPECT_EQ(container->appearanceState(), ui::ViewController::AppearanceState::Appeared);
    // Centred: (1024 - 540) / 2 = 242.
    EXPECT_EQ(panel.frame().origin.x, 242);
    EXPECT_NEAR(panel.frame().origin.y, 768 - 691.1999816894531, 1e-9);  // about 76.8
    // The frame already holds the final position, while the presentation frame shows what is on
    // screen: the panel still at 768, just below the bottom edge, and the cover fully transparent.
    EXPECT_EQ(ui::Animator::presentationFrame(panel).origin.y, 768);
    EXPECT_EQ(ui::Animator::presentationAlpha(*container->coverView()), 0);
    // Two halves of the 0.3 second slide: the completion has not run at 0.15 and has run at 0.3.
    advance(0.15);
    EXPECT_EQ(completions, 0);
    advance(0.15);
    EXPECT_EQ(completions, 1);  // once, after the slide
    EXPECT_EQ(ui::Animator::presentationAlpha(*container->coverView()), 1);
    advance(1);
    EXPECT_EQ(completions, 1);
}

TEST_F(ModalPresentationTest, ContentSetAfterTheViewLoadedIsNotEmbedded) {
    auto container = std::make_shared<TQKModalViewController>();
    container->setFrameSize({540, 691.2});
    // Asking for the view loads it, and content is embedded at that moment. The controller set
    // afterwards therefore gets no parent and its view is not added.
    container->view();
    auto late = std::make_shared<ui::ViewController>();
    container->setContentViewController(late);
    auto root = std::make_shared<ui::ViewController>();
    ui::setRootViewController(*window, root);
    // The manager is not used here, so the test goes through the steps of adding a child itself:
    // add the controller, add its view, tell it about its parent, then begin and end its
    // appearance.
    root->addChild(container);
    root->view()->addSubview(container->view());
    container->didMoveToParent(root.get());
    container->beginAppearanceTransition(true, true);
    container->endAppearanceTransition();
    EXPECT_EQ(late->parent(), nullptr);
    EXPECT_TRUE(container->coordinateView()->subviews().empty());
    bool ran = false;
    container->dismissWithCompletion([&] {
        ran = true;
        // The container's own dismissal runs the block first and detaches afterwards. The
        // class-level dismissal tested below has the opposite order, so a block must not assume
        // the same state in both.
        EXPECT_TRUE(container->view()->superview());  // the block runs before the view leaves
    });
    advance(0.3);
    EXPECT_TRUE(ran);
    EXPECT_EQ(container->parent(), nullptr);
    EXPECT_EQ(container->view()->superview(), nullptr);
}

TEST_F(ModalPresentationTest, HeaderButtonsAreMadeOnlyWithTitleAndHandler) {
    auto root = std::make_shared<ui::ViewController>();
    ui::setRootViewController(*window, root);
    auto screen = std::make_shared<ui::ViewController>();
    int pressed = 0;
    // The left button has a handler but an empty title, so it is not made; the right one has both.
    // The two handlers share a counter, and pressing the one button has to bring it to exactly 1.
    ViewControllerTQKExtensions::presentViewController(
        screen, 1, "", [&](ui::BarButtonItem&) { ++pressed; }, "Save", [&](ui::BarButtonItem&) { ++pressed; }, true);
    EXPECT_TRUE(screen->navigationItem().leftItems().empty());
    ASSERT_EQ(screen->navigationItem().rightItems().size(), 1u);
    auto right = screen->navigationItem().rightItems().front();
    EXPECT_EQ(right->title(), "Save");
    EXPECT_EQ(right->tintColor(), gfx::Color::white(1));
    ui::testing::press(*right);
    EXPECT_EQ(pressed, 1);
    auto container = TQKModalManager::sharedInstance().currentModalContainer();
    ASSERT_TRUE(container);
    EXPECT_EQ(container->parent(), root.get());  // behind the key window's first subview
}

TEST_F(ModalPresentationTest, ClassDismissalCallsBackAfterTheContainerHasGone) {
    auto top = tabbedRoot();
    ViewControllerTQKExtensions::presentViewControllerDefaultStyle(std::make_shared<ui::ViewController>(), true);
    // Lets the opening slide finish, so that the times below belong to the dismissal alone.
    advance(0.3);
    auto container = TQKModalManager::sharedInstance().currentModalContainer();
    ASSERT_TRUE(container);
    int calls = 0;
    // The block sees the finished state: no parent, no superview and no current container in the
    // manager.
    ViewControllerTQKExtensions::dismissViewControllerAnimated(true, [&] {
        ++calls;
        EXPECT_EQ(container->parent(), nullptr);
        EXPECT_EQ(container->view()->superview(), nullptr);
        EXPECT_FALSE(TQKModalManager::sharedInstance().currentModalContainer());
    });
    // After 0.1 the panel is still leaving, so the container keeps its parent and the block waits.
    // A further 0.2 completes the 0.3 seconds.
    advance(0.1);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(container->parent(), top.get());
    advance(0.2);
    EXPECT_EQ(calls, 1);

    // Without a container the block runs at once.
    int plain = 0;
    // No clock step follows, so the count of 1 shows that the block ran inside the call.
    ViewControllerTQKExtensions::dismissViewControllerAnimated(true, [&] { ++plain; });
    EXPECT_EQ(plain, 1);
}

TEST_F(ModalPresentationTest, ASecondPresentationReplacesTheManagersReferenceOnly) {
    auto top = tabbedRoot();
    ViewControllerTQKExtensions::presentViewControllerDefaultStyle(std::make_shared<ui::ViewController>(), true);
    auto first = TQKModalManager::sharedInstance().currentModalContainer();
    ViewControllerTQKExtensions::presentViewControllerDefaultStyle(std::make_shared<ui::ViewController>(), true);
    auto second = TQKModalManager::sharedInstance().currentModalContainer();
    // The manager holds just the latest container. The first one stays a child of the top screen,
    // which then has two children, and can no longer be reached through the manager.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->parent(), top.get());
    EXPECT_EQ(top->children().size(), 2u);
}

TEST_F(ModalPresentationTest, ReleasingTheModalNavigationControllerPostsItsRootScreen) {
    // A second, independent listener, used to confirm that each release posts exactly once.
    fnd::testing::NotificationRecorder recorder(tq::kTQKModalViewControllerDidDismissNotification);
    std::vector<fnd::Value> seen;
    auto token = ViewControllerTQKExtensions::addObserverForTQKModalDidDismissUsingBlock(
        [&](const fnd::Notification& n) { seen.push_back(n.object); });
    // Held outside the block, so the screen outlives its navigation controller and its pointer is
    // still valid for the comparison below.
    auto screen = std::make_shared<ui::ViewController>();
    {
        auto nav = std::make_shared<tq::TQKModalNavigationController>(screen);
        nav->setModalStyle(1);
        // The view is loaded before the bar's tint is read. Leaving this scope destroys the
        // controller, and that is what posts the notification.
        nav->view();
        EXPECT_EQ(nav->navigationBar().barTintColor(), tq::ColorTQKExtensions::colorForHexString("#204080"));
    }
    { auto empty = std::make_shared<tq::TQKModalNavigationController>(); }
    // The observer's block refers to the local list, so it is removed before the first ASSERT,
    // which can leave the test early and would otherwise leave the block with a dangling
    // reference.
    fnd::NotificationCenter::defaultCenter().removeObserver(token);
    ASSERT_EQ(seen.size(), 2u);
    // The notification carries a holder object and not the screen itself, so receivers unwrap it
    // and compare by pointer. The controller made without a root screen posts nil.
    auto holder = seen[0].objectAs<tq::TQKObjectHolder>();
    ASSERT_TRUE(holder);
    EXPECT_TRUE(holder->holds(screen.get()));
    EXPECT_TRUE(seen[1].isNil());
    EXPECT_EQ(recorder.count(), 2u);
}

TEST_F(ModalPresentationTest, ModalNavigationControllerTakesTheModalRectangle) {
    auto holder = std::make_shared<ui::View>(fnd::Rect(0, 20, 540, 600));
    auto nav = std::make_shared<tq::TQKModalNavigationController>(std::make_shared<ui::ViewController>());
    holder->addSubview(nav->view());
    // Layout gives the navigation view the modal rectangle and also changes its superview: the
    // holder keeps its origin and width but grows from 600 to 620 high.
    nav->layoutViews();
    EXPECT_EQ(nav->view()->frame(), ViewControllerTQKExtensions::boundingRectForTQKModalStyle(0));
    EXPECT_EQ(holder->frame(), fnd::Rect(0, 20, 540, 620));
}

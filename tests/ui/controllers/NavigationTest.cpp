/*
 * Checks the order of the calls that controllers receive when they are pushed, popped, replaced,
 * presented and dismissed, along with the layout of the navigation bar and of the view below it.
 * Recorder controllers and the navigation delegate write into one shared log, so a single list
 * shows how their calls interleave. A test usually builds its controllers with make, puts the root
 * on screen with show, runs an operation and compares take() with the expected list. Animated
 * operations log a first half at once and the rest when the manual clock or finishAllAnimations
 * ends the transition.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Recorder.h"
#include "foundation/testing/Pin.h"
#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "ui/Animator.h"
#include "ui/Application.h"
#include "ui/Device.h"
#include "ui/Window.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/NavigationBar.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/Toolbar.h"
#include "ui/controllers/WindowRoot.h"
#include "ui/controllers/testing/ControllerTesting.h"

namespace {

using tqtest::CallLog;
using tqtest::Recorder;
using Strings = std::vector<std::string>;

// Controllers made here share the fixture's log. The window stays null until show is called, so a
// test that skips show works without one.
class NavigationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ui::Animator::resetForTesting();
        ui::testing::resetControllersForTesting();
        // The idiom belongs to the shared current device, so it outlives the test; TearDown puts
        // Phone back.
        ui::Device::current().setIdiom(ui::Idiom::Pad);
    }
    void TearDown() override {
        // Running transitions are ended first, while their controllers are still set up; the
        // resets follow, and the drain comes last to run what is still queued.
        ui::Animator::finishAllAnimations();
        ui::testing::resetControllersForTesting();
        ui::Application::shared().resetForTesting();
        ui::Device::current().setIdiom(ui::Idiom::Phone);
        ui::Animator::resetForTesting();
        fnd::testing::drainMainQueue();
    }
    // The name is also the title, which is why the bar and its back button can be checked against
    // "A".
    std::shared_ptr<Recorder> make(const std::string& name) {
        auto c = std::make_shared<Recorder>(name, log);
        c->setTitle(name);
        return c;
    }
    // Puts `nav` at the root of a key window and clears the log.
    void show(const std::shared_ptr<ui::ViewController>& root) {
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
        ui::setRootViewController(*window, root);
        // Showing the root logs its own load and appearance calls; dropping them lets a test's
        // first take() begin with its first operation.
        log->clear();
    }
    // Empties the log as it reads it, so each expected list covers only the calls since the
    // previous take() and a repeated call shows up in the next one.
    Strings take() {
        Strings out = *log;
        log->clear();
        return out;
    }

    fnd::testing::LocalePin locale{"en_US"};
    fnd::testing::TimeZonePin zone{"UTC"};
    fnd::testing::ScopedManualClock clock;
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    std::shared_ptr<ui::Window> window;
};

TEST_F(NavigationTest, PushPopToRootPresentAndDismissSendEachCallOnceInOrder) {
    auto a = make("A"), b = make("B"), c = make("C"), d = make("D");
    auto nav = std::make_shared<ui::NavigationController>(a);
    auto delegate = std::make_shared<tqtest::RecordingNavigationDelegate>(log);
    nav->setDelegate(delegate);
    show(nav);
    EXPECT_EQ(a->appearanceState(), ui::ViewController::AppearanceState::Appeared);

    // B is told it moves in before its view loads, and A starts to leave before B starts to
    // appear. The four closing calls are held back until the transition ends.
    ASSERT_TRUE(nav->push(b, true));
    EXPECT_EQ(take(),
              (Strings{"B willMoveIn", "nav willShow B", "A willDisappear", "B load", "B willAppear"}))
        << "within the call";
    // The transition lasts 0.3 seconds: at 0.29 the log must still be empty, and another 0.01
    // brings the closing calls. The queue is drained after each step so that late work cannot
    // hide.
    clock->advance(0.29);
    fnd::testing::drainMainQueue();
    EXPECT_TRUE(log->empty()) << "nothing before the transition ends";
    clock->advance(0.01);
    fnd::testing::drainMainQueue();
    EXPECT_EQ(take(), (Strings{"A didDisappear", "B didAppear", "B didMoveIn", "nav didShow B"}));

    // Same sequence as for B, but ended by finishAllAnimations, so both halves arrive in one list.
    ASSERT_TRUE(nav->push(c, true));
    ui::Animator::finishAllAnimations();
    EXPECT_EQ(take(), (Strings{"C willMoveIn", "nav willShow C", "B willDisappear", "C load", "C willAppear",
                               "B didDisappear", "C didAppear", "C didMoveIn", "nav didShow C"}));
    EXPECT_EQ(c->parent(), nav.get());
    EXPECT_EQ(c->navigationController(), nav.get());
    EXPECT_EQ(nav->children().size(), 3u);

    // The removed controllers come back in stack order, lowest first, so {b, c} and not {c, b}.
    // Both get the move-out calls, but only C, the one on screen, gets disappearance calls.
    const auto popped = nav->popTo(a.get(), true);
    EXPECT_EQ(popped, (ui::NavigationController::Stack{b, c}));
    ui::Animator::finishAllAnimations();
    EXPECT_EQ(take(),
              (Strings{"B willMoveOut", "C willMoveOut", "nav willShow A", "C willDisappear", "A willAppear",
                       "C didDisappear", "A didAppear", "B didMoveOut", "C didMoveOut", "nav didShow A"}))
        << "B was not showing, so it only leaves the stack";
    EXPECT_EQ(b->parent(), nullptr);
    EXPECT_EQ(c->parent(), nullptr);
    EXPECT_EQ(nav->children(), (std::vector<std::shared_ptr<ui::ViewController>>{a}));
    EXPECT_EQ(nav->topViewController(), a.get());

    int completions = 0;
    // Full screen covers the presenter, so A gets disappearance calls; under a form sheet it would
    // get none.
    d->setModalPresentationStyle(ui::ModalPresentationStyle::FullScreen);
    // A is asked to present, yet nav becomes the presenting controller because A is its child.
    // Both report D as presented, while the chain lists nav and not A.
    ASSERT_TRUE(a->present(d, true, [&] { ++completions; }));
    EXPECT_EQ(take(), (Strings{"D load", "A willDisappear", "D willAppear"}))
        << "the navigation controller hosts the presentation and passes the calls to its top";
    EXPECT_EQ(nav->presentedViewController(), d.get());
    EXPECT_EQ(a->presentedViewController(), d.get());
    EXPECT_EQ(d->presentingViewController(), nav.get());
    EXPECT_EQ(nav->visibleViewController(), d.get());
    EXPECT_EQ(ui::testing::presentedChain(), (std::vector<ui::ViewController*>{nav.get(), d.get()}));
    ui::Animator::finishAllAnimations();
    EXPECT_EQ(take(), (Strings{"A didDisappear", "D didAppear"}));
    EXPECT_EQ(completions, 1);

    // D presents nothing itself, so dismissing it takes D down. The counter is shared with the
    // presentation and goes from 1 to 2.
    d->dismiss(true, [&] { ++completions; });
    EXPECT_EQ(take(), (Strings{"D willDisappear", "A willAppear"}));
    ui::Animator::finishAllAnimations();
    EXPECT_EQ(take(), (Strings{"D didDisappear", "A didAppear"}));
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    EXPECT_EQ(d->presentingViewController(), nullptr);
    EXPECT_EQ(ui::testing::presentedChain(), (std::vector<ui::ViewController*>{nav.get()}));

    // Five seconds is far past the 0.3 second transition, so a timer left behind or a completion
    // run twice would show here.
    clock->advance(5);
    fnd::testing::drainMainQueue();
    EXPECT_TRUE(log->empty());
    EXPECT_EQ(completions, 2) << "completions run once";
}

// The same calls as in the animated case, in the same order, but without moving the clock or
// draining the queue. No navigation delegate is set, so the log holds no "nav" entries.
TEST_F(NavigationTest, WithoutAnimationEverythingHappensWithinTheCall) {
    auto a = make("A"), b = make("B");
    auto nav = std::make_shared<ui::NavigationController>(a);
    show(nav);
    nav->push(b, false);
    EXPECT_EQ(take(), (Strings{"B willMoveIn", "A willDisappear", "B load", "B willAppear", "A didDisappear",
                               "B didAppear", "B didMoveIn"}));
    EXPECT_EQ(nav->pop(false), b);
    EXPECT_EQ(take(), (Strings{"B willMoveOut", "B willDisappear", "A willAppear", "B didDisappear",
                               "A didAppear", "B didMoveOut"}));
    EXPECT_TRUE(ui::Animator::pendingAnimations().empty());
}

// The bar starts at y 20 and is 44 high, so the content starts at 64. In a window of 768 x 1024
// the top view would be 768 x 960.
TEST_F(NavigationTest, TopViewFillsTheSpaceBelowTheBarAndFollowsItsHiding) {
    auto a = make("A");
    auto nav = std::make_shared<ui::NavigationController>(a);
    show(nav);
    const double width = window->bounds().size.width, height = window->bounds().size.height;
    EXPECT_EQ(nav->navigationBar().frame(), fnd::Rect(0, 20, width, 44));
    EXPECT_EQ(a->view()->frame(), fnd::Rect(0, 64, width, height - 64));
    EXPECT_EQ(nav->navigationBar().title(), "A");

    // The frame takes its final value at once even though the change is animated, so layout code
    // can read it straight away; the pending animation is the only sign of the movement.
    nav->setNavigationBarHidden(true, true);
    EXPECT_EQ(a->view()->frame(), fnd::Rect(0, 0, width, height)) << "the end state shows at once";
    EXPECT_EQ(ui::Animator::pendingAnimations().size(), 1u);
    // Called while the hiding animation is still pending: the later call decides the frame.
    nav->setNavigationBarHidden(false, false);
    EXPECT_EQ(a->view()->frame(), fnd::Rect(0, 64, width, height - 64));
}

TEST_F(NavigationTest, RefusedOperationsLeaveTheStackAlone) {
    auto a = make("A"), b = make("B");
    auto nav = std::make_shared<ui::NavigationController>(a);
    show(nav);
    // Its root is a plain ViewController, not a Recorder, so it cannot add to the log that must
    // stay empty below.
    auto inner = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
    EXPECT_FALSE(nav->push(inner, false)) << "a navigation controller cannot be pushed";
    EXPECT_FALSE(nav->push(a, false)) << "already in the stack";
    EXPECT_FALSE(nav->push(nullptr, false));
    EXPECT_EQ(nav->pop(false), nullptr) << "the root stays";
    EXPECT_TRUE(nav->popTo(b.get(), false).empty()) << "not in the stack";
    EXPECT_TRUE(nav->popToRoot(false).empty());
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    // A refusal comes before the first notification: not even a willMoveIn may be sent for a push
    // that does not happen.
    EXPECT_TRUE(log->empty());
}

TEST_F(NavigationTest, AnOperationDuringATransitionFinishesItFirst) {
    auto a = make("A"), b = make("B"), c = make("C");
    auto nav = std::make_shared<ui::NavigationController>(a);
    show(nav);
    nav->push(b, true);
    // B's transition is still running here. Its three closing calls must come before "C
    // willMoveIn", so that B has fully appeared before it starts to disappear.
    nav->push(c, true);
    ui::Animator::finishAllAnimations();
    EXPECT_EQ(take(), (Strings{"B willMoveIn", "A willDisappear", "B load", "B willAppear", "A didDisappear",
                               "B didAppear", "B didMoveIn", "C willMoveIn", "B willDisappear", "C load",
                               "C willAppear", "B didDisappear", "C didAppear", "C didMoveIn"}));
}

TEST_F(NavigationTest, SetViewControllersReplacesTheStackAndLinksParents) {
    auto a = make("A"), b = make("B"), c = make("C");
    auto nav = std::make_shared<ui::NavigationController>(a);
    show(nav);
    // Three kinds of change in one call: A leaves the stack and the screen, C enters both, and B
    // enters only the stack. B therefore gets the move calls but no load or appearance calls.
    nav->setViewControllers({b, c}, false);
    EXPECT_EQ(nav->viewControllers(), (ui::NavigationController::Stack{b, c}));
    EXPECT_EQ(a->parent(), nullptr);
    EXPECT_EQ(b->parent(), nav.get());
    EXPECT_EQ(take(), (Strings{"A willMoveOut", "B willMoveIn", "C willMoveIn", "A willDisappear", "C load",
                               "C willAppear", "A didDisappear", "C didAppear", "A didMoveOut", "B didMoveIn",
                               "C didMoveIn"}));
    EXPECT_FALSE(b->isViewLoaded()) << "a controller below the top loads when it shows";
    nav->setViewControllers({}, false);
    EXPECT_EQ(nav->viewControllers().size(), 2u) << "an empty stack is ignored";
}

// There is no navigation controller here, so A itself is the presenter. Both attempts are
// recorded, the refused one with its flag set, and neither E's view nor its completion is touched.
TEST_F(NavigationTest, PresentingWhilePresentingIsRefusedAndRecorded) {
    auto a = make("A"), d = make("D"), e = make("E");
    show(a);
    d->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    int completions = 0;
    ASSERT_TRUE(a->present(d, false, [&] { ++completions; }));
    EXPECT_EQ(take(), (Strings{"D load", "D willAppear", "D didAppear"})) << "a form sheet leaves A showing";
    EXPECT_EQ(completions, 0) << "the completion waits for the next main-queue turn";
    fnd::testing::drainMainQueue();
    EXPECT_EQ(completions, 1);
    // The sheet is 540 x 620: (768 - 540) / 2 = 114 from the left and (1024 - 620) / 2 = 202 from
    // the top.
    EXPECT_EQ(d->view()->frame(), fnd::Rect(114, 202, 540, 620)) << "centred on a 768 x 1024 tablet";

    EXPECT_FALSE(a->present(e, false, [&] { ++completions; }));
    fnd::testing::drainMainQueue();
    EXPECT_EQ(completions, 1);
    ASSERT_EQ(ui::testing::presentations().size(), 2u);
    EXPECT_FALSE(ui::testing::presentations()[0].refused);
    EXPECT_EQ(ui::testing::presentations()[0].style, ui::ModalPresentationStyle::FormSheet);
    EXPECT_TRUE(ui::testing::presentations()[1].refused);
    EXPECT_EQ(ui::testing::presentations()[1].presented.lock(), e);
    EXPECT_FALSE(e->isViewLoaded());
}

TEST_F(NavigationTest, DismissingTheLowerOfTwoPresentationsTakesBothDown) {
    auto a = make("A"), d = make("D"), e = make("E");
    show(a);
    a->present(d, false);
    d->present(e, false);
    EXPECT_EQ(ui::testing::presentedChain(), (std::vector<ui::ViewController*>{a.get(), d.get(), e.get()}));
    take();
    int completions = 0;
    // Called on A, which presents D, so D and what D presents both go. They come down one at a
    // time from the top: D appears again for a moment once E has left, then disappears itself. The
    // completion still runs once for the whole chain.
    a->dismiss(false, [&] { ++completions; });
    EXPECT_EQ(take(), (Strings{"E willDisappear", "D willAppear", "E didDisappear", "D didAppear",
                               "D willDisappear", "A willAppear", "D didDisappear", "A didAppear"}));
    fnd::testing::drainMainQueue();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(ui::testing::presentedChain(), (std::vector<ui::ViewController*>{a.get()}));
    EXPECT_EQ(e->view()->superview(), nullptr);
}

}  // namespace

namespace {

TEST_F(NavigationTest, TheBarShowsTheTopItemsAndABackButtonThatPops) {
    auto a = make("A"), b = make("B");
    auto nav = std::make_shared<ui::NavigationController>(a);
    show(nav);
    auto share = std::make_shared<ui::BarButtonItem>(ui::SystemItem::Action);
    auto done = std::make_shared<ui::BarButtonItem>("Done", ui::BarButtonItemStyle::Done);
    done->setWidth(60);
    // Items are laid out from the right edge inwards. On a bar 768 wide, done with its width of 60
    // starts at 708, and share with 44 starts at 768 - 60 - 44 = 664.
    b->navigationItem().setRightItems({done, share});
    b->setToolbarItems({std::make_shared<ui::BarButtonItem>(ui::SystemItem::Add)});
    EXPECT_TRUE(nav->navigationBar().leftItems().empty()) << "no back button at the root";

    nav->push(b, false);
    const double width = nav->navigationBar().bounds().size.width;
    EXPECT_EQ(done->frame(), fnd::Rect(width - 60, 0, 60, 44)) << "the first right item is outermost";
    EXPECT_EQ(share->frame(), fnd::Rect(width - 104, 0, 44, 44));
    EXPECT_EQ(share->barView(), &nav->navigationBar()) << "so a popover can anchor to it";
    ASSERT_EQ(nav->navigationBar().leftItems().size(), 1u);
    // The button takes its title from the controller below the top, so while B shows it reads "A".
    auto back = nav->navigationBar().leftItems()[0];
    EXPECT_EQ(back->title(), "A");
    EXPECT_EQ(nav->toolbar().items(), b->toolbarItems());

    take();
    // Pressing it must send the same calls as pop; finishing the animations lets the list hold the
    // whole sequence.
    ui::testing::press(*back);
    ui::Animator::finishAllAnimations();
    EXPECT_EQ(nav->topViewController(), a.get());
    EXPECT_EQ(take(), (Strings{"B willMoveOut", "B willDisappear", "A willAppear", "B didDisappear",
                               "A didAppear", "B didMoveOut"}));
    EXPECT_EQ(share->barView(), nullptr) << "items leave the bar with their controller";
}

}  // namespace

namespace {

TEST_F(NavigationTest, ControllersNotHeldBySharedPointersDegradeWithoutThrowing) {
    // A local object that no shared_ptr owns, so nothing can share ownership of the presenter. The
    // attempt is refused but still recorded.
    ui::ViewController loose;
    auto d = make("D");
    EXPECT_FALSE(loose.present(d, false)) << "refused, not thrown";
    EXPECT_TRUE(ui::testing::presentations().back().refused);

    ui::NavigationController nav(make("A"));
    // This navigation controller is in no window, so its appearance is driven by hand. Once it
    // counts as showing, the push below has a visible A to take away.
    nav.beginAppearanceTransition(true, false);
    nav.endAppearanceTransition();
    take();
    EXPECT_TRUE(nav.push(make("B"), true));
    EXPECT_EQ(take(), (Strings{"B willMoveIn", "A willDisappear", "B load", "B willAppear", "A didDisappear",
                               "B didAppear", "B didMoveIn"}))
        << "nothing can wait for the clock, so the push completes within the call";
}

}  // namespace

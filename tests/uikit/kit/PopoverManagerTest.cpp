/*
 * Drives the shared popover manager through presenting, replacing and dismissing, then checks
 * which popover is visible and which dismissals were announced. Presenting finishes on the main
 * queue, so the tests drain that queue before they expect a popover on screen; checks placed
 * before a drain are about what the call itself changed. The fixture listens for the did-dismiss
 * notification and keeps the notified objects in `posted`, which is how a user's tap is told from
 * a dismissal by code. Manager, controllers, application and animator hold process-wide state, so
 * the fixture resets it around the tests.
 */
#include <gtest/gtest.h>

#include <memory>

#include "foundation/NotificationCenter.h"
#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "ui/Animator.h"
#include "ui/Application.h"
#include "ui/Window.h"
#include "ui/controllers/ViewController.h"
#include "ui/controllers/WindowRoot.h"
#include "ui/controllers/testing/ControllerTesting.h"
#include "uikit/LRPopoverManager.h"
#include "uikit/TQKObjectHolder.h"

using tq::LRPopoverManager;

namespace {

class PopoverManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::testing::resetControllersForTesting();
        LRPopoverManager::resetForTesting();
        window->makeKeyAndVisible();
        anchor->setFrame(fnd::Rect(100, 200, 50, 30));
        window->addSubview(anchor);
        // The callback captures `this` and writes to `posted`, so the token has to be handed back
        // before the fixture is destroyed.
        token = fnd::NotificationCenter::defaultCenter().addObserver(
            tq::kLRUIPopoverControllerDidDismissNotification, fnd::Value(), nullptr,
            [this](const fnd::Notification& n) { posted.push_back(n.object); });
    }
    // The observer goes first, so that nothing the resets do can still reach `posted`. The drain
    // comes last and runs what is still queued while the window and anchor exist, rather than
    // inside the next test.
    void TearDown() override {
        fnd::NotificationCenter::defaultCenter().removeObserver(token);
        LRPopoverManager::resetForTesting();
        ui::testing::resetControllersForTesting();
        ui::Application::shared().resetForTesting();
        ui::Animator::resetForTesting();
        fnd::testing::drainMainQueue();
    }
    std::shared_ptr<ui::PopoverController> popover() {
        return std::make_shared<ui::PopoverController>(std::make_shared<ui::ViewController>());
    }

    // Declared ahead of the window and anchor, so manual time is in place before they are built
    // and outlasts them.
    fnd::testing::ScopedManualClock clock;
    std::shared_ptr<ui::Window> window = std::make_shared<ui::Window>();
    std::shared_ptr<ui::View> anchor = std::make_shared<ui::View>();
    std::vector<fnd::Value> posted;
    fnd::ObserverToken token;
};

}  // namespace

TEST_F(PopoverManagerTest, ASecondPresentationBeforeTheQueueRunsShowsOnlyTheSecond) {
    auto manager = LRPopoverManager::sharedManager();
    auto a = popover();
    auto b = popover();
    manager->presentPopoverController(a, fnd::Rect(0, 0, 50, 30), anchor, ui::PopoverArrowAny, true);
    fnd::testing::drainMainQueue();
    EXPECT_TRUE(a->isVisible());

    manager->presentPopoverController(b, fnd::Rect(0, 0, 50, 30), anchor, ui::PopoverArrowAny, true);
    manager->presentPopoverController(b, fnd::Rect(0, 0, 50, 30), anchor, ui::PopoverArrowAny, true);
    // Checked before the drain: the call itself takes `a` down and makes `b` current, without
    // waiting for the queue.
    EXPECT_FALSE(a->isVisible());
    EXPECT_EQ(manager->currentPopoverController(), b);
    fnd::testing::drainMainQueue();
    EXPECT_TRUE(b->isVisible());
    EXPECT_FALSE(a->isVisible());
    EXPECT_TRUE(posted.empty());  // dismissal by code posts nothing
}

TEST_F(PopoverManagerTest, OnlyTheUsersDismissalIsBroadcast) {
    auto manager = LRPopoverManager::sharedManager();
    auto b = popover();
    manager->presentPopoverController(b, fnd::Rect(0, 0, 50, 30), anchor, ui::PopoverArrowAny, false);
    fnd::testing::drainMainQueue();
    ASSERT_TRUE(ui::testing::tapOutsidePopover());
    fnd::testing::drainMainQueue();
    ASSERT_EQ(posted.size(), 1u);
    // The notification carries a holder around the popover, not the popover itself, so identity is
    // asked of the holder.
    auto holder = posted[0].objectAs<tq::TQKObjectHolder>();
    ASSERT_TRUE(holder);
    EXPECT_TRUE(holder->holds(b.get()));

    manager->setPermitCurrentPopoverControllerToDismiss(false);
    auto c = popover();
    manager->presentPopoverController(c, fnd::Rect(0, 0, 50, 30), anchor, ui::PopoverArrowAny, false);
    EXPECT_TRUE(manager->permitCurrentPopoverControllerToDismiss());  // set again for each new popover
    // A refusal given before presenting is lost, as the line above shows, so it is given after the
    // call and before the drain that brings `c` up.
    manager->setPermitCurrentPopoverControllerToDismiss(false);
    fnd::testing::drainMainQueue();
    // The tap's result is ignored here; what counts is that `c` survives it.
    ui::testing::tapOutsidePopover();
    EXPECT_TRUE(c->isVisible());
}

TEST_F(PopoverManagerTest, DismissalByCodeAlsoClosesWhatThePhoneFallbackPresented) {
    auto manager = LRPopoverManager::sharedManager();
    auto root = std::make_shared<ui::ViewController>();
    ui::setRootViewController(*window, root);
    auto sheet = std::make_shared<ui::ViewController>();
    ASSERT_TRUE(root->present(sheet, false));
    // The manager is given the presenting controller, not the sheet; the dismissal below must
    // clear what `root` presents.
    manager->setCurrentiPhoneVC(root);
    auto p = popover();
    manager->presentPopoverController(p, fnd::Rect(0, 0, 50, 30), anchor, ui::PopoverArrowAny, false);
    fnd::testing::drainMainQueue();
    manager->dismissCurrentPopoverController(false);
    // Animations are finished before the drain, so that anything their completion puts on the main
    // queue has run by the time of the checks.
    ui::Animator::finishAllAnimations();
    fnd::testing::drainMainQueue();
    EXPECT_FALSE(p->isVisible());
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_TRUE(posted.empty());
}

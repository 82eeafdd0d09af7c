// The shell's gadget set-up over application definitions that a real login
// and first sync against the loopback server brought into the store.
#include <gtest/gtest.h>

#include "foundation/ClassRegistry.h"
#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/NotificationRecorder.h"
#include "navigation/TQKMenuBarViewController.h"
#include "ui/ImageView.h"
#include "navigation/TQKNavigationController.h"
#include "navigation/TQKNavigationViewController.h"
#include "shell/TQCGadget.h"
#include "shell/TQCGadgetController.h"
#include "ui/Animator.h"
#include "ui/Device.h"
#include "ui/Window.h"
#include "ui/controllers/WindowRoot.h"
#include "zelmore/sync/SyncedDeviceFixture.h"

namespace {

// Signs a device in through a first sync, then builds the navigation shell and checks what it
// shows. The fixture names the dataset and undoes shared state, while the test loads the roles,
// registers one gadget class and recreates the controllers before it hosts the shell in a window,
// since roles and registered classes decide the list. The gadget shows a plain screen titled with
// its own name, so the title on the navigation stack tells which gadget was opened.
class NavSyncGadget : public tq::TQCGadget {
  public:
    void show() override {
        auto screen = std::make_shared<ui::ViewController>();
        screen->setTitle(name());
        tq::TQKNavigationViewController::sharedInstance()->showViewController(screen, false);
    }
};

// Keeps the order of the items, so one comparison checks both the selection and the sorting.
std::vector<std::string> syncedLabels(const std::vector<std::shared_ptr<tq::TQMItem>>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item->valueForKey("label").stringValue());
    return out;
}

class SyncedGadgetsTest : public logintest::SyncedDeviceFixture {
  protected:
    std::string datasetFolder() override { return std::string(TQ_FIXTURES_DIR) + "/syncserver/navigation"; }
    // Pending animations and queued work are finished first, while the window and shell they may
    // use still exist; the shared objects are reset after that.
    void TearDown() override {
        ui::Animator::finishAllAnimations();
        fnd::testing::waitUntilIdle();
        fnd::testing::drainMainQueue();
        // The window is null when the test stopped at an assertion before creating it.
        if (window) ui::setRootViewController(*window, nullptr);
        shell.reset();
        tq::TQKNavigationViewController::resetForTesting();
        tq::TQCGadgetController::resetForTesting();
        fnd::ClassRegistry<tq::TQCGadget>::shared().resetForTesting();
        // The device object is shared, so the pad idiom and landscape set by the test are turned
        // back.
        ui::Device::current().setIdiom(ui::Idiom::Phone);
        ui::Device::current().setOrientation(ui::InterfaceOrientation::Portrait);
        SyncedDeviceFixture::TearDown();
    }
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<tq::TQKNavigationViewController> shell;
};

TEST_F(SyncedGadgetsTest, OnlyPermittedRegisteredListedDefinitionsInSortOrderAndTheFirstOpens) {
    // A fatal failure inside a helper ends just the helper; the macro ends the test too.
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    // The host loads the synced roles, which decide the gadgets.
    tq::TQMDataManager::sharedInstance()->loadRolesFromDatabase();
    ASSERT_EQ(tq::TQMDataManager::sharedInstance()->allItemsOfType("AppDef").size(), 6u);

    auto& classes = fnd::ClassRegistry<tq::TQCGadget>::shared();
    classes.resetForTesting();
    classes.add<NavSyncGadget>("NavSyncGadget");
    tq::TQCGadgetController::resetForTesting();
    tq::TQCGadgetController::sharedInstance();
    ui::Device::current().setIdiom(ui::Idiom::Pad);
    ui::Device::current().setOrientation(ui::InterfaceOrientation::LandscapeLeft);
    tq::TQKNavigationViewController::resetForTesting();
    window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
    shell = tq::TQKNavigationViewController::sharedInstance();
    ui::setRootViewController(*window, shell);
    shell->view();
    ASSERT_TRUE(fnd::testing::runUntil([&] { return shell->mainNavigationController() != nullptr; }, 10));

    EXPECT_EQ(syncedLabels(shell->appDefs()), (std::vector<std::string>{"Visits", "Orders"}));
    ASSERT_TRUE(shell->menuBarViewController()->appDefs());
    EXPECT_EQ(syncedLabels(*shell->menuBarViewController()->appDefs()), (std::vector<std::string>{"Visits", "Orders"}));
    const auto& stack = shell->mainNavigationController()->viewControllers();
    ASSERT_EQ(stack.size(), 1u);
    EXPECT_EQ(stack[0]->title(), "Visits");
    EXPECT_TRUE(shell->isDiscussable());

    // A failed heartbeat (ping 0) clears the connection image.
    auto imageView = shell->menuBarViewController()->networkImageView();
    // An image is set first, so that finding none later shows it was cleared.
    imageView->setImage(gfx::Image());
    // Recording starts before the trigger, or the notification could be missed.
    fnd::testing::NotificationRecorder ended{"ZelmoreNetworkTestEnd"};
    syncserver::FaultRule broken;
    broken.path = "/tz/api/monitoring/heartbeats";
    broken.status = 500;
    server->addFault(broken);
    controller().reachabilityChanged();
    ASSERT_TRUE(waitFor([&] { return ended.count() > 0 && stateThreadIdle(); }));
    EXPECT_EQ(controller().pingInMS(), 0);
    // Runs what is still queued on the main queue before the image is read.
    fnd::testing::drainMainQueue();
    EXPECT_FALSE(imageView->image().has_value());
}

}  // namespace

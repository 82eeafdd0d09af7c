// A host launched against the loopback sync server with the login dataset:
// the start-up order, the store, the style, the screens up to the main
// screen; and the ways start-up stops or warns.
#include "AppFixture.h"
#include "foundation/DeviceInfo.h"
#include "foundation/DispatchQueue.h"
#include "foundation/UserDefaults.h"
#include "store/TQMDataManager.h"
#include "ui/controllers/PopoverController.h"
#include "uikit/LRPopoverManager.h"
#include "uikit/TQKStyleManager.h"

namespace shellapp {
namespace {

// Launches the host through ui::Application and checks what start-up leaves in the store, the
// appearance, the push registration, the window and the log. SetUp supplies a system version that
// raises no exit alert and one index, which later shows whether start-up got as far as handing the
// host's indexes to the store. One test goes on through the first sync to the main screen; the
// others change an input before launch and check what is held back. TearDown resets the popover
// manager and device info before the base fixture.
class StartupTest : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        if (HasFatalFailure()) return;
        fnd::DeviceInfo::current().setSystemVersion("8.2");
        host->indexes = {std::make_shared<tq::TQMIndex>(std::nullopt, "Order", std::vector<std::string>{"customerNo"})};
    }
    void TearDown() override {
        tq::LRPopoverManager::resetForTesting();
        fnd::DeviceInfo::resetForTesting();
        AppFixture::TearDown();
    }
    // Compares pointers, so only the very object the host supplied counts, not an equal index on
    // the same field. It reads indexes[0], so the host's list must not be empty.
    bool holdsHostIndex() {
        for (const auto& index : tq::TQMDataManager::sharedInstance()->indexesToCreate())
            if (index == host->indexes[0]) return true;
        return false;
    }
    // Returns the matched prefixes and not the lines, since the values depend on the device. Order
    // and repeats are kept, so a fact logged twice or out of turn fails the comparison.
    std::vector<std::string> factLines() {
        std::vector<std::string> facts;
        for (const auto& line : logs->lines())
            for (const char* prefix : {"Application: ", "Build Version: ", "Device Name: ", "Device UUID: ",
                                       "Device Model: ", "OS Version: "})
                if (line.rfind(prefix, 0) == 0) facts.push_back(prefix);
        return facts;
    }
};

TEST_F(StartupTest, LaunchOpensTheStoreAndReachesTheMainScreenAfterTheFirstSync) {
    // Set before launch, because launch is what acts on the flag and clears it.
    fnd::UserDefaults::standard().setBool("resetDataOnNextLaunch", true);
    registerWithCount(5);
    ASSERT_TRUE(ui::Application::shared().launch(host));
    EXPECT_FALSE(fnd::UserDefaults::standard().boolForKey("resetDataOnNextLaunch"));
    EXPECT_EQ(factLines(), (std::vector<std::string>{"Application: ", "Build Version: ", "Device Name: ",
                                                     "Device UUID: ", "Device Model: ", "OS Version: "}));
    auto store = tq::TQMDataManager::sharedInstance();
    EXPECT_EQ(store->dbName(), "ShellTest");
    EXPECT_EQ(store->modelClassPrefix(), "TQX");
    EXPECT_TRUE(holdsHostIndex());
    ASSERT_TRUE(host->window());
    EXPECT_TRUE(host->window()->isKeyWindow());
    const auto& look = ui::Appearance::shared();
    EXPECT_EQ(look.tableSeparatorStyle, std::optional<int>(1));
    EXPECT_EQ(look.barButtonTint, std::optional<gfx::Color>(gfx::Color::white(1)));
    EXPECT_EQ(look.searchBarBackgroundColor, tq::TQKStyleManager::colorForKey("globalSearchBarTintColor"));
    EXPECT_EQ(dev::PushService::shared().registeredTypes(), 7);

    bool sawProgress = false;
    // The flag latches: the progress screen has given way to the main screen by the end, so it
    // must be noted while the sync runs.
    ASSERT_NO_FATAL_FAILURE(syncUntilMainScreen([&] { sawProgress = sawProgress || progressScreen() != nullptr; }));
    EXPECT_TRUE(host->uprgaded());
    EXPECT_TRUE(sawProgress);
    EXPECT_EQ(root(), host->lastMainScreen.lock().get());

    // After launch the sync controller's popover dismissal and alerts reach the kit.
    auto anchor = std::make_shared<ui::View>(fnd::Rect{100, 200, 50, 30});
    host->window()->addSubview(anchor);
    auto popover = std::make_shared<ui::PopoverController>(std::make_shared<ui::ViewController>());
    tq::LRPopoverManager::sharedManager()->presentPopoverController(popover, fnd::Rect{0, 0, 50, 30}, anchor,
                                                                    ui::PopoverArrowAny, false);
    settle();
    // Without a popover that is really showing, its absence after the logout would prove nothing.
    ASSERT_TRUE(popover->isVisible());
    controller().logoutWithMessage(std::string("bye"));
    settle();
    EXPECT_FALSE(popover->isVisible());
    tq::TZCSyncController::showServerIsNotReachableInfoAlert();
    settle();
    EXPECT_FALSE(ui::Alert::visibleAlerts().empty());
}

TEST_F(StartupTest, ADatabaseThatDoesNotOpenStopsStartUp) {
    // The path runs through a folder that is not there, so the open fails. launch still returns
    // true; the stop shows in the later steps that did not happen: index, style, upgrade and the
    // controller's delegate.
    host->databaseName = "missing/folder/ShellTest";
    ASSERT_TRUE(ui::Application::shared().launch(host));
    settle();
    EXPECT_TRUE(logs->contains("CRITICAL! Database could not be opened!"));
    EXPECT_FALSE(holdsHostIndex());
    EXPECT_FALSE(ui::Appearance::shared().tableSeparatorStyle.has_value());
    EXPECT_FALSE(host->uprgaded());
    EXPECT_FALSE(controller().appDelegate());
}

TEST_F(StartupTest, AnOldSystemGetsTheExitAlertWhileTheStoreOpensBehindIt) {
    fnd::DeviceInfo::current().setSystemVersion("6.1");
    host->defaultStyle = false;
    std::vector<int> exits;
    // The handler records the exit code in place of ending the process, so the test can go on to
    // check for a single exit with code 1.
    fnd::Process::setExitHandlerForTesting([&exits](int code) { exits.push_back(code); });
    ASSERT_TRUE(ui::Application::shared().launch(host));
    EXPECT_EQ(tq::TQMDataManager::sharedInstance()->dbName(), "ShellTest");
    EXPECT_FALSE(ui::Appearance::shared().tableSeparatorStyle.has_value());  // the host asked for no style
    ASSERT_EQ(ui::Alert::visibleAlerts().size(), 1u);
    auto alert = ui::Alert::visibleAlerts()[0];
    EXPECT_EQ(alert->title(), "iOS Compatbility");
    EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"Exit"}));
    alert->dismissWithClickedButton(0);
    settle();
    EXPECT_EQ(exits, (std::vector<int>{1}));
}

}  // namespace
}  // namespace shellapp

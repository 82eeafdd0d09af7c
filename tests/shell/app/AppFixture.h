#pragma once
// A host application over the loopback sync server of the login tests: its
// delegate derives from the shell's, with a window of its own so the hooks
// can be driven without a launch.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "core/SharedInstanceSlot.h"
#include "datamodel/TQMIndex.h"
#include "device/PushService.h"
#include "foundation/Process.h"
#include "foundation/testing/RunLoopTesting.h"
#include "net/ResponseCache.h"
#include "support/RecordedLog.h"
#include "ui/Button.h"
#include "shell/LoginScreens.h"
#include "shell/StandInLoginScreens.h"
#include "shell/TQCAbstractAppDelegate.h"
#include "shell/TQCGadgetController.h"
#include "statements/TQMStatementServices.h"
#include "ui/Appearance.h"
#include "ui/Window.h"
#include "ui/controllers/Alert.h"
#include "ui/controllers/ViewController.h"
#include "ui/controllers/WindowRoot.h"
#include "zelmore/TZCSyncSocketHandler.h"
#include "zelmore/TZCSyncThreads.h"
#include "zelmore/TZCSyncEventLogger.h"
#include "zelmore/login/LoginFixture.h"

namespace shellapp {

class TestHost : public tq::TQCAbstractAppDelegate {
  public:
    std::shared_ptr<ui::ViewController> enterMainApplicationWindow() override {
        ++mainScreens;
        auto screen = std::make_shared<ui::ViewController>();
        lastMainScreen = screen;
        return screen;
    }
    std::vector<std::shared_ptr<tq::TQMIndex>> applicationIndexes() override { return indexes; }
    std::string loginBackgroundImage() override { return "background"; }
    std::string applicationLogoImage() override { return "logo"; }
    std::string dbName() override { return databaseName; }
    std::string classPrefix() override { return "TQX"; }
    bool usesDefaultStyle() override { return defaultStyle; }
    void useWindow() { setWindow(std::make_shared<ui::Window>(fnd::Rect{0, 0, 320, 480})); }
    // What a launch wires, without the launch.
    void installServicesWithoutLaunch() { installLibraryServices(); }

    std::atomic<int> mainScreens{0};
    std::weak_ptr<ui::ViewController> lastMainScreen;
    std::vector<std::shared_ptr<tq::TQMIndex>> indexes;
    std::string databaseName = "ShellTest";
    bool defaultStyle = true;
};

class AppFixture : public logintest::LoginFixture {
  protected:
    // The login tests' small dataset: a first sync of the 4000-item demo
    // dataset under the sanitizers takes minutes on a loaded machine.
    void SetUp() override {
        LoginFixture::SetUp();
        if (HasFatalFailure()) return;
        // A launch wraps the statement services in the shell's; the store's
        // own come back at the end for the tests that run after this one.
        previousStatementServices = tq::SharedInstanceSlot<tq::TQMStatementServices>::ofType().get();
        tq::TZCSyncSocketHandler::resetForTesting();
        tq::TQCGadgetController::resetForTesting();
        tq::LoginScreens::setShared(nullptr);
        ui::Appearance::shared().resetForTesting();
        ui::Alert::resetForTesting();
        dev::PushService::shared().resetForTesting();
        host = std::make_shared<TestHost>();
    }
    // Ends what a launch started: the push socket (before the server goes),
    // the state thread and the data threads.
    void stopLaunchThreads() {
        tq::TZCSyncSocketHandler::resetForTesting();
        // The state thread may be waiting for the main queue (a change
        // broadcast to the screens): it is stopped from another thread while
        // this one runs the main queue.
        std::atomic<bool> stateThreadStopped{false};
        std::thread stopper([&] {
            controller().stopThreadsForTesting();
            stateThreadStopped = true;
        });
        EXPECT_TRUE(fnd::testing::runUntil([&] { return stateThreadStopped.load(); }));
        stopper.join();
        fnd::testing::waitUntilIdle(10);
        fnd::testing::drainMainQueue();
        if (auto threads = tq::TZCSyncThreads::shared()) threads->stopThreadsForTesting();
        fnd::testing::waitUntilIdle(10);
        tq::TZCSyncThreads::setShared(nullptr);
    }
    void TearDown() override {
        stopLaunchThreads();
        tq::TZCSyncEventLogger::sharedInstance().setDelegate({});
        tq::TZCSyncController::setPopoverDismisser(nullptr);
        tq::TQMStatementServices::setShared(previousStatementServices);
        ui::Application::shared().resetForTesting();
        ui::resetRootViewControllersForTesting();
        ui::Alert::resetForTesting();
        ui::Appearance::shared().resetForTesting();
        dev::PushService::shared().resetForTesting();
        fnd::Process::setExitHandlerForTesting(nullptr);
        tq::TQCGadgetController::resetForTesting();
        tq::LoginScreens::setShared(nullptr);
        host.reset();
        LoginFixture::TearDown();
    }
    ui::ViewController* root() { return host->window() ? ui::rootViewController(*host->window()) : nullptr; }
    tq::StandInLoginScreens::Login* loginScreen() { return dynamic_cast<tq::StandInLoginScreens::Login*>(root()); }
    tq::StandInLoginScreens::Progress* progressScreen() {
        return dynamic_cast<tq::StandInLoginScreens::Progress*>(root());
    }
    // Runs the sync controller's ticks after a launch until the host's main
    // screen is made, calling `afterTick` once the queues are idle after each.
    void syncUntilMainScreen(const std::function<void()>& afterTick = {}) {
        auto dataIdle = [] {
            auto threads = tq::TZCSyncThreads::shared();
            return threads && threads->openRequestCount() == 0 && threads->openProcessingCount() == 0;
        };
        for (int i = 0; i < 300 && host->mainScreens == 0; ++i) {
            ASSERT_NO_FATAL_FAILURE(tick());
            ASSERT_TRUE(waitFor([&] { return dataIdle() && stateThreadIdle(); }, 120));
            fnd::testing::drainMainQueue();
            if (afterTick) afterTick();
        }
        ASSERT_TRUE(waitFor([&] { return host->mainScreens > 0; }, 60)) << ::testing::PrintToString(requestPaths());
    }
    void settle() {
        fnd::testing::waitUntilIdle();
        fnd::testing::drainMainQueue();
    }

    std::shared_ptr<TestHost> host;
    std::shared_ptr<tq::TQMStatementServices> previousStatementServices;
};

}  // namespace shellapp

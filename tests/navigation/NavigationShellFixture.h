/*
 * Runs the real navigation shell and store with a fake sync service, isolated per test. SetUp
 * points the process-wide services at a new folder and store, and TearDown detaches them again. A
 * test first saves its app definitions and sets gadgetScreenMaker(), then calls loadShell(); when
 * a gadget is shown, NavTestGadget asks the maker for a screen by the gadget's name and hands it
 * to the shared shell. Afterwards drain() lets queued work finish and settle() moves the clock.
 * The menu helpers dereference the window and the shell, so they need loadShell() first.
 */
#pragma once
// The shell over the shared store opened in a temporary folder, on a
// landscape tablet (1024×768) under a manual clock, with a test gadget class
// whose show() puts the screen the test chose on the shell's main stack.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "NavigationTestScreens.h"
#include "support/TempDir.h"
#include "datamodel/StoreServices.h"
#include "datamodel/SyncServices.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "foundation/ClassRegistry.h"
#include "foundation/FileLocations.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "navigation/TQKDiscussionCount.h"
#include "navigation/TQKHamburgerMenuViewController.h"
#include "navigation/TQKInfoPopoverSource.h"
#include "navigation/TQKMenuBarViewController.h"
#include "navigation/TQKNavigationController.h"
#include "navigation/TQKNavigationViewController.h"
#include "navigation/TQKPickerScreens.h"
#include "navigation/TQKSearchFilterScreens.h"
#include "shell/TQCGadget.h"
#include "shell/TQCGadgetController.h"
#include "store/StoreTestSupport.h"
#include "store/TQMDataManager.h"
#include "store/frame/StoreFixture.h"
#include "ui/Animator.h"
#include "ui/Button.h"
#include "ui/Device.h"
#include "ui/TableView.h"
#include "ui/Window.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/WindowRoot.h"
#include "ui/testing/Finger.h"

namespace navtest {

// appDef() fills these fields; hideInNavBar is the one it can leave unset.
inline const char* kNavAppDef = R"({"type":"AppDef","category":"config","fields":[
  {"name":"gadgetId","primary":true},{"name":"gadgetClass"},{"name":"label"},
  {"name":"hideInNavBar","dataType":"boolean"},{"name":"sortOrder","dataType":"int"}]})";
inline const char* kNavDiscussionConfig = R"({"type":"DiscussionConfig","category":"config","fields":[
  {"name":"configId","primary":true}]})";
inline const char* kNavFunctionMap = R"({"type":"FunctionMap","category":"config","fields":[
  {"name":"mapId","primary":true},{"name":"name"},{"name":"label"}]})";
// No field is marked primary here, unlike in the schemas above; definition() tells its items apart
// by client id.
inline const char* kNavDefinition = R"({"type":"Definition","category":"config","fields":[
  {"name":"defType","dataType":"string"},{"name":"type","dataType":"string"},
  {"name":"definition","dataType":"string"}]})";

// What the test gadget shows: set by the test before the shell loads.
inline std::function<std::shared_ptr<ui::ViewController>(const std::string& gadget)>& gadgetScreenMaker() {
    // A static inside an inline function is one object for the whole program, so a maker set in a
    // test file is the one the gadget reads. It is returned by reference so that callers can
    // assign to it.
    static std::function<std::shared_ptr<ui::ViewController>(const std::string&)> maker;
    return maker;
}

// Registered under the class name that appDef() uses by default, so a saved definition leads to
// this gadget unless the test names another class.
class NavTestGadget : public tq::TQCGadget {
  public:
    void show() override {
        auto& maker = gadgetScreenMaker();
        // SetUp leaves the maker empty, and calling an empty std::function throws. Without a
        // maker, or when it returns null, the gadget shows nothing.
        if (!maker) return;
        if (auto screen = maker(name())) tq::TQKNavigationViewController::sharedInstance()->showViewController(screen, false);
    }
};

class NavigationShellFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ui::Device::current().setIdiom(ui::Idiom::Pad);
        ui::Device::current().setOrientation(ui::InterfaceOrientation::LandscapeLeft);
        // The folder is redirected before the store is opened, so that its files land in the
        // temporary directory.
        fnd::FileLocations::setRoot(dir.path());
        fnd::UserDefaults::resetForTesting(dir.file("prefs.defaults"));
        sync->community = "north";
        tq::SyncServices::setShared(sync);
        store = tq::TQMDataManager::sharedInstance();
        ASSERT_TRUE(store->openDatabaseWithName("Navigation"));
        // The schemas need the open database, and have to be known before the helpers below create
        // items of these types.
        ASSERT_TRUE(storetest::registerSchemas(*store, {kNavAppDef, kNavDiscussionConfig, kNavFunctionMap, kNavDefinition}));
        tq::StoreServices::setShared(store);
        tq::TQCGadgetController::resetForTesting();
        auto& classes = fnd::ClassRegistry<tq::TQCGadget>::shared();
        // Clears the registry first, so that the test gadget is the only class registered here.
        classes.resetForTesting();
        classes.add<NavTestGadget>("NavTestGadget");
        // Drops the shell of an earlier test, so that loadShell() gets a new one for this store.
        tq::TQKNavigationViewController::resetForTesting();
        gadgetScreenMaker() = nullptr;
    }
    void TearDown() override {
        // Pending work finishes while the shell and the store still exist. Ending the animations
        // can queue more work, hence the further drain after it.
        drain();
        ui::Animator::finishAllAnimations();
        fnd::testing::drainMainQueue();
        // Releases whatever the test's lambda captured before the objects around it are taken
        // down.
        gadgetScreenMaker() = nullptr;
        // The window is null when the test never loaded the shell. The root is cleared first, so
        // the window no longer holds the shell when the fixture and the singleton let go of it.
        if (window) ui::setRootViewController(*window, nullptr);
        shell.reset();
        tq::TQKNavigationViewController::resetForTesting();
        tq::TQKSearchFilterScreens::setShared(nullptr);
        tq::TQKInfoPopoverSource::setShared(nullptr);
        tq::TQKDiscussionCount::setShared(nullptr);
        tq::TQKPickerScreens::setShared(nullptr);
        tq::TQCGadgetController::resetForTesting();
        fnd::ClassRegistry<tq::TQCGadget>::shared().resetForTesting();
        // Closed only after the shell and the gadget controller, its users, have been reset.
        store->closeDatabase();
        tq::StoreServices::setShared(nullptr);
        tq::SyncServices::setShared(nullptr);
        fnd::FileLocations::resetForTesting();
        ui::Device::current().setIdiom(ui::Idiom::Phone);
        ui::Device::current().setOrientation(ui::InterfaceOrientation::Portrait);
    }

    std::shared_ptr<tq::TQMItem> saveItem(const std::string& type, const fnd::Dictionary& fields) {
        return storetest::saveReceivedItem(*store, type, fields);
    }
    void appDef(const std::string& id, const std::string& label, int sortOrder, fnd::Value hidden = false,
                const std::string& className = "NavTestGadget") {
        fnd::Dictionary fields{{"gadgetId", fnd::Value(id)},
                               {"gadgetClass", fnd::Value(className)},
                               {"label", fnd::Value(label)},
                               {"sortOrder", fnd::Value(sortOrder)}};
        // A nil value leaves the field out of the item altogether, which differs from the default,
        // a stored false.
        if (!hidden.isNil()) fields["hideInNavBar"] = hidden;
        saveItem("AppDef", fields);
    }
    void definition(const std::string& defType, const std::string& key, const fnd::Dictionary& members) {
        // The counter is never reset, so ids run on through the process as NAVDEF1, NAVDEF2 and so
        // on, and no two definitions share one.
        static int counter = 0;
        auto item = store->itemInstanceForTypeName("Definition");
        ASSERT_TRUE(item);
        item->header()->setClientId("NAVDEF" + std::to_string(++counter));
        item->setValueForKey("defType", fnd::Value(defType));
        item->setValueForKey("type", fnd::Value(key));
        item->setValueForKey("definition", fnd::Value(members));
        store->updateDefinitionItem(item);
    }
    // Makes the window with the shell as its root and loads the shell.
    void loadShell() {
        // Called only so that the controller exists before the shell loads; the result is not
        // needed.
        tq::TQCGadgetController::sharedInstance();
        window = std::make_shared<ui::Window>();
        window->makeKeyAndVisible();
        shell = tq::TQKNavigationViewController::sharedInstance();
        ui::setRootViewController(*window, shell);
        // Asking for the view loads the shell, so definitions and the screen maker must be in
        // place by now.
        shell->view();
        drain();
    }
    // Background work can post to the main queue, and what runs there can start background work
    // again. Two rounds cover one such return; a longer chain needs another call.
    void drain() {
        fnd::testing::waitUntilIdle();
        fnd::testing::drainMainQueue();
        fnd::testing::waitUntilIdle();
        fnd::testing::drainMainQueue();
    }
    // Runs what the clock step made due on the main queue. Unlike drain(), it does not wait for
    // background work.
    void settle(double seconds = 0.31) {
        clock->advance(seconds);
        fnd::testing::drainMainQueue();
    }
    tq::TQKMenuBarViewController& menuBar() { return *shell->menuBarViewController(); }
    // A function map of the store's FunctionMap type.
    std::shared_ptr<tq::TQMItem> functionMap(const std::string& name, const std::string& label) {
        // The map is only built in memory, not saved, and its name doubles as its mapId.
        auto map = store->itemInstanceForTypeName("FunctionMap");
        map->setValueForKey("mapId", fnd::Value(name));
        map->setValueForKey("name", fnd::Value(name));
        map->setValueForKey("label", fnd::Value(label));
        return map;
    }
    // Taps the menu bar's hamburger button; the menu in the left drawer with
    // its rows loaded, or none (with a failure) when it did not open.
    std::shared_ptr<tq::TQKHamburgerMenuViewController> openHamburgerMenu() {
        ui::testing::Finger(*window).tap(*menuBar().hamburgerButton());
        // Completes the drawer's opening at once, so that its content can be read without moving
        // the clock.
        ui::Animator::finishAllAnimations();
        auto nav = std::dynamic_pointer_cast<ui::NavigationController>(shell->leftDrawerCurrentViewController());
        // The drawer holds a navigation controller, and the menu is the first screen on its stack.
        auto menu = nav ? std::dynamic_pointer_cast<tq::TQKHamburgerMenuViewController>(nav->viewControllers().front())
                        : nullptr;
        if (!menu) {
            ADD_FAILURE() << "the hamburger menu did not open";
            return nullptr;
        }
        menu->tableView()->reloadData();
        return menu;
    }
    // Screens made here share the fixture's log, so calls on several of them are recorded in one
    // common order.
    std::shared_ptr<RecordingScreen> screen(const std::string& name) {
        return std::make_shared<RecordingScreen>(name, log);
    }

    // Members are destroyed in reverse order: the shell, window and store pointers go before the
    // temporary folder, and the manual clock goes last.
    fnd::testing::ScopedManualClock clock;
    tqtest::TempDir dir{"navshell"};
    std::shared_ptr<storetest::FakeSync> sync = std::make_shared<storetest::FakeSync>();
    std::shared_ptr<tq::TQMDataManager> store;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<tq::TQKNavigationViewController> shell;
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
};

}  // namespace navtest

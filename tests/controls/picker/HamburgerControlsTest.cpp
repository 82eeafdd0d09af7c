// The hamburger menu over the installed controls: its "Views:" row opens the
// real item picker and its context button the real statement list.
#include <gtest/gtest.h>

#include "controls/ControlsPickerScreens.h"
#include "controls/TQKItemSelectViewController.h"
#include "controls/TQKMultiLineSelectViewController.h"
#include "navigation/NavigationShellFixture.h"
#include "navigation/TQCHamburgerMenuDelegate.h"
#include "navigation/TQKHamburgerMenuViewController.h"
#include "navigation/TQKPickerScreens.h"
#include "statements/TQKContext.h"
#include "uikit/LRPopoverManager.h"
#include "ui/Animator.h"
#include "ui/controllers/PopoverController.h"
#include "ui/TableView.h"
#include "ui/controllers/NavigationController.h"
#include "ui/testing/Finger.h"
#include "uikit/TQKSearchBar.h"

namespace {

// Used only by the statement list test. The labelRow fields hold statements that are evaluated
// against the item in the context, not finished text.
const char* kHamburgerControlsContextEntry = R"({"type":"ContextEntry","category":"config","fields":[
  {"name":"entry","dataType":"string","primary":true},{"name":"itemType","dataType":"string"},
  {"name":"sortOrder","dataType":"int"},{"name":"disableRemove","dataType":"boolean"},
  {"name":"labelRow1","dataType":"string"},{"name":"labelRow2","dataType":"string"},
  {"name":"touchAction","dataType":"jsonElement"}]})";
const char* kHamburgerControlsAccount = R"({"type":"Account","category":"sales","fields":[
  {"name":"code","dataType":"string","primary":true},{"name":"name","dataType":"string"},
  {"name":"region","dataType":"string"}]})";

// Opens the menu over a host screen that the test owns, so a choice made in a control can be read
// back from `host`.
class HamburgerControlsTest : public navtest::NavigationShellFixture {
  protected:
    void SetUp() override {
        NavigationShellFixture::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so this one has to
        // stop by itself.
        if (HasFatalFailure()) return;
        tq::ControlsPickerScreens::install();
        appDef("maps", "Maps", 1);
        host = std::make_shared<navtest::MapsScreen>("host", log);
        // The order counts: row 1 of the picker must stand for maps[1], "Daily".
        for (const char* name : {"Weekly", "Daily"}) host->maps.push_back(functionMap(name, name));
        // Set before the shell loads, so the shell is given this host as its gadget screen.
        navtest::gadgetScreenMaker() = [this](const std::string&) { return host; };
        loadShell();
        menu = openHamburgerMenu();
        ASSERT_TRUE(menu);
    }
    void TearDown() override {
        // The context is shared by the process, and one test puts an account from this fixture's
        // store into it, so it is reset before the base takes the rest down.
        tq::TQKContext::resetForTesting();
        NavigationShellFixture::TearDown();
    }
    std::shared_ptr<navtest::MapsScreen> host;
    std::shared_ptr<tq::TQKHamburgerMenuViewController> menu;
};

TEST_F(HamburgerControlsTest, TheViewsRowOpensTheItemPickerAndATapChoosesTheMap) {
    menu->tableView()->tapRow(fnd::IndexPath::forRow(0, 0));
    // Ends the push, so the picker can be read as the top controller.
    ui::Animator::finishAllAnimations();
    auto picker = std::dynamic_pointer_cast<tq::TQKItemSelectViewController>(
        menu->navigationController()->topViewController()->shared_from_this());
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->itemType(), "FunctionMap");
    EXPECT_FALSE(picker->multiSelectEnabled());
    ASSERT_TRUE(picker->searchBar());
    EXPECT_TRUE(picker->searchBar()->isHidden());
    auto table = picker->tableView();
    ASSERT_TRUE(table);
    ASSERT_EQ(table->numberOfRows(0), 2);

    table->tapRow(fnd::IndexPath::forRow(1, 0));
    // The choice is checked only after the main queue has run.
    fnd::testing::drainMainQueue();
    ASSERT_EQ(host->selected.size(), 1u);
    EXPECT_EQ(host->selected[0], host->maps[1]);
}

TEST_F(HamburgerControlsTest, TheContextButtonOpensTheStatementListWithTheEntryLines) {
    // The types must be known to the store before items of them are saved.
    ASSERT_TRUE(storetest::registerSchemas(*store, {kHamburgerControlsContextEntry, kHamburgerControlsAccount}));
    // Itemtype ties the entry to accounts. For Acme, `name` gives the first line, and the quoted
    // "Region" followed by the field gives "Region EU".
    saveItem("ContextEntry", {{"entry", fnd::Value("Customer")},
                              {"itemType", fnd::Value("Account")},
                              {"sortOrder", fnd::Value(1)},
                              {"labelRow1", fnd::Value("name")},
                              {"labelRow2", fnd::Value("\"Region\" region")}});
    auto account = saveItem("Account", {{"code", fnd::Value("A1")}, {"name", fnd::Value("Acme")}, {"region", fnd::Value("EU")}});
    // Reset after the entry is saved, so the context used below starts with that entry already in
    // the store.
    tq::TQKContext::resetForTesting();
    drain();
    tq::TQKContext::context()->addItem(fnd::Value(account));

    menu->contextButtonPressed(*menu->contextButton());
    auto popover = tq::LRPopoverManager::sharedManager()->currentPopoverController();
    ASSERT_TRUE(popover);
    auto list = std::dynamic_pointer_cast<tq::TQKMultiLineSelectViewController>(popover->content());
    ASSERT_TRUE(list);
    // These are checked before use because calling an unset handler would throw and hide the real
    // failure.
    ASSERT_TRUE(list->numberOfLinesForItem());
    ASSERT_TRUE(list->configForItem());
    ASSERT_TRUE(list->results());
    auto entry = list->results()->objectForRowAtIndexPath(fnd::IndexPath::forRow(0, 0));
    ASSERT_TRUE(entry);
    // Two lines, one for each label row the entry fills in.
    EXPECT_EQ(list->numberOfLinesForItem()(entry), 2);
    auto config = list->configForItem()(entry);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->lines(), (std::vector<std::string>{"Acme", "Region EU"}));
}

}  // namespace

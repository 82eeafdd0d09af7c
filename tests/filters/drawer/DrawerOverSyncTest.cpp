/*
 * Drives the two filter screens for orders, the drawer and the popover, over a synced store and
 * server. Taps on their tables make picks, directly or through a picker screen, and submitting
 * turns the picks into a query filter that a recording delegate keeps. The tests run that filter
 * on the store and compare the orders found, or follow a saved search into the store, the server
 * and the user defaults entry naming the current one. Both tables use section 0 for clearing, 1
 * for the picks, 2 for the saved searches, and 3 and 4 for the two filter groups.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "filters/FilterOverSyncFixture.h"
#include "controls/TQKDimensionSelectViewController.h"
#include "controls/TQKItemSelectViewController.h"
#include "controls/TQKTextEntryViewController.h"
#include "controls/TQKTextSelectViewController.h"
#include "core/TQKDate.h"
#include "datamodel/StoreServices.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMDefinition.h"
#include "datamodel/TQMItemSchema.h"
#include "filters/TQKDateFilterSelectViewController.h"
#include "filters/TQKFilterModel.h"
#include "filters/TQKFilterScreens.h"
#include "filters/TQKFilterViewController.h"
#include "controls/FilterScreenFactory.h"
#include "filters/TQKSearchFilterViewController.h"
#include "forms/editdetail/TQKEditDetailViewController.h"
#include "foundation/UserDefaults.h"
#include "navigation/TQKSearchFilterScreens.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "store/StoreTestSupport.h"
#include "support/RecordedLog.h"
#include "ui/Animator.h"
#include "ui/Renderer.h"
#include "ui/Window.h"
#include "ui/controllers/Alert.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/PopoverController.h"
#include "uikit/LRPopoverManager.h"
#include "uikit/TQKListNotReadNotice.h"
#include "ui/controllers/WindowRoot.h"
#include "ui/controllers/testing/ControllerTesting.h"
#include "ui/testing/Finger.h"

using tq::TQKSearchFilterViewController;

namespace {

// One shape for both recorders, so that tests read them alike. The text stays unset for the
// popover, whose delegate call carries none.
struct DrawerSubmission {
    std::optional<std::string> text;
    std::shared_ptr<tq::TQMItem> search;
    std::shared_ptr<tq::TQMQueryFilter> queryFilter;
};

// Keeps every submission in order. The shared pointers let a test look at the search and filter
// after the screen has moved on.
class DrawerRecorder : public tq::TQKSearchFilterDelegate {
  public:
    void filterViewControllerDidSubmitSearchText(tq::TQKSearchFilterScreen&, const std::optional<std::string>& text,
                                                 const std::shared_ptr<tq::TQMItem>& search,
                                                 const std::shared_ptr<tq::TQMQueryFilter>& queryFilter) override {
        submissions.push_back({text, search, queryFilter});
    }
    std::vector<DrawerSubmission> submissions;
};

// The popover's counterpart. It is a class of its own because the two screens report through
// different delegate interfaces.
class PopoverRecorder : public tq::TQKFilterDelegate {
  public:
    void filterViewController(ui::ViewController&, const std::shared_ptr<tq::TQMItem>& search,
                              const std::shared_ptr<tq::TQMQueryFilter>& queryFilter) override {
        submissions.push_back({std::nullopt, search, queryFilter});
    }
    std::vector<DrawerSubmission> submissions;
};

// The filters dataset synced for user alice; the drawer for Orders in a
// navigation controller in a window.
class DrawerOverSyncTest : public filterstest::FilterOverSyncFixture {
  protected:
    std::shared_ptr<TQKSearchFilterViewController> openDrawer() {
        auto cellDef = store->definitionOfType("cellDef", "Order");
        EXPECT_TRUE(cellDef);
        // A function that returns a value cannot use the ASSERT macros, so a missing definition is
        // recorded as a failure and the drawer opens on an empty dictionary instead of
        // dereferencing null.
        auto drawer = std::make_shared<TQKSearchFilterViewController>(cellDef ? cellDef->dict() : fnd::Dictionary{},
                                                                      "Order");
        drawer->setDelegate(recorder);
        showInNavigation(drawer);
        return drawer;
    }
    // The popover filter screen for Orders, as the pickers open it: made by
    // the installed maker, in a navigation controller in the current popover.
    std::shared_ptr<tq::TQKFilterViewController> openPopover(const std::shared_ptr<tq::TQMQueryFilter>& loaded = nullptr) {
        tq::TQKFilterScreens::install();
        auto cellDef = store->definitionOfType("cellDef", "Order");
        EXPECT_TRUE(cellDef);
        // The factory returns a more general type, and the cast gives null for a screen of another
        // class. Callers must check the result before using it.
        auto screen = std::dynamic_pointer_cast<tq::TQKFilterViewController>(tq::FilterScreenFactory::makeFilterScreen(
            cellDef ? cellDef->dict() : fnd::Dictionary{}, "Order", popoverRecorder, loaded));
        EXPECT_TRUE(screen);
        if (!screen) return nullptr;
        // A popover is presented from a view in the window, so a plain controller becomes the
        // root. The fixture's navigation is then pointed at the popover's own stack, where the
        // pickers are pushed.
        auto host = std::make_shared<ui::ViewController>();
        ui::setRootViewController(*window, host);
        navigation = std::make_shared<ui::NavigationController>(screen);
        auto popover = std::make_shared<ui::PopoverController>(navigation);
        auto manager = tq::LRPopoverManager::sharedManager();
        manager->setCurrentPopoverController(popover);
        manager->presentPopoverController(popover, fnd::Rect(10, 10, 40, 40), host->view(), ui::PopoverArrowUp, false);
        settle();
        return screen;
    }
    // Searches of another screen, enough that a read of the searches is a
    // scan its time limit cuts.
    void addSearchesOfAnotherScreen() {
        auto schema = store->itemSchemaByNameForItemType("Search");
        ASSERT_TRUE(schema);
        // Counts i from 1 to 5000 and inserts rows F1 to F5000 straight into the search table.
        // Their useIdentifier is "Other", so they slow a read down without appearing among the
        // order searches, and their names clash with none used here.
        ASSERT_TRUE(store->executeUpdateQuery(
            "with recursive n(i) as (select 1 union all select i + 1 from n where i < 5000) insert into " +
            schema->tableName() +
            " (h_clientId, h_id, name, useIdentifier) select 'F' || i, 'F' || i, 'F' || i, 'Other' from n"));
    }
    // Sorting makes comparisons independent of the order in which the store returns rows. Entries
    // that are not items are skipped.
    std::vector<std::string> orderNumbers(const fnd::Array& items) {
        std::vector<std::string> numbers;
        for (const auto& item : items)
            if (auto order = item.objectAs<tq::TQMItem>()) numbers.push_back(order->valueForKey("orderNo").stringValue());
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    }

    std::shared_ptr<DrawerRecorder> recorder = std::make_shared<DrawerRecorder>();
    std::shared_ptr<PopoverRecorder> popoverRecorder = std::make_shared<PopoverRecorder>();
};

TEST_F(DrawerOverSyncTest, PicksThroughTheEditorsBecomeTheSubmittedFilter) {
    auto drawer = openDrawer();
    auto table = drawer->tableView();
    EXPECT_EQ(rowsOf(*drawer, 0), std::vector<std::string>{"Clear All Filters"});
    EXPECT_EQ(rowsOf(*drawer, 1), std::vector<std::string>{"None"});
    // Section 3 is the first filter group. The second group, section 4, is where most tests take
    // their picks from.
    EXPECT_EQ(rowsOf(*drawer, 3), (std::vector<std::string>{"Minimum Total", "Quantity"}));
    // There is nothing to name while no pick exists, so the field stays hidden until the first
    // one.
    EXPECT_TRUE(drawer->nameField()->isHidden());

    // A minimum total typed into the numeric editor.
    table->tapRow(fnd::IndexPath::forRow(0, 3));
    settle();
    ASSERT_NO_FATAL_FAILURE(enterNumber("100"));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(top(), drawer.get());
    EXPECT_FALSE(drawer->nameField()->isHidden());

    // The fixed "open" status, and a due date "Before" from the date screen.
    table->tapRow(fnd::IndexPath::forRow(0, 4));
    table->tapRow(fnd::IndexPath::forRow(1, 4));
    settle();
    auto* dates = dynamic_cast<tq::TQKDateFilterSelectViewController*>(top());
    ASSERT_TRUE(dates);
    EXPECT_EQ(dates->title(), "Due");
    // Midnight ten days ago. Counting from now keeps the date in the same relation to the current
    // day whenever the test runs.
    const fnd::Date day = tq::TQKDate::dateWithZeroTime(tq::TQKDate::dateBySubtractingDays(fnd::Date::now(), 10));
    // Picks 14:00 on that day, while the comparison query below uses midnight of the same day.
    // Both must find the same orders.
    dates->datePicker()->pick(tq::TQKDate::dateByAddingHours(day, 14));
    ASSERT_NO_FATAL_FAILURE(pressDone(*dates));
    settle();
    EXPECT_EQ(top(), drawer.get());
    // The total, the fixed status and the due date make three. The status tap counted without
    // opening any screen.
    EXPECT_EQ(drawer->model().currentFilters().count(), 3u);

    // Recording starts just before the submit, so the single "Created filter with" line counted
    // below can only come from it.
    tqtest::VerboseLog log;
    drawer->searchBar()->setText("O-");
    drawer->submit();
    settle();
    ASSERT_EQ(recorder->submissions.size(), 1u);
    const auto& submitted = recorder->submissions[0];
    EXPECT_EQ(submitted.text, std::optional<std::string>("O-"));
    auto search = submitted.search;
    ASSERT_TRUE(search);
    EXPECT_EQ(search->valueForKey("userId").stringValue(), "alice");
    EXPECT_EQ(search->valueForKey("useIdentifier").stringValue(), "Order");
    // The delegate still receives a search object, filled in with user and identifier, but the
    // store must not know its client id.
    EXPECT_FALSE(store->itemOfType("Search", search->header()->clientId())) << "a nameless submit saves nothing";
    ASSERT_TRUE(submitted.queryFilter);
    EXPECT_EQ(log.count("Created filter with "), 1u);
    EXPECT_EQ(log.countContaining("O-"), 0u) << "the search values are the user's";
    EXPECT_EQ(fnd::UserDefaults::standard().stringForKey(drawer->searchTextKey()), std::optional<std::string>("O-"));

    // The expected orders come from hand-written SQL, independent of the filter code. Pinning the
    // result to O-1 keeps two empty lists from passing as equal.
    auto schema = store->itemSchemaByNameForItemType("Order");
    const std::string sql = "select * from " + schema->tableName() + " t where t.total >= 100 and t.status = 'open'" +
                            " and t.dueDate < " + tq::TQKFilterModel::storedDateText(day);
    const auto expected = orderNumbers(store->fetchItemsOfType("Order", sql));
    EXPECT_EQ(expected, std::vector<std::string>{"O-1"});
    EXPECT_EQ(orderNumbers(store->allItemsOfType("Order", submitted.queryFilter)), expected);

    // An empty search text is forgotten at the next submit.
    drawer->searchBar()->setText("");
    drawer->submit();
    settle();
    EXPECT_EQ(recorder->submissions.size(), 2u);
    EXPECT_FALSE(fnd::UserDefaults::standard().stringForKey(drawer->searchTextKey()));
}

TEST_F(DrawerOverSyncTest, MembersAndYesOrNoComeFromTheirPickers) {
    auto drawer = openDrawer();
    auto table = drawer->tableView();
    ASSERT_EQ(rowsOf(*drawer, 4)[3], "Region");
    // Opens the region picker, taps the given rows and confirms. Taps toggle: {0} picks East, and
    // a later {0, 1} takes East away and adds West. An ASSERT in the lambda leaves only the
    // lambda, hence the check around each call.
    const auto chooseRegions = [&](std::vector<std::size_t> rows) {
        table->tapRow(fnd::IndexPath::forRow(3, 4));
        settle();
        auto* members = dynamic_cast<tq::TQKDimensionSelectViewController*>(top());
        ASSERT_TRUE(members);
        // Tapping before both members have loaded would hit rows that do not exist yet.
        EXPECT_TRUE(fnd::testing::runUntil([&] {
            settle();
            return members->dimensions().size() == 2;
        }));
        for (auto row : rows) members->memberTableView()->tapRow(fnd::IndexPath::forRow(row, 0));
        members->donePressed(nullptr);
        settle();
        EXPECT_EQ(top(), drawer.get());
    };
    ASSERT_NO_FATAL_FAILURE(chooseRegions({0}));
    EXPECT_EQ(rowsOf(*drawer, 1), std::vector<std::string>{"Region: East Region"});
    // Choosing again: East is taken away, West added.
    ASSERT_NO_FATAL_FAILURE(chooseRegions({0, 1}));
    EXPECT_EQ(rowsOf(*drawer, 1), std::vector<std::string>{"Region: West Region"});

    table->tapRow(fnd::IndexPath::forRow(2, 4));
    settle();
    auto* yesNo = dynamic_cast<tq::TQKTextSelectViewController*>(top());
    ASSERT_TRUE(yesNo);
    yesNo->tableView()->tapRow(fnd::IndexPath::forRow(1, 0));
    settle();
    EXPECT_EQ(top(), drawer.get());
    EXPECT_EQ(rowsOf(*drawer, 1), (std::vector<std::string>{"Region: West Region", "Rush: No"}));
    // No means false or never set.
    EXPECT_EQ(orderNumbers(store->allItemsOfType("Order", drawer->model().currentQueryFilter())),
              (std::vector<std::string>{"O-2", "O-3"}));

    // Deleting the last picks leaves "None" and hides the name field.
    table->commitDelete(fnd::IndexPath::forRow(1, 1));
    // The picks are deleted from the bottom up, so index 0 still means the region after the other
    // one is gone.
    table->commitDelete(fnd::IndexPath::forRow(0, 1));
    settle();
    EXPECT_EQ(rowsOf(*drawer, 1), std::vector<std::string>{"None"});
    EXPECT_TRUE(drawer->nameField()->isHidden());
}

TEST_F(DrawerOverSyncTest, SavedSearchesAreListedSavedAndGuardedByOwner) {
    auto drawer = openDrawer();
    auto table = drawer->tableView();
    // Row 0 is another user's search and row 1 is alice's own, S-ALICE. The swipes and taps below
    // depend on that order.
    EXPECT_EQ(rowsOf(*drawer, 2), (std::vector<std::string>{"Big orders", "Open orders"}));
    // Only the user's own search may be deleted.
    table->swipeRow(fnd::IndexPath::forRow(0, 2));
    EXPECT_FALSE(table->deleteConfirmationRow());
    table->swipeRow(fnd::IndexPath::forRow(1, 2));
    EXPECT_EQ(table->deleteConfirmationRow(), fnd::IndexPath::forRow(1, 2));
    table->swipeRow(fnd::IndexPath::forRow(1, 2));

    // A tap merges the saved filter into the picks.
    table->tapRow(fnd::IndexPath::forRow(1, 2));
    settle();
    // The saved search holds one criterion, so it adds one pick. In the drawer, applying a search
    // this way does not make it the current one.
    EXPECT_EQ(rowsOf(*drawer, 1).size(), 1u);
    EXPECT_FALSE(drawer->currentSearch());

    // A named submit saves a new search, which the server accepts.
    drawer->nameField()->setText("Mine");
    drawer->submit();
    settle();
    ASSERT_EQ(recorder->submissions.size(), 1u);
    auto mine = recorder->submissions[0].search;
    ASSERT_TRUE(mine);
    // Saving writes to the store first, and the search reaches the server only with this submit.
    EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);
    const auto copy = server->item("Acme", "Search", mine->header()->clientId());
    ASSERT_TRUE(copy);
    EXPECT_EQ((*copy)["data"]["userId"].stringValue(), "alice");
    EXPECT_EQ((*copy)["data"]["name"].stringValue(), "Mine");
    // The server keeps the filter as JSON text. Parsing it compares the content, not the spacing
    // of the text.
    EXPECT_EQ(fnd::Json::parse((*copy)["data"]["queryFilter"].stringValue()),
              fnd::Value(recorder->submissions[0].queryFilter->JSONArray()));
    settle();
    // The open drawer lists the new search by itself; nothing here asks it to reload.
    EXPECT_EQ(rowsOf(*drawer, 2), (std::vector<std::string>{"Big orders", "Mine", "Open orders"}));
    // Saving also makes the search current, by keeping its client id under the filter key.
    EXPECT_EQ(fnd::UserDefaults::standard().stringForKey(drawer->filterKey()),
              std::optional<std::string>(mine->header()->clientId()));

    // Another user's name is refused and nothing is saved.
    table->tapRow(fnd::IndexPath::forRow(0, 4));
    settle();
    drawer->nameField()->setText("Big orders");
    drawer->submit();
    settle();
    ASSERT_EQ(ui::Alert::visibleAlerts().size(), 1u);
    EXPECT_EQ(ui::Alert::visibleAlerts()[0]->message(), "Unable to overwrite a search that you do not own.");
    EXPECT_TRUE(ui::testing::answerAlert("Ok"));
    // A refused name stops the handing over too: the count stays at the one submission made for
    // "Mine".
    EXPECT_EQ(recorder->submissions.size(), 1u);

    // Overwriting the user's own search updates it in place.
    drawer->nameField()->setText("Open orders");
    drawer->submit();
    settle();
    // A name the user already owns leads to a question first. The submission counted below arrives
    // after the Overwrite answer.
    ASSERT_EQ(ui::Alert::visibleAlerts().size(), 1u);
    EXPECT_EQ(ui::Alert::visibleAlerts()[0]->title(), "Already Exists");
    EXPECT_TRUE(ui::testing::answerAlert("Overwrite"));
    settle();
    ASSERT_EQ(recorder->submissions.size(), 2u);
    // The known client id shows that the stored search was changed in place. A new search would
    // carry another id and add a second "Open orders" row.
    EXPECT_EQ(recorder->submissions[1].search->header()->clientId(), "S-ALICE");
    EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);
    EXPECT_EQ(fnd::Json::parse((*server->item("Acme", "Search", "S-ALICE"))["data"]["queryFilter"].stringValue()),
              fnd::Value(recorder->submissions[1].queryFilter->JSONArray()));
    settle();
    EXPECT_EQ(rowsOf(*drawer, 2), (std::vector<std::string>{"Big orders", "Mine", "Open orders"}));
}

// A read of the saved searches that fails (cut at its time limit) is no
// empty list: the section says the list could not be read, in both screens.
TEST_F(DrawerOverSyncTest, AFailedReadOfTheSavedSearchesIsNeverNoSavedSearches) {
    // Without these extra rows the read could finish inside the time limit, and nothing would be
    // cut.
    ASSERT_NO_FATAL_FAILURE(addSearchesOfAnotherScreen());
    // Both openers return the common base class, so the same checks serve the drawer and the
    // popover.
    const std::vector<std::pair<const char*, std::function<std::shared_ptr<tq::TQKFilterTableScreen>()>>> screens{
        {"drawer", [&] { return openDrawer(); }},
        {"popover", [&] { return openPopover(); }},
    };
    for (const auto& [name, openScreen] : screens) {
        SCOPED_TRACE(name);
        std::shared_ptr<tq::TQKFilterTableScreen> screen;
        {
            // The limit covers only the opening, when the searches are read. It ends with the
            // block, so the checks below run with ordinary reads.
            storetest::ScopedReadTimeLimit limit(1e-6);
            screen = openScreen();
        }
        ASSERT_TRUE(screen);
        EXPECT_EQ(rowsOf(*screen, 2), (std::vector<std::string>{tq::TQKListNotReadNotice::kText}));
        // The list itself is empty after a failed read, just as it would be with no searches, so
        // only the notice row tells the two apart.
        EXPECT_TRUE(screen->savedSearches().empty());
    }
}

// Alice's current search could not be read when the screen opened (the
// read refused, or the popover's look-up of the default one cut at its time
// limit): what she then submits is handed over, and her current search stays
// the one kept, not a new one made from "none".
TEST_F(DrawerOverSyncTest, ACurrentSearchThatCouldNotBeReadStaysCurrent) {
    ASSERT_NO_FATAL_FAILURE(addSearchesOfAnotherScreen());
    // Presses the first right bar button. The assertion comes first because front() on an empty
    // list is undefined.
    const auto pressDone = [&](tq::TQKFilterTableScreen& screen) {
        ASSERT_FALSE(screen.navigationItem().rightItems().empty());
        ui::testing::press(*screen.navigationItem().rightItems().front());
    };
    // The opening, the action and the counter are functions because the two screens are opened,
    // finished and recorded differently.
    struct Case {
        const char* name;
        std::optional<std::string> kept;  // the current search's client id, kept
        std::function<std::shared_ptr<tq::TQKFilterTableScreen>()> open;
        std::function<void(tq::TQKFilterTableScreen&)> act;
        std::function<std::size_t()> handedOver;
        const char* current;  // read when the screen opens again
    };
    // The first three cases start with S-ALICE kept and its read refused. The last keeps nothing,
    // so the popover looks up the identifier's default search, and that look-up is cut. Once reads
    // work again it finds S-BOSS.
    const std::vector<Case> cases{
        {"drawer, submitted", "S-ALICE", [&] { return openDrawer(); },
         [](tq::TQKFilterTableScreen& screen) { static_cast<TQKSearchFilterViewController&>(screen).submit(); },
         [&] { return recorder->submissions.size(); }, "S-ALICE"},
        {"popover, done", "S-ALICE", [&] { return openPopover(); }, pressDone,
         [&] { return popoverRecorder->submissions.size(); }, "S-ALICE"},
        {"popover, cleared, done", "S-ALICE", [&] { return openPopover(); },
         [&](tq::TQKFilterTableScreen& screen) {
             screen.tableView()->tapRow(fnd::IndexPath::forRow(0, 0));
             settle();
             pressDone(screen);
         },
         [&] { return popoverRecorder->submissions.size(); }, "S-ALICE"},
        {"popover's default search, done", std::nullopt, [&] { return openPopover(); }, pressDone,
         [&] { return popoverRecorder->submissions.size(); }, "S-BOSS"},
    };
    auto& defaults = fnd::UserDefaults::standard();
    // Both screens use this one key, so a search made current in one is current in the other. The
    // loop asserts it for every case.
    const std::string key = "TQKFilterViewController.Order";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // User defaults outlast each pass of the loop, so the key is set or removed every time and
        // no case starts with the value of the one before.
        if (c.kept)
            defaults.setObject(key, fnd::Value(*c.kept));
        else
            defaults.removeObjectForKey(key);
        std::shared_ptr<tq::TQKFilterTableScreen> screen;
        {
            // Exactly one of the two is filled: a kept id gets its reads of the search table
            // refused, no id gets the time limit. Both end with the block, so the action and the
            // second opening run with working reads.
            std::optional<filterstest::RefusedReads> refused;
            std::optional<storetest::ScopedReadTimeLimit> limit;
            if (c.kept)
                refused.emplace(*store, store->itemSchemaByNameForItemType("Search")->tableName());
            else
                limit.emplace(1e-6);
            screen = c.open();
        }
        ASSERT_TRUE(screen);
        ASSERT_EQ(screen->filterKey(), key);
        // To the screen an unreadable search looks like none, which is why the kept id needs
        // protecting when the user finishes.
        EXPECT_FALSE(screen->currentSearch());
        // The recorders collect across the cases, three of which share the popover's, so the check
        // is for one more and not for a fixed total.
        const std::size_t before = c.handedOver();
        c.act(*screen);
        settle();
        EXPECT_EQ(c.handedOver(), before + 1);
        // The entry must be exactly as before: still S-ALICE, or still absent when nothing was
        // kept. A search made from "none" would have put a new id here.
        EXPECT_EQ(defaults.stringForKey(key), c.kept);
        screen = c.open();
        ASSERT_TRUE(screen && screen->currentSearch());
        EXPECT_EQ(screen->currentSearch()->header()->clientId(), c.current);
    }
}

// Alice's current search is moved in her list on another device while the
// drawer holds the copy it read; Overwrite writes the drawer's name and
// criteria onto the stored search, and its place in the list stays.
TEST_F(DrawerOverSyncTest, OverwriteKeepsWhatTheDrawerDoesNotEdit) {
    auto drawer = openDrawer();
    // The key is written after the drawer has opened, so loadCurrentSearch is called to make the
    // drawer take its copy, with sort still "1".
    fnd::UserDefaults::standard().setObject(drawer->filterKey(), fnd::Value("S-ALICE"));
    drawer->loadCurrentSearch();
    ASSERT_TRUE(drawer->currentSearch());
    ASSERT_EQ(drawer->currentSearch()->valueForKey("sort").stringValue(), "1");
    // After this sync the stored search has sort "7" while the drawer's copy still says "1".
    // Writing the whole copy back would undo the move.
    ASSERT_NO_FATAL_FAILURE(changeOnServerAndSync("Search", "S-ALICE", {{"sort", fnd::Value("7")}}));

    drawer->nameField()->setText("Open orders");
    drawer->submit();
    settle();
    ASSERT_EQ(ui::Alert::visibleAlerts().size(), 1u);
    EXPECT_TRUE(ui::testing::answerAlert("Overwrite"));
    settle();
    ASSERT_EQ(recorder->submissions.size(), 1u);
    auto stored = store->itemOfType("Search", "S-ALICE");
    ASSERT_TRUE(stored);
    // Still the value from the other device, whereas the criteria checked next are the drawer's.
    // Both in one record show that the two were merged.
    EXPECT_EQ(stored->valueForKey("sort").stringValue(), "7");
    auto criteria = tq::TQKFilterTableScreen::storedQueryFilter(*stored);
    ASSERT_TRUE(criteria);
    EXPECT_EQ(fnd::Value(criteria->JSONArray()), fnd::Value(recorder->submissions[0].queryFilter->JSONArray()));
    EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);
    const auto copy = server->item("Acme", "Search", "S-ALICE");
    ASSERT_TRUE(copy);
    // The server is checked as well, since the submit could otherwise send the old sort value even
    // with the store correct.
    EXPECT_EQ((*copy)["data"]["sort"].stringValue(), "7");
    EXPECT_EQ((*copy)["data"]["name"].stringValue(), "Open orders");
}

TEST_F(DrawerOverSyncTest, ItemEntryPicksFromThePickerAndNoneAddsNothing) {
    auto drawer = openDrawer();
    auto table = drawer->tableView();
    ASSERT_EQ(rowsOf(*drawer, 4)[4], "Customer");
    // Opens the customer picker and waits for both customers. The wait also tolerates a table that
    // does not exist yet. On a wrong screen it returns null, which each caller asserts on.
    const auto openPicker = [&]() -> tq::TQKItemSelectViewController* {
        table->tapRow(fnd::IndexPath::forRow(4, 4));
        settle();
        auto* picker = dynamic_cast<tq::TQKItemSelectViewController*>(top());
        EXPECT_TRUE(picker);
        if (!picker) return nullptr;
        EXPECT_EQ(picker->itemType(), "Customer");
        EXPECT_TRUE(fnd::testing::runUntil([&] {
            settle();
            return picker->tableView() && picker->tableView()->numberOfRows(0) == 2;
        }));
        return picker;
    };
    // No item: back to the drawer with nothing added.
    auto* picker = openPicker();
    ASSERT_TRUE(picker);
    // Hands over "no item" directly in place of a user's choice. Group 1 is shown as section 4, so
    // its entry 4 is the Customer row that opened the picker.
    drawer->itemPicked(nullptr, drawer->model().visibleFiltersForGroup(1)[4]);
    settle();
    EXPECT_EQ(top(), drawer.get());
    EXPECT_EQ(rowsOf(*drawer, 1), std::vector<std::string>{"None"});

    picker = openPicker();
    ASSERT_TRUE(picker);
    picker->tableView()->tapRow(fnd::IndexPath{0, 0});
    settle();
    EXPECT_EQ(top(), drawer.get());
    ASSERT_EQ(drawer->model().currentFilters().count(), 1u);
    const auto picked = rowsOf(*drawer, 1).front();
    // The order of customers in the picker is not assumed, so either name will do. The expected id
    // follows from it: "Acme Tools" means C1, "Brightline" means C2.
    EXPECT_TRUE(picked == "Acme Tools" || picked == "Brightline") << picked;
    auto filter = drawer->model().currentQueryFilter();
    ASSERT_TRUE(filter);
    const auto customer = picked == "Acme Tools" ? "C1" : "C2";
    for (const auto& value : store->allItemsOfType("Order", filter))
        EXPECT_EQ(value.objectAs<tq::TQMItem>()->valueForKey("customerId").stringValue(), customer);
    // The loop above passes without checking anything if no order matches, so a match is required
    // separately.
    EXPECT_FALSE(store->allItemsOfType("Order", filter).empty());
}

TEST_F(DrawerOverSyncTest, EditButtonOpensTheSearchFormOnTheUsersOwnRowsOnly) {
    auto drawer = openDrawer();
    auto table = drawer->tableView();
    ASSERT_EQ(rowsOf(*drawer, 2), (std::vector<std::string>{"Big orders", "Open orders"}));
    // Scrolls the row into view before asking for its cell, since a row off screen may have none.
    // The result is null when there is no cell or it holds no button.
    const auto editButton = [&](std::size_t row, int section = 2) -> ui::Button* {
        table->scrollToRow(fnd::IndexPath::forRow(row, section), ui::TableViewScrollPosition::Top, false);
        auto* cell = table->cellForRow(fnd::IndexPath::forRow(row, section));
        return cell ? dynamic_cast<ui::Button*>(cell->viewWithTag(TQKSearchFilterViewController::kEditButtonTag))
                    : nullptr;
    };
    // boss's search shows no edit button; the user's own does, at the right end.
    ASSERT_TRUE(editButton(0));
    EXPECT_TRUE(editButton(0)->isHidden());
    auto* own = editButton(1);
    ASSERT_TRUE(own);
    EXPECT_FALSE(own->isHidden());
    EXPECT_EQ(own->frame().size.width, TQKSearchFilterViewController::kEditButtonWidth);
    // Left edge plus width must equal the cell's width, so the button ends flush with the right
    // side.
    EXPECT_EQ(own->frame().origin.x + own->frame().size.width, table->cellForRow(fnd::IndexPath::forRow(1, 2))->bounds().size.width);
    // The Clear All row may be given a cell that served a saved search before. Either no button or
    // a hidden one is right there.
    auto* reused = editButton(0, 0);
    EXPECT_TRUE(!reused || reused->isHidden()) << "only saved-search rows show the button";

    // Editing another user's search does nothing.
    drawer->editSearchAtIndex(0);
    settle();
    // The call goes past the hidden button, so it checks that ownership is also tested where the
    // editing starts.
    EXPECT_EQ(top(), drawer.get());

    // The button opens the "search" form on that row's search; finishing it comes back.
    own = editButton(1);
    // The button was fetched again because the table has scrolled since, and the earlier pointer
    // may belong to a cell now used for another row.
    ASSERT_TRUE(own);
    own->sendActions(ui::ControlEventTouchUpInside);
    // The form does not appear at once, so the test waits until something other than the drawer is
    // on top.
    ASSERT_TRUE(fnd::testing::runUntil([&] {
        settle();
        return top() != drawer.get();
    }));
    auto* form = dynamic_cast<tq::TQKEditDetailViewController*>(top());
    ASSERT_TRUE(form);
    ASSERT_TRUE(form->item());
    EXPECT_EQ(form->item()->header()->clientId(), "S-ALICE");
    EXPECT_EQ(form->config()->header()->id(), "search");
}

TEST_F(DrawerOverSyncTest, InstalledMakerGivesTheNavigationShellThisDrawer) {
    tq::TQKFilterScreens::install();
    auto screens = tq::TQKSearchFilterScreens::shared();
    ASSERT_TRUE(screens);
    auto cellDef = store->definitionOfType("cellDef", "Order");
    ASSERT_TRUE(cellDef);
    auto made = std::dynamic_pointer_cast<TQKSearchFilterViewController>(
        screens->makeSearchFilterScreen(cellDef->dict(), "Order"));
    // The shared maker outlives this test, so it is taken away before the checks on the made
    // screen, where a failure would return early.
    tq::TQKSearchFilterScreens::setShared(nullptr);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->identifier(), "Order");
    EXPECT_EQ(made->model().groupCount(), 2u);
}

// The look-up of a search by its name cut at its time limit is no "none":
// the screen says the search could not be saved and writes no second search
// of the name Alice's own search has.
TEST_F(DrawerOverSyncTest, ACutLookupOfTheNameSavesNoSecondSearch) {
    ASSERT_NO_FATAL_FAILURE(addSearchesOfAnotherScreen());
    const auto schema = store->itemSchemaByNameForItemType("Search");
    // Counts the searches by name in SQL, past the screens and their own look-up. It is called
    // only when no time limit is active, so it sees the true number.
    const auto named = [&] {
        std::size_t count = 0;
        EXPECT_TRUE(store->executeQuery("select h_clientId from " + schema->tableName() + " where name = ?",
                                        fnd::Array{fnd::Value("Open orders")},
                                        [&](const fnd::Dictionary&) { ++count; }));
        return count;
    };
    ASSERT_EQ(named(), 1u);
    struct Case {
        const char* screen;
        std::function<void()> save;
    };
    // Each save first makes a pick, so that there is something to name. The time limit begins only
    // after the name is set, leaving the opening untouched and cutting the reads made while
    // saving. It ends when the lambda returns.
    const std::vector<Case> cases{
        {"drawer",
         [&] {
             auto drawer = openDrawer();
             drawer->tableView()->tapRow(fnd::IndexPath::forRow(0, 4));
             settle();
             drawer->nameField()->setText("Open orders");
             storetest::ScopedReadTimeLimit limit(1e-6);
             drawer->submit();
             settle();
         }},
        {"popover",
         [&] {
             auto popover = openPopover();
             ASSERT_TRUE(popover);
             popover->tableView()->tapRow(fnd::IndexPath::forRow(0, 4));
             settle();
             popover->nameField()->setText("Open orders");
             storetest::ScopedReadTimeLimit limit(1e-6);
             popover->saveButtonPressed();
             settle();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        c.save();
        EXPECT_EQ(ui::Alert::visibleAlerts().size(), 1u);
        // The count above does not stop the test, so the list is checked before its first alert is
        // read. The alert is answered so that the next case again sees exactly one.
        if (!ui::Alert::visibleAlerts().empty()) {
            EXPECT_EQ(ui::Alert::visibleAlerts()[0]->message(), "The search could not be saved.");
            EXPECT_TRUE(ui::testing::answerAlert("Ok"));
        }
        // Still one row. Taking the cut look-up for "no such name" would have made it two.
        EXPECT_EQ(named(), 1u);
    }
}

TEST_F(DrawerOverSyncTest, PopoverNamesSavesAndHandsOverOnDone) {
    auto popover = openPopover();
    ASSERT_TRUE(popover);
    auto table = popover->tableView();
    ASSERT_EQ(ui::testing::visiblePopovers().size(), 1u);
    // Without a stored one, the identifier's default search is current.
    ASSERT_TRUE(popover->currentSearch());
    // The default search belongs to another user, yet it may be current. Being current and being
    // open to overwriting are separate matters.
    EXPECT_EQ(popover->currentSearch()->header()->clientId(), "S-BOSS");
    // Naming appears with the first pick.
    EXPECT_TRUE(popover->nameField()->isHidden());
    EXPECT_TRUE(popover->saveButton()->isHidden());
    EXPECT_FALSE(popover->saveButton()->isEnabled());
    table->tapRow(fnd::IndexPath::forRow(0, 4));
    settle();
    EXPECT_FALSE(popover->nameField()->isHidden());
    EXPECT_FALSE(popover->saveButton()->isHidden());
    EXPECT_FALSE(popover->currentSearch()) << "a pick drops the current Search";

    // Save follows the typed name; an empty name is refused with an alert.
    ui::testing::Finger finger(*window);
    // Typed as keystrokes, because Save has to react to the text as it changes: one letter enables
    // it, and deleting that letter disables it again.
    finger.typeText(*popover->nameField(), "Q");
    EXPECT_TRUE(popover->saveButton()->isEnabled());
    finger.pressBackspace(*popover->nameField());
    EXPECT_FALSE(popover->saveButton()->isEnabled());
    // The handler is called directly although the button is disabled, to reach its own check for
    // an empty name.
    popover->saveButtonPressed();
    settle();
    ASSERT_EQ(ui::Alert::visibleAlerts().size(), 1u);
    EXPECT_EQ(ui::Alert::visibleAlerts()[0]->message(), "A name for the search is required.");
    EXPECT_TRUE(ui::testing::answerAlert("OK"));
    // Only the two synced searches exist, so the refused save has added none.
    EXPECT_EQ(store->allItemsOfType("Search").size(), 2u);

    // Another user's name is refused; a new name is saved, without the delegate.
    finger.typeText(*popover->nameField(), "Big orders");
    popover->saveButtonPressed();
    settle();
    ASSERT_EQ(ui::Alert::visibleAlerts().size(), 1u);
    EXPECT_EQ(ui::Alert::visibleAlerts()[0]->message(), "Unable to overwrite a search that you do not own.");
    EXPECT_TRUE(ui::testing::answerAlert("Ok"));
    popover->nameField()->setText("");
    finger.typeText(*popover->nameField(), "Open now");
    popover->saveButtonPressed();
    settle();
    auto saved = popover->currentSearch();
    ASSERT_TRUE(saved);
    EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);
    const auto copy = server->item("Acme", "Search", saved->header()->clientId());
    ASSERT_TRUE(copy);
    EXPECT_EQ((*copy)["data"]["name"].stringValue(), "Open now");
    EXPECT_EQ((*copy)["data"]["userId"].stringValue(), "alice");
    // Saving and finishing are separate steps in the popover: nothing is handed over until Done,
    // unlike the drawer's submit.
    EXPECT_TRUE(popoverRecorder->submissions.empty());

    // Done: the popover goes, the current Search is kept and handed over with the filter.
    ASSERT_FALSE(popover->navigationItem().rightItems().empty());
    ui::testing::press(*popover->navigationItem().rightItems().front());
    settle();
    EXPECT_TRUE(ui::testing::visiblePopovers().empty());
    ASSERT_EQ(popoverRecorder->submissions.size(), 1u);
    // Compares shared pointers, so the delegate must receive the very object that is current, not
    // an equal copy.
    EXPECT_EQ(popoverRecorder->submissions[0].search, saved);
    auto openOnly = tq::TQMQueryFilter::queryFilter();
    openOnly->addClauseWithFilters({tq::TQMFilter::filterWithField("status", "open", 8)});
    // The filters are compared by the orders they find, so the handed-over filter may be built
    // differently as long as it means the same.
    EXPECT_EQ(orderNumbers(store->allItemsOfType("Order", popoverRecorder->submissions[0].queryFilter)),
              orderNumbers(store->allItemsOfType("Order", openOnly)));
    EXPECT_EQ(fnd::UserDefaults::standard().stringForKey(popover->filterKey()),
              std::optional<std::string>(saved->header()->clientId()));
}

TEST_F(DrawerOverSyncTest, PopoverAppliesSavedSearchesInPlaceOfThePicks) {
    auto loaded = tq::TQMQueryFilter::queryFilter();
    loaded->addClauseWithFilters({tq::TQMFilter::filterWithField("total", "5", 1)});
    auto popover = openPopover(loaded);
    ASSERT_TRUE(popover);
    auto table = popover->tableView();
    EXPECT_EQ(rowsOf(*popover, 1).size(), 1u) << "the caller's filter is loaded";
    // A filter given by the caller shows up as a pick but does not bring up naming, unlike a pick
    // the user makes.
    EXPECT_TRUE(popover->nameField()->isHidden());
    // Clearing takes the picks away and keeps the current (default) Search.
    ASSERT_TRUE(popover->currentSearch());
    table->tapRow(fnd::IndexPath::forRow(0, 0));
    settle();
    EXPECT_EQ(rowsOf(*popover, 1), std::vector<std::string>{"None"});
    EXPECT_EQ(popover->currentSearch()->header()->clientId(), "S-BOSS");
    // A pick is made again so that the saved search applied next has something to replace.
    table->tapRow(fnd::IndexPath::forRow(0, 4));
    settle();

    // alice's own search replaces the picks and names the field.
    table->tapRow(fnd::IndexPath::forRow(1, 2));
    settle();
    EXPECT_EQ(popover->nameField()->text(), "Open orders");
    // One pick, not two: the popover replaces the picks with the saved search, where the drawer
    // merges it into them.
    EXPECT_EQ(popover->model().currentFilters().count(), 1u);
    EXPECT_EQ(rowsOf(*popover, 1), std::vector<std::string>{"Status: open ( = )"});
    EXPECT_TRUE(popover->saveButton()->isEnabled());
    EXPECT_FALSE(popover->currentSearch()) << "loading its values dropped the applied search";

    // boss's search may be applied but not saved over.
    table->tapRow(fnd::IndexPath::forRow(0, 2));
    // Applying an own search enabled Save; applying another user's must switch both Save and the
    // name field off again.
    settle();
    EXPECT_EQ(popover->nameField()->text(), "Big orders");
    EXPECT_FALSE(popover->saveButton()->isEnabled());
    EXPECT_FALSE(popover->nameField()->isEnabled());

}

TEST_F(DrawerOverSyncTest, DrawnDrawerHasItsPreferredSizeAndShowsItsPicks) {
    auto drawer = openDrawer();
    // The window takes the drawer's preferred size and is drawn at scale 1, so window coordinates
    // can be used directly as pixel positions in the 400 by 1000 image.
    window->setFrame(fnd::Rect(fnd::Point{0, 0}, drawer->preferredContentSize()));
    drawer->tableView()->tapRow(fnd::IndexPath::forRow(0, 4));
    settle();
    const gfx::Image image = ui::Renderer::imageOf(*window, 1.0);
    EXPECT_EQ(image.pixelWidth(), 400);
    EXPECT_EQ(image.pixelHeight(), 1000);
    auto* cell = drawer->tableView()->cellForRow(fnd::IndexPath::forRow(0, 1));
    ASSERT_TRUE(cell);
    ASSERT_EQ(cell->textLabel().text(), "Open: open");
    const fnd::Rect text = cell->textLabel().convertRectTo(cell->textLabel().bounds(), window.get());
    // Sampled five pixels above the bottom edge, well below the row whose text is looked for.
    const gfx::Color background = image.pixelAt(200, 995);
    bool drawn = false;
    // Searches the label's area, cut to the image bounds so that pixelAt gets only valid
    // positions, and stops at the first pixel unlike the background.
    for (int y = std::max(0, int(text.minY())); y < std::min(image.pixelHeight(), int(text.maxY())) && !drawn; ++y)
        for (int x = std::max(0, int(text.minX())); x < std::min(image.pixelWidth(), int(text.maxX())) && !drawn; ++x)
            drawn = !(image.pixelAt(x, y) == background);
    EXPECT_TRUE(drawn) << "the \"Current Filters\" row's text differs from the background";

    // The section titles start where the rows' texts start, not at the edge.
    auto firstInk = [&](const fnd::Rect& area) {
        // The blank colour is taken near the right end of the header, where a title starting at
        // the left is not expected to reach. The columns are then scanned from the left, so the
        // first hit is the title's left edge.
        const gfx::Color paper = image.pixelAt(int(area.maxX()) - 2, int(area.midY()));
        for (int x = std::max(0, int(area.minX())); x < int(area.maxX()); ++x)
            for (int y = int(area.minY()) + 1; y < int(area.maxY()) - 1; ++y) {
                const gfx::Color c = image.pixelAt(x, y);
                // The differences of the three channels are added up, and small sums are ignored,
                // so a faint edge pixel does not count as the start of a letter.
                if (std::abs(c.red() - paper.red()) + std::abs(c.green() - paper.green()) +
                        std::abs(c.blue() - paper.blue()) > 0.5)
                    return x;
            }
        return -1;
    };
    const auto& table = *drawer->tableView();
    for (int section : {1, 2}) {
        const fnd::Rect header = table.convertRectTo(table.rectForHeader(section), window.get());
        // A header without height would leave nothing to scan, so this is checked before looking
        // for its title.
        ASSERT_GT(header.height(), 0) << section;
        const int titleX = firstInk(header);
        EXPECT_GE(titleX, int(text.minX())) << section;
        // A letter may begin slightly inside its box, so up to three pixels to the right of the
        // row text's left edge are allowed.
        EXPECT_LE(titleX, int(text.minX()) + 3) << section;
    }
}

}  // namespace

// A text typed for a free-text entry that the store cannot match is refused
// where it is confirmed, with the reason shown, in both screens: nothing is
// picked. A text it can match is picked and matched as written.
TEST_F(DrawerOverSyncTest, ATypedTextTheStoreCannotMatchIsRefusedWithItsReason) {
    // The text is a std::string because one case holds a NUL, at which a plain C string would end.
    struct Case {
        const char* name;
        std::string text;
        const char* refusal;  // null: picked
    };
    // The first text is given the length 5 so that it keeps all of O, -, NUL, space and 1; without
    // the length it would stop at "O-". The second is 50000 letters, and the third is an existing
    // order number that must be accepted.
    const std::vector<Case> cases{
        {"nul", std::string("O-\0 1", 5), tq::TQMFilter::kTypedTextHoldsNul},
        {"over the pattern limit", std::string(50000, 'O'), tq::TQMFilter::kTypedTextTooLong},
        {"matchable", "O-1", nullptr},
    };
    const std::vector<std::pair<const char*, std::function<std::shared_ptr<tq::TQKFilterTableScreen>()>>> screens{
        {"drawer", [&] { return openDrawer(); }},
        {"popover", [&] { return openPopover(); }},
    };
    for (const auto& [screenName, openScreen] : screens) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(screenName) + ", " + c.name);
            // Each of the six combinations opens a new screen, so no pick from an earlier one can
            // affect the counts.
            auto screen = openScreen();
            ASSERT_TRUE(screen);
            screen->tableView()->tapRow(fnd::IndexPath::forRow(5, 4));
            settle();
            auto* entry = dynamic_cast<tq::TQKTextEntryViewController*>(top());
            ASSERT_TRUE(entry);
            ASSERT_EQ(entry->label(), "Order Number:");
            entry->textField()->setText(c.text);
            ASSERT_NO_FATAL_FAILURE(pressDone(*entry));
            settle();
            // The entry screen closes in both outcomes; a refusal is shown as an alert over the
            // filter screen.
            EXPECT_EQ(top(), screen.get());
            if (c.refusal) {
                ASSERT_EQ(ui::Alert::visibleAlerts().size(), 1u);
                EXPECT_EQ(ui::Alert::visibleAlerts()[0]->message(), c.refusal);
                // Answering the alert matters for the next round, which expects either exactly one
                // alert or none.
                EXPECT_TRUE(ui::testing::answerAlert("Ok"));
                EXPECT_EQ(screen->model().currentFilters().count(), 0u);
                EXPECT_EQ(rowsOf(*screen, 1), std::vector<std::string>{"None"});
            } else {
                EXPECT_TRUE(ui::Alert::visibleAlerts().empty());
                ASSERT_EQ(screen->model().currentFilters().count(), 1u);
                const auto filter = screen->model().currentQueryFilter();
                ASSERT_TRUE(filter);
                const auto found = store->allItemsOfType("Order", filter);
                // Exactly O-1 must be found. An empty or ignored condition would let other orders
                // through.
                EXPECT_EQ(orderNumbers(found), std::vector<std::string>{"O-1"});
            }
        }
    }
}

/*
 * Drives a sub-grid controller over a local store that has synced with a loopback test server, and
 * checks its rows, edit columns, add button and refetches. The fixture builds the screen around
 * the grid; the tests then call the grid's data source and delegate methods directly where a user
 * would touch a cell or header. Fetches and saves finish on other queues, so a test acts, lets the
 * run loop settle or waits on a condition, and then compares the shown rows with the store's
 * tables and the server's items. hostItem and addButton belong to the grid made last, so a test
 * with several grids must finish with one before making the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "controls/TQKItemSelectViewController.h"
#include "controls/TQKTextEntryViewController.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemSchema.h"
#include "forms/accordion/TQKAccordionViewController.h"
#include "forms/editdetail/TQKEditDetailViewController.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "grid/TQKDataGridColumnConfig.h"
#include "grid/TQKNewDataGridView.h"
#include "grid/TQKSubDataGridViewController.h"
#include "net/Reachability.h"
#include "results/StoreMakers.h"
#include "results/TQMSearchResultsPaginated.h"
#include "results/TQMFunctionRunner.h"
#include "statements/TQMFunction.h"
#include "statements/TQMFunctionRunnerRegistry.h"
#include "store/TQMDataManager.h"
#include "store/sqlite/SqlDatabaseQueue.h"
#include "store/FullStore.h"
#include "support/RecordedLog.h"
#include "syncserver/FaultRules.h"
#include "ui/Animator.h"
#include "ui/Button.h"
#include "ui/Device.h"
#include "ui/Window.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/Toolbar.h"
#include "ui/controllers/WindowRoot.h"
#include "ui/controllers/testing/ControllerTesting.h"
#include "ui/testing/Finger.h"
#include "zelmore/TZCSyncController.h"
#include "zelmore/sync/LoopbackFixture.h"
#include "grid/OrdersFunctionCases.h"

namespace {

// Counts the accordion's reloads (each tells its delegate the height it will need).
class CountingAccordionDelegate : public tq::TQKAccordionViewControllerDelegate {
  public:
    // Announces the height callback alone, the one the reload count rests on.
    std::uint64_t implements() const override { return WillChangeHeight; }
    void willChangeHeightNeeded(tq::TQKAccordionViewController&, float) override { ++reloads; }
    int reloads = 0;
};

// The two status values the achievement tests compare, written as full dimension paths, which is
// the form statusPathOf gives for a dimension.
constexpr const char* kInProgress = "/Data/achievementStatus[InProgress]";
constexpr const char* kCompleted = "/Data/achievementStatus[Completed]";

// A status may be held as a dimension object or as plain text. Both come out as a string, so a
// grid row's value and a stored item's value can be checked against the same constant.
std::string statusPathOf(const fnd::Value& status) {
    if (auto dimension = status.objectAs<tq::TQMDimension>()) return dimension->path();
    return status.stringValue();
}

// googletest makes a new fixture object for every test, so the accordion delegate's reload count
// starts at zero in each test. Within one test it runs on across all grids made there.
class SubGridOverSync : public synctest::LoopbackFixture {
  protected:
    std::string dataset() const override { return "grids"; }

    // The order matters: the device idiom and the function classes are set before the base fixture
    // starts, the first sync fills the store before a grid can ask for rows, and the makers and
    // the runner are registered before the first load.
    void SetUp() override {
        // The process's data manager exists before the test store is installed.
        tq::TQMDataManager::sharedInstance();
        // Accordion sub-grids are tablet screens: phones lock no columns.
        ui::Device::current().setIdiom(ui::Idiom::Pad);
        tq::TQMFunction::registerClasses();
        LoopbackFixture::SetUp();
        // An ASSERT that fails inside a called function returns from that function alone, so the
        // failure is checked here; going on would use a store that may not be there.
        if (HasFatalFailure()) return;
        firstSyncAsSharedStore();
        if (HasFatalFailure()) return;
        tq::results::registerStoreMakers();
        tq::results::registerFunctionRunner();
        window = std::make_shared<ui::Window>(fnd::Rect{0, 0, 1024, 768});
        window->makeKeyAndVisible();
        // The root is a plain controller, so popToRoot takes the grids of a finished case off the
        // stack and leaves the navigation ready for the next push.
        navigation = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
        ui::setRootViewController(*window, navigation);
        navigation->view();
        accordion = std::make_shared<tq::TQKAccordionViewController>();
        accordion->setDelegate(accordionDelegate);
    }
    // Animations and queued work are finished while the screen and the store still exist. Then the
    // grid, the navigation and the window are let go, and the base fixture comes last because the
    // others work on its store.
    void TearDown() override {
        ui::Animator::finishAllAnimations();
        settle();
        // A request the server still holds back would keep its fetch open, so stalls are released
        // and the answers are given time to arrive before the grid goes.
        if (serverStoreInUse()) {
            server->releaseStalls();
            settle();
        }
        grid.reset();
        navigation.reset();
        window.reset();
        ui::testing::resetControllersForTesting();
        ui::Device::current().resetForTesting();
        LoopbackFixture::TearDown();
    }

    // One piece of finished work can queue the next, as when a fetch on the store's queue hands
    // its rows to the main queue, so idling and draining are repeated. Six passes are a bound and
    // no promise: work that takes longer, such as a server round trip, needs waitFor around this
    // call.
    void settle() {
        for (int pass = 0; pass < 6; ++pass) {
            fnd::testing::waitUntilIdle(10);
            fnd::testing::drainMainQueue();
        }
    }

    // A sub-grid as a host builds it: its view with a toolbar (the add
    // button) above the grid's placeholder, pushed so that it can push.
    std::shared_ptr<tq::TQKSubDataGridViewController> makeGrid(const std::string& defId, const std::string& hostType,
                                                              const std::string& hostId,
                                                              const std::string& blockField = "") {
        auto made = std::make_shared<tq::TQKSubDataGridViewController>();
        auto root = std::make_shared<ui::View>();
        root->setFrame(fnd::Rect(0, 0, 1024, 400));
        made->setView(root);
        auto toolbar = std::make_shared<ui::Toolbar>(fnd::Rect(0, 0, 1024, ui::Toolbar::kHeight));
        // The handler holds the grid weakly, because the grid is given the toolbar that holds this
        // button and a strong reference could close a cycle. It passes on the fixture's addButton
        // as it is at the time of the press, which is the button of the grid made last.
        std::weak_ptr<tq::TQKSubDataGridViewController> weak = made;
        addButton = std::make_shared<ui::BarButtonItem>(ui::SystemItem::Add, [this, weak](ui::BarButtonItem&) {
            if (auto self = weak.lock()) self->addButtonPressed(addButton);
        });
        toolbar->setItems({addButton});
        auto placeholder = std::make_shared<ui::View>();
        placeholder->setFrame(fnd::Rect(0, ui::Toolbar::kHeight, 1024, 356));
        root->addSubview(toolbar);
        root->addSubview(placeholder);
        made->setToolbar(toolbar);
        made->setGridPlaceholderView(placeholder);
        // The data view starts 300 high, unlike the placeholder (356) and the root view (400), so
        // the tests that compare frames can tell which of the two the controller gave it.
        made->setDataGridView(tq::TQKNewDataGridView::gridWithFrame(fnd::Rect(0, 0, 1024, 300)));
        made->setDataGridDefId(defId);
        hostItem = store->itemOfType(hostType, hostId);
        // EXPECT is used because a fatal assertion needs a function that returns void. A missing
        // host item is reported here and the grid is still built.
        EXPECT_TRUE(hostItem);
        made->setItem(hostItem);
        // A block field makes the grid show the rows of that list field of the host item; the
        // section carries the field's name in its dictionary. An empty name leaves the section
        // unset, as for the order and label grids.
        if (!blockField.empty()) {
            auto section = std::make_shared<tq::TQMItem>(nullptr);
            section->setDataDict(fnd::Dictionary{{"field", fnd::Value(blockField)}});
            made->setSection(section);
        }
        made->setAccordionViewController(accordion);
        // Pushed without animation, so the grid is the top controller as soon as this returns.
        navigation->push(made, false);
        return made;
    }
    // Loads the grid and waits for its rows (or for a load that finds nothing).
    bool loadGrid() {
        // Clearing loaded first keeps the answer of an earlier grid from ending this wait. The
        // result says that the load answered and not that it found anything: for an unknown
        // definition the completion gives false, and this still returns true. With results there
        // it can return before the completion has run, so a test that needs the outcome checks
        // loaded or the rows itself.
        loaded.reset();
        grid->load([this](bool done) { loaded = done; });
        return waitFor([&] {
            settle();
            return (loaded && !*loaded) || grid->results() != nullptr;
        });
    }
    // Reads the cells of section 0 through the grid's own data source methods, so the list holds
    // what the data view would be given, in shown order. A grid without rows gives an empty list.
    std::vector<std::string> shownColumn(std::size_t column) {
        std::vector<std::string> out;
        auto view = grid->dataGridView();
        const std::size_t rows = grid->dataGridViewNumberOfRowsInSection(*view, 0);
        for (std::size_t r = 0; r < rows; ++r)
            out.push_back(
                grid->dataGridViewValueForRowAtIndexPathAndColumn(*view, fnd::IndexPath::forRow(r, 0), column)
                    .stringValue());
        return out;
    }
    // Needs a grid with results, so load first. The item is the one the grid holds for the row and
    // may differ from the store's copy while a save is under way; several tests compare the two.
    std::shared_ptr<tq::TQMItem> row(std::size_t r) {
        return grid->results()->objectForRowAtIndexPath(fnd::IndexPath::forRow(r, 0));
    }
    // A tap on an edit column answers no selection.
    void tapEdit(std::size_t r, long column) {
        // The edit starts inside the delegate call, but its save may end later, so callers settle
        // or wait before they look at the store.
        auto view = grid->dataGridView();
        EXPECT_EQ(grid->dataGridViewWillSelectColumnForRowAtIndexPathTouchPoint(*view, column,
                                                                               fnd::IndexPath::forRow(r, 0), {}),
                  std::nullopt);
    }
    // The new order comes from another fetch, which is why the rows can be read only after
    // settling.
    void tapHeader(std::size_t column) {
        auto view = grid->dataGridView();
        EXPECT_FALSE(grid->dataGridViewHeaderWasTapped(*view, grid->dataGridViewConfigForColumn(*view, column)));
        settle();
    }
    // Gathers the SQL texts sent to the server's query endpoint, in the order of the server's
    // request log, and passes over all other requests. The log goes back to the last
    // clearRequests, so clear it before the fetch to be looked at.
    std::vector<std::string> sqlQueries() const {
        std::vector<std::string> out;
        for (const auto& request : server->requests()) {
            if (request.path != "/tz/api/data/sqlQuery") continue;
            for (const auto& [name, text] : request.form)
                if (name == "query") out.push_back(text);
        }
        return out;
    }
    // Null for an empty stack as well as for a top controller of another type. The cast also
    // accepts derived types, so asking for ui::ViewController matches whatever is on top. The
    // owning pointer lets a test keep a form and compare it after it has been popped.
    template <class T>
    std::shared_ptr<T> top() {
        auto* shown = navigation->topViewController();
        return shown ? std::dynamic_pointer_cast<T>(shown->shared_from_this()) : nullptr;
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::NavigationController> navigation;
    std::shared_ptr<tq::TQKAccordionViewController> accordion;
    std::shared_ptr<CountingAccordionDelegate> accordionDelegate = std::make_shared<CountingAccordionDelegate>();
    std::shared_ptr<tq::TQKSubDataGridViewController> grid;
    std::shared_ptr<ui::BarButtonItem> addButton;
    std::shared_ptr<tq::TQMItem> hostItem;
    // Empty until the completion of the load under way has run, then the answer it gave.
    std::optional<bool> loaded;
};

// All three cases must end at orders-local, each by another route: the type overrides the host's
// orders-fn-none, the host's id stands when there is no type although the definition lists
// orders-server first, and the parent grid's id beats a type that points to the server.
TEST_F(SubGridOverSync, FindsItsDefinitionByQueryChoosesTheFunctionByTypeAndLocksColumns) {
    struct Case {
        const char* name;
        const char* functionType;
        const char* hostFunctionId;
        const char* parentGridFunctionId;
        const char* chosen;
    };
    const std::vector<Case> cases = {
        // The definition lists orders-server first; the type picks orders-local over the host's choice.
        {"by type", "/Function/functionType[SQLiteQuery]", "orders-fn-none", "", "orders-local"},
        {"no type keeps the host's", nullptr, "orders-local", "", "orders-local"},
        // The type would pick the server's function; the parent grid's wins at every fetch.
        {"parent grid's function", "/Function/functionType[RDSQuery]", "", "orders-local", "orders-local"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        grid = makeGrid("sub-orders", "Customer", "C1");
        // Without a type the setter is not called at all, which is the state the second case is
        // about.
        if (c.functionType) grid->setFunctionType(tq::TQMDimension::dimensionForPath(c.functionType));
        grid->setFunctionId(c.hostFunctionId);
        grid->setParentGridFunctionId(c.parentGridFunctionId);
        ASSERT_TRUE(loadGrid());
        EXPECT_EQ(loaded, std::optional<bool>(true));
        ASSERT_TRUE(grid->dataGridDef());
        EXPECT_EQ(grid->dataGridDef()->valueForKey("dataGridDefId").stringValue(), "sub-orders");
        EXPECT_EQ(grid->functionId(), c.chosen);
        EXPECT_EQ(shownColumn(0), (std::vector<std::string>{"A-1", "A-3"}));
        // All rows are in: the loading row that load() turned on is gone.
        EXPECT_FALSE(grid->dataGridView()->showLastRowSpinner());
        // lockedColumns 2: the first two sorted columns are the locked block.
        auto view = grid->dataGridView();
        // Layout is run by hand, so that the locked block is worked out before its range and its
        // labels are read.
        view->layoutSubviews();
        EXPECT_EQ(view->lockedColumns().length, 2u);
        std::vector<std::string> locked;
        for (const auto& config : view->configsForTable(tq::TQKNewDataGridView::kLockedTable))
            locked.push_back(config->label().value_or(""));
        EXPECT_EQ(locked, (std::vector<std::string>{"Order", "Total"}));
        // A definition that offers create keeps the placeholder's frame.
        EXPECT_EQ(view->frame(), grid->gridPlaceholderView()->frame());
        EXPECT_TRUE(grid->gridPlaceholderView()->isHidden());
        // sizeToFit: the view ends at the grid's bottom edge.
        grid->sizeToFit();
        // The data view starts below the toolbar, so the expected height is its top offset plus
        // its own height; the height alone would cut off a strip as tall as the toolbar.
        const fnd::Rect fitted = view->frame();
        EXPECT_EQ(grid->view()->frame(),
                  fnd::Rect(0, 0, fitted.size.width, fitted.origin.y + fitted.size.height));
        // Each makeGrid pushes one more controller, so the grid of this case is taken off before
        // the next is built.
        navigation->popToRoot(false);
    }
    // No definition with that id: no grid, and the load says NO.
    grid = makeGrid("no-such-grid", "Customer", "C1");
    ASSERT_TRUE(loadGrid());
    EXPECT_EQ(loaded, std::optional<bool>(false));
    EXPECT_FALSE(grid->dataGridDef());
    EXPECT_FALSE(grid->results());
}

// The same grid is loaded from the local store and then with local queries turned off. The first
// load is judged by its rows and the empty function id, which shows that no function was chosen;
// the second by the SQL it sends, because a parent id of the wrong kind would merely match no
// rows.
TEST_F(SubGridOverSync, BlockFieldRowsComeThroughTheParentFilterOfTheStoreAsked) {
    grid = makeGrid("sub-lines", "Order", "O3", "lines");
    ASSERT_TRUE(loadGrid());
    EXPECT_EQ(shownColumn(0), (std::vector<std::string>{"B2", "M5", "Z9"}));
    EXPECT_TRUE(grid->functionId().empty());
    // A definition without creates gives the grid the whole view.
    EXPECT_EQ(grid->dataGridView()->frame(), grid->view()->bounds());

    // Against the server the parent is the host's server id.
    useServerStore();
    // Empties the request log, so that the first query found below is one this grid sent and not
    // one from the switch to the server store.
    server->clearRequests();
    grid = makeGrid("sub-lines", "Order", "O3", "lines");
    grid->setPerformLocalQueries(false);
    ASSERT_TRUE(loadGrid());
    const auto asked = sqlQueries();
    ASSERT_FALSE(asked.empty());
    EXPECT_NE(asked.front().find("parent_id"), std::string::npos) << asked.front();
    // The quotes are part of the search, so a longer id that contains this one does not count as a
    // match.
    EXPECT_NE(asked.front().find("'" + hostItem->header()->id() + "'"), std::string::npos) << asked.front();
    // The client id may be absent only when it differs from the server id; were the two equal,
    // this check would contradict the one before it.
    if (hostItem->header()->clientId() != hostItem->header()->id()) {
        EXPECT_EQ(asked.front().find(hostItem->header()->clientId()), std::string::npos) << asked.front();
    }
}

// Both cases go through the same load and the same header tap. They differ in how the rows are
// fetched: a search by type for the lines, a function for the orders.
TEST_F(SubGridOverSync, HeaderTapsFetchAgainAndOnlyFunctionFetchesReportAHeightChange) {
    struct Case {
        const char* name;
        const char* defId;
        const char* hostType;
        const char* hostId;
        const char* blockField;
        std::vector<std::string> before;
        std::vector<std::string> afterTap;
        int heightCalls;
    };
    const std::vector<Case> cases = {
        // A type search sorts ascending whatever the direction.
        {"type search", "sub-lines", "Order", "O3", "lines", {"B2", "M5", "Z9"}, {"B2", "M5", "Z9"}, 0},
        {"function fetch", "sub-orders", "Customer", "C1", "", {"A-1", "A-3"}, {"A-3", "A-1"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int heightCalls = 0;
        grid = makeGrid(c.defId, c.hostType, c.hostId, c.blockField);
        grid->setFunctionType(tq::TQMDimension::dimensionForPath("/Function/functionType[SQLiteQuery]"));
        grid->setDidChangeHeightNeeded([&heightCalls] { ++heightCalls; });
        ASSERT_TRUE(loadGrid());
        EXPECT_EQ(shownColumn(0), c.before);
        tapHeader(0);
        // The direction flips in both cases, but only the function's rows turn round: A-1, A-3
        // becomes A-3, A-1, while the lines stay B2, M5, Z9.
        EXPECT_FALSE(grid->dataGridView()->columnSort()->ascending());
        EXPECT_EQ(shownColumn(0), c.afterTap);
        // A header of blanks changes nothing.
        auto view = grid->dataGridView();
        // This column has just answered a tap by sorting, so the blank label is the one thing that
        // can make the grid ignore the next tap.
        auto blank = grid->dataGridViewConfigForColumn(*view, 0);
        blank->setLabel(std::string("   "));
        EXPECT_FALSE(grid->dataGridViewHeaderWasTapped(*view, blank));
        EXPECT_FALSE(view->columnSort()->ascending());
        // The first fetch went from no rows to some; the refetch kept the count.
        EXPECT_EQ(heightCalls, c.heightCalls);
        navigation->popToRoot(false);
    }
}

// A function whose statement cannot run (a field the type does not have)
// shows the notice that the list could not be read, never an empty grid.
TEST_F(SubGridOverSync, AFunctionThatCannotRunSaysTheListCouldNotBeReadNotThatItIsEmpty) {
    // Each function is stored before its grid is made, so that grid's load finds it. The one that
    // runs is held to the same two checks, rows and notice, as the one that cannot.
    for (const auto& c : {gridtest::kOrdersFunctionCannotRun, gridtest::kOrdersFunctionRuns}) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(gridtest::storeOrdersFunction(*store, c));
        grid = makeGrid("sub-orders", "Customer", "C1");
        grid->setFunctionType(tq::TQMDimension::dimensionForPath("/Function/functionType[SQLiteQuery]"));
        ASSERT_TRUE(loadGrid());
        EXPECT_EQ(shownColumn(0), c.rows);
        EXPECT_EQ(grid->readFailureNotice(), c.notice);
        navigation->popToRoot(false);
    }
}

// The header re-sorted while the first fetch still runs: whichever of the
// two fetches' result sets comes back last, the grid ends with the
// re-sorted fetch's rows. Each fetch's result set is made on the store's
// queue, where it waits until the test lets it through.
TEST_F(SubGridOverSync, AReplacedFetchsRowsNeverReplaceTheNewerOnes) {
    using tq::TQMFunctionRunnerRegistry;
    // Numbers the fetches from 0 as they reach the runner and holds each until its number is in
    // open; made keeps every result set at the index of its call. The mutex guards all of it,
    // because the runner works on the store's queue while the test reads and opens gates on its
    // own thread.
    struct Gates {
        std::mutex mutex;
        std::condition_variable changed;
        int calls = 0;
        std::set<int> open;
        std::vector<std::shared_ptr<tq::results::TQMSearchResults>> made;
        // A gate stays open once opened, so a number may be let through before its fetch arrives.
        // All waiters are woken, since each waits for its own number and a single wake-up could
        // reach the wrong one.
        void let(int call) {
            std::lock_guard lock(mutex);
            open.insert(call);
            changed.notify_all();
        }
        int count() {
            std::lock_guard lock(mutex);
            return calls;
        }
        // Null until the fetch has been let through and its result set stored, so callers poll it.
        std::shared_ptr<tq::results::TQMSearchResults> result(std::size_t call) {
            std::lock_guard lock(mutex);
            return call < made.size() ? made[call] : nullptr;
        }
    };
    // The runner in place before the test is kept for two uses: the gated one calls it for the
    // real rows, and it goes back into the slot at the end.
    const auto saved = TQMFunctionRunnerRegistry::shared().snapshot().sqlitePaginated;
    auto gates = std::make_shared<Gates>();
    TQMFunctionRunnerRegistry::shared().update([gates, saved](TQMFunctionRunnerRegistry::Slots& slots) {
        slots.sqlitePaginated = [gates, saved](const TQMFunctionRunnerRegistry::PaginatedRequest& r) {
            std::unique_lock lock(gates->mutex);
            // The number is taken under the lock on arrival. The wait below then gives the lock
            // up, which lets a second fetch come in and take its own number while this one is
            // held.
            const int call = gates->calls++;
            gates->changed.wait(lock, [&] { return gates->open.count(call) > 0; });
            // The real runner works without the lock, so the test can count calls and open gates
            // meanwhile.
            lock.unlock();
            auto made = saved(r);
            lock.lock();
            // Fetches can end out of order. If call 1 ends before call 0, the list grows to two
            // entries and entry 0 stays null until its own fetch is done.
            if (gates->made.size() <= static_cast<std::size_t>(call)) gates->made.resize(call + 1);
            gates->made[call] = std::dynamic_pointer_cast<tq::results::TQMSearchResults>(made);
            return made;
        };
    });
    // Runs on every way out of the test, the early return of a failed ASSERT included. The gates
    // are opened first, for a fetch still held would block the store's queue during TearDown;
    // numbers 0 to 7 more than cover the four fetches of the two rounds. Then the saved runner is
    // put back.
    struct Restore {
        decltype(saved) slot;
        std::shared_ptr<Gates> gates;
        ~Restore() {
            for (int call = 0; call < 8; ++call) gates->let(call);  // nothing stays blocked
            TQMFunctionRunnerRegistry::shared().update([this](TQMFunctionRunnerRegistry::Slots& slots) {
                slots.sqlitePaginated = slot;
            });
        }
    } restore{saved, gates};

    // Call numbers run on from round to round: the first round has 0 as the replaced fetch and 1
    // as the newer, the second has 2 and 3.
    int first = 0;
    for (const bool replacedLast : {true, false}) {
        SCOPED_TRACE(replacedLast ? "the replaced fetch answers last" : "the replaced fetch answers first");
        grid = makeGrid("sub-orders", "Customer", "C1");
        grid->setFunctionType(tq::TQMDimension::dimensionForPath("/Function/functionType[SQLiteQuery]"));
        grid->load(nullptr);
        // The first fetch must have taken its number before the header is tapped; otherwise the
        // refetch could come in first and the two numbers would change places.
        ASSERT_TRUE(fnd::testing::runUntil([&] { return gates->count() == first + 1; }, 10));
        // A header tap, without waiting for the first fetch.
        auto view = grid->dataGridView();
        EXPECT_FALSE(grid->dataGridViewHeaderWasTapped(*view, grid->dataGridViewConfigForColumn(*view, 0)));
        ASSERT_TRUE(fnd::testing::runUntil([&] { return gates->count() == first + 2; }, 10));
        EXPECT_FALSE(view->columnSort()->ascending());
        const int replaced = first, newer = first + 1;

        if (replacedLast) {
            // The newer rows have to be on show before the replaced fetch is let through, since
            // opening both gates at once would leave the order of the answers to chance.
            gates->let(newer);
            ASSERT_TRUE(fnd::testing::runUntil(
                [&] { return shownColumn(0) == std::vector<std::string>{"A-3", "A-1"}; }, 10));
            gates->let(replaced);
        } else {
            gates->let(replaced);
            // This waits on the replaced result set itself, because its rows must not appear in
            // the grid and so cannot be waited for there. After its last page, nothing more of it
            // is to come when the newer fetch is released.
            ASSERT_TRUE(fnd::testing::runUntil([&] {
                auto made = gates->result(static_cast<std::size_t>(replaced));
                return made && made->didReceiveLastPage();
            }, 10));
            gates->let(newer);
        }
        // Gives the later of the two answers time to reach the grid, so that the check below
        // covers its effect.
        settle();
        EXPECT_EQ(shownColumn(0), (std::vector<std::string>{"A-3", "A-1"}));
        EXPECT_FALSE(view->columnSort()->ascending());
        navigation->popToRoot(false);
        settle();
        first += 2;
    }
}

TEST_F(SubGridOverSync, APickedItemFillsTheParentFieldsAndTheServerReceivesTheHostsUpdate) {
    grid = makeGrid("sub-orders", "Customer", "C1");
    grid->setFunctionType(tq::TQMDimension::dimensionForPath("/Function/functionType[SQLiteQuery]"));
    ASSERT_TRUE(loadGrid());
    // The add button of this definition opens a picker for contacts instead of a form. The picked
    // contact's id goes into the host customer, which is saved and then sent to the server by the
    // submit.
    grid->addButtonPressed(addButton);
    auto picker = top<tq::TQKItemSelectViewController>();
    ASSERT_TRUE(picker);
    EXPECT_TRUE(picker->online());
    EXPECT_EQ(picker->itemType(), "Contact");
    EXPECT_EQ(picker->headerButtonLabel(), "New Order");
    ASSERT_TRUE(picker->didSelectItem());
    // The picker's callback is called by hand, as if the user had tapped contact K2.
    picker->didSelectItem()(*picker, store->itemOfType("Contact", "K2"));
    settle();
    EXPECT_FALSE(top<tq::TQKItemSelectViewController>());
    EXPECT_EQ(hostItem->valueForKey("primaryContactId").stringValue(), "K2");
    EXPECT_EQ(accordionDelegate->reloads, 1);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the tick's text begins with the success message.
    EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);
    std::string onServer;
    // The customer is found by its number. Without a match onServer stays empty and the check
    // below fails.
    for (const auto& customer : server->items("Acme", "Customer"))
        if (customer["data"]["customerNo"].stringValue() == "C-1")
            onServer = customer["data"]["primaryContactId"].stringValue();
    EXPECT_EQ(onServer, "K2");
}

TEST_F(SubGridOverSync, ASavedFormCreatePopsTheFormAndFetchesThreeSecondsLaterReloadingTheAccordionOnce) {
    grid = makeGrid("sub-orders-rel", "Customer", "C1");
    ASSERT_TRUE(loadGrid());
    ASSERT_EQ(shownColumn(0), (std::vector<std::string>{"A-1", "A-3"}));
    // "none" as createAction, but createOptions: the grid keeps the placeholder's frame.
    EXPECT_EQ(grid->dataGridView()->frame(), grid->gridPlaceholderView()->frame());
    // From here on time moves only when the test advances it, so the delay can be measured from
    // both sides: 2.9 seconds after the save nothing may have changed, and at 3.1 the fetch is
    // due.
    fnd::testing::ScopedManualClock clock(fnd::Date(1'767'254'740.0));
    grid->addButtonPressed(addButton);
    settle();
    auto form = top<tq::TQKEditDetailViewController>();
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->dismissDisabled());
    auto created = form->item();
    ASSERT_TRUE(created);
    EXPECT_EQ(created->header()->type(), "Order");
    // The form opens with the new order already tied to the host: C-1 is the customer's number,
    // filled in before the test sets a field.
    EXPECT_EQ(created->valueForKey("customerNo").stringValue(), "C-1");
    created->setValueForKey("orderNo", fnd::Value("A-9"));
    form->saveButtonPressed();
    settle();
    EXPECT_NE(top<tq::TQKEditDetailViewController>(), form);
    EXPECT_EQ(top<tq::TQKSubDataGridViewController>(), grid);
    // The order is in the local table as soon as the form has closed, while the grid goes on
    // showing the two old rows until its delayed fetch.
    EXPECT_EQ(countRows("select count(*) from Acme_main_Order where orderNo = 'A-9'"), 1);
    clock->advance(2.9);
    settle();
    EXPECT_EQ(shownColumn(0), (std::vector<std::string>{"A-1", "A-3"}));
    EXPECT_EQ(accordionDelegate->reloads, 0);
    clock->advance(0.2);
    // The clock only makes the fetch due. Its rows still come through the store's queue, so the
    // accordion's reload is what marks the end.
    ASSERT_TRUE(waitFor([&] {
        settle();
        return accordionDelegate->reloads > 0;
    }));
    EXPECT_EQ(shownColumn(0), (std::vector<std::string>{"A-1", "A-3", "A-9"}));
    // Ten more seconds would set off a second delayed fetch if one were pending, and the count
    // would then be 2.
    clock->advance(10);
    settle();
    EXPECT_EQ(accordionDelegate->reloads, 1);
}

TEST_F(SubGridOverSync, ALabelIsMadeForTheHostsExtendedTypeAndFetchedOneSecondAfterItsSave) {
    grid = makeGrid("sub-labels", "Customer", "C1");
    ASSERT_TRUE(loadGrid());
    ASSERT_EQ(shownColumn(0), (std::vector<std::string>{"Key account", "Late payer"}));
    auto schema = hostItem->itemSchema();
    ASSERT_TRUE(schema);
    const std::string extendsBefore = schema->extendsType();
    // The host's type is made to extend Party for the length of the entry, to show that the label
    // records the extended type and not Customer. The schema is changed in place, so the old value
    // is put back before the labels are read.
    schema->setExtendsType("Party");
    fnd::testing::ScopedManualClock clock(fnd::Date(1'767'254'740.0));
    ui::testing::press(*addButton);
    fnd::testing::drainMainQueue();
    auto popovers = ui::testing::visiblePopovers();
    ASSERT_EQ(popovers.size(), 1u);
    auto entryNavigation = std::dynamic_pointer_cast<ui::NavigationController>(popovers[0].content);
    ASSERT_TRUE(entryNavigation);
    auto* shown = entryNavigation->topViewController();
    auto entry = shown ? std::dynamic_pointer_cast<tq::TQKTextEntryViewController>(shown->shared_from_this())
                       : nullptr;
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->label(), "Label:");
    ui::testing::Finger(*window).typeText(*entry->textField(), "Fragile");
    // Closing the popover by a tap outside it is what commits the typed text; no save button is
    // pressed.
    EXPECT_TRUE(ui::testing::tapOutsidePopover());
    settle();
    schema->setExtendsType(extendsBefore);
    auto labels = store->allItemsOfType("Label");
    std::shared_ptr<tq::TQMItem> made;
    // The new label's id is not known here, so it is looked up by its text.
    for (const auto& value : labels)
        if (auto label = value.objectAs<tq::TQMItem>(); label && label->valueForKey("label").stringValue() == "Fragile")
            made = label;
    ASSERT_TRUE(made);
    // The label points to its host by the customer number C-1, not by C1, the id under which the
    // host item was loaded.
    EXPECT_EQ(made->valueForKey("itemId").stringValue(), "C-1");
    EXPECT_EQ(made->valueForKey("itemType").stringValue(), "Party");
    EXPECT_EQ(made->valueForKey("userId").stringValue(), "alice");
    // The delay is one second here, against three after a saved form: at 0.9 the grid must still
    // show two labels, and 1.1 is past the mark.
    clock->advance(0.9);
    settle();
    EXPECT_EQ(shownColumn(0).size(), 2u);
    clock->advance(0.2);
    ASSERT_TRUE(waitFor([&] {
        settle();
        return accordionDelegate->reloads > 0;
    }));
    EXPECT_EQ(shownColumn(0), (std::vector<std::string>{"Fragile", "Key account", "Late payer"}));
}

TEST_F(SubGridOverSync, DeleteLabelAsksFirstAndDeletesOnlyTheUsersOwnLabel) {
    grid = makeGrid("sub-labels", "Customer", "C1");
    ASSERT_TRUE(loadGrid());
    ASSERT_EQ(shownColumn(1), (std::vector<std::string>{"alice", "boss"}));
    const std::string countLabels = "select count(*) from Acme_main_Label";
    {
        // Another user's label: no question, nothing deleted.
        tqtest::RecordedLog log(16);
        // Row 1 is the label owned by boss, while alice is the user, so the tap on the delete
        // column must end in the log line.
        tapEdit(1, 2);
        settle();
        EXPECT_TRUE(ui::testing::alerts().empty());
        EXPECT_EQ(log.countContaining("Refusing to delete label Late payer of another user"), 1u);
    }
    struct Case {
        const char* answer;
        long labelsLeft;
    };
    // NO has to come first, because it needs both labels still in place: after it 2 are left, and
    // after YES 1.
    for (const auto& c : {Case{"NO", 2}, Case{"YES", 1}}) {
        SCOPED_TRACE(c.answer);
        tapEdit(0, 2);
        settle();
        auto alert = ui::testing::lastAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title, "Are you sure?");
        EXPECT_EQ(alert->message, "Are you sure you want to delete?");
        ASSERT_TRUE(ui::testing::answerAlert(std::string(c.answer)));
        settle();
        EXPECT_EQ(countRows(countLabels), c.labelsLeft);
    }
    // The grid shows the row until its next fetch.
    EXPECT_EQ(shownColumn(1).size(), 2u);
    // So far the label is gone from the local table alone; the submit carries the deletion over,
    // after which the server holds just the label of boss.
    EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);
    std::vector<std::string> owners;
    for (const auto& label : server->items("Acme", "Label")) owners.push_back(label["data"]["userId"].stringValue());
    EXPECT_EQ(owners, std::vector<std::string>{"boss"});
}

TEST_F(SubGridOverSync, AchievementTapsFindTheLocalAchievementFirstAndSaveWithTheUsersId) {
    // With the server store in use, the search for an achievement can go on to the server when the
    // local store has none.
    useServerStore();
    grid = makeGrid("sub-goals", "Activity", "V1", "goalRows");
    ASSERT_TRUE(loadGrid());
    ASSERT_EQ(shownColumn(0), (std::vector<std::string>{"G1", "G2"}));
    const std::string countAchievements = "select count(*) from Acme_main_Achievement";
    const long before = countRows(countAchievements);

    // A server that cannot answer makes nothing.
    {
        tqtest::RecordedLog log(16);
        syncserver::FaultRule failing;
        failing.path = "/tz/api/data/sqlQuery";
        // With times at -1 the rule does not run out, so every lookup fails until the faults are
        // cleared below.
        failing.times = -1;
        server->addFault(failing);
        // A failed lookup must not be taken for an answer of "none found", or a tap during an
        // outage would make a second achievement beside one the server already has. So the count
        // has to stay as it was.
        tapEdit(0, 2);
        ASSERT_TRUE(waitFor([&] {
            settle();
            return log.countContaining("achievement lookup failed") == 1;
        }));
        EXPECT_EQ(countRows(countAchievements), before);
        server->clearFaults();
    }
    // Two "salAdded" taps on G1: the first makes its achievement, the second finds it locally.
    tapEdit(0, 2);
    ASSERT_TRUE(waitFor([&] {
        settle();
        return countRows(countAchievements) == before + 1;
    }));
    EXPECT_TRUE(row(0)->valueForKey("added").boolValue());
    EXPECT_EQ(statusPathOf(row(0)->valueForKey("status")), kInProgress);
    // The id the tap wrote on the row is kept: the unreadable row below is chosen by it, and at
    // the end the server's copies are counted by it.
    const std::string madeId = row(0)->valueForKey("achievementId").stringValue();
    ASSERT_FALSE(madeId.empty());
    // The second tap shows itself by filling achievementStatus on the row. That gives the wait
    // something to look for, since a tap that adds nothing leaves the count the same.
    tapEdit(0, 2);
    EXPECT_TRUE(waitFor([&] {
        settle();
        return statusPathOf(row(0)->valueForKey("achievementStatus")) == kInProgress;
    }));
    EXPECT_EQ(countRows(countAchievements), before + 1);
    // A tap while the local one cannot be read (each read of its row fails)
    // makes no second one in its place.
    {
        tqtest::RecordedLog log(16);
        const std::string table = "Acme_main_Achievement";
        // A virtual column is computed when it is read, and json('x') is an error because x is not
        // valid JSON. Reading the row of madeId in full therefore fails, while the other rows get
        // null. count(*) does not compute the column, so the row counts still work.
        ASSERT_TRUE(store->executeUpdateQuery("alter table " + table +
                                              " add column unreadable as (case achievementId when '" + madeId +
                                              "' then json('x') end) virtual"));
        tapEdit(0, 2);
        // Ends on either outcome, the logged failure or a changed count, so that a wrong result
        // shows up in the checks below and not just as a timeout.
        EXPECT_TRUE(waitFor([&] {
            settle();
            return log.countContaining("achievement lookup failed") == 1 ||
                   countRows(countAchievements) != before + 1;
        }, 20));
        // The column has to go before the steps below, which read achievements from this table
        // again.
        ASSERT_TRUE(store->executeUpdateQuery("alter table " + table + " drop column unreadable"));
        EXPECT_EQ(countRows(countAchievements), before + 1);
        EXPECT_EQ(row(0)->valueForKey("achievementId").stringValue(), madeId);
    }

    // "salStatus" on G2 (ACH-2, in progress) completes it, then back again.
    struct Case {
        const char* shown;
        const char* saved;
    };
    // The order counts, since each tap starts from the status the one before has left: in progress
    // to completed, then back.
    for (const auto& c : {Case{kCompleted, kCompleted}, Case{kInProgress, kInProgress}}) {
        SCOPED_TRACE(c.shown);
        tapEdit(1, 1);
        // The row changes within the tap itself, before the store has written anything; the saved
        // status is waited for separately.
        EXPECT_EQ(statusPathOf(row(1)->valueForKey("achievementStatus")), c.shown);
        std::shared_ptr<tq::TQMItem> achievement;
        EXPECT_TRUE(waitFor([&] {
            settle();
            achievement = store->itemOfType("Achievement", "ACH-2");
            return achievement && statusPathOf(achievement->valueForKey("status")) == c.saved;
        }));
        ASSERT_TRUE(achievement);
        EXPECT_EQ(achievement->valueForKey("userId").stringValue(), "alice");
    }
    EXPECT_TRUE(row(1)->valueForKey("added").boolValue());
    EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);
    // Every server achievement with this id adds one, so a second copy would show as 2.
    std::size_t made = 0;
    for (const auto& achievement : server->items("Acme", "Achievement"))
        made += achievement["data"]["achievementId"].stringValue() == madeId;
    EXPECT_EQ(made, 1u);
}

// The store refuses the status write of a "salStatus" tap: the alert says
// so and the row shows again the status and "added" the store holds.
TEST_F(SubGridOverSync, AStatusTheStoreRefusesGoesBackOnTheRow) {
    useServerStore();
    grid = makeGrid("sub-goals", "Activity", "V1", "goalRows");
    ASSERT_TRUE(loadGrid());
    ASSERT_EQ(statusPathOf(row(1)->valueForKey("achievementStatus")), kInProgress);
    // Remembered from before the tap, because a tap on the status may change "added" as well and
    // the refusal has to bring back both.
    const bool added = row(1)->valueForKey("added").boolValue();
    const std::size_t alertsBefore = ui::testing::alerts().size();
    // From here the next commit on the writer queue fails, which makes the store refuse the save;
    // the same call with -1 further down turns this off again.
    ASSERT_TRUE(storetest::failCommitsAfter(*store->writerQueue(), 0));
    tapEdit(1, 1);
    // The new status shows at once even though its save is going to fail, so the change back is a
    // second step that comes after the refusal.
    EXPECT_EQ(statusPathOf(row(1)->valueForKey("achievementStatus")), kCompleted);
    ASSERT_TRUE(waitFor([&] {
        settle();
        // Compared with the count taken before the tap, so an alert that was already there cannot
        // end the wait.
        return ui::testing::alerts().size() > alertsBefore;
    }));
    ASSERT_TRUE(storetest::failCommitsAfter(*store->writerQueue(), -1));
    EXPECT_EQ(ui::testing::lastAlert()->message, "The changes could not be saved.");
    EXPECT_EQ(statusPathOf(row(1)->valueForKey("achievementStatus")), kInProgress);
    EXPECT_EQ(row(1)->valueForKey("added").boolValue(), added);
    auto achievement = store->itemOfType("Achievement", "ACH-2");
    ASSERT_TRUE(achievement);
    EXPECT_EQ(statusPathOf(achievement->valueForKey("status")), kInProgress);
}

TEST_F(SubGridOverSync, TheCreateOptionsChooseWhatTheAddButtonOpens) {
    // legacyPushed and labelEntry are separate because one definition can ask for both: the first
    // case pushes the old screen and opens the label entry from a single press. A null logged
    // means that the log is not checked.
    struct Case {
        const char* name;
        fnd::Dictionary createOptions;
        const char* createAction;
        bool legacyPushed;
        bool labelEntry;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"legacy screen and label entry", {{"editDef", fnd::Value("legacyOrder")}, {"function", fnd::Value("label")}},
         nullptr, true, true, nullptr},
        // A gadget action wins over the form, and runs for the definition's item type.
        {"gadget action", {{"editDetailFormId", fnd::Value("OrderEdit")}}, "newLabel", false, false,
         "could not find action named newLabel (type Label)"},
        {"nothing configured", {}, nullptr, false, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        grid = makeGrid("sub-labels", "Customer", "C1");
        ASSERT_TRUE(loadGrid());
        auto legacy = std::make_shared<ui::ViewController>();
        std::vector<std::string> legacyAsked;
        grid->setLegacyEditViewController([&](const std::string& editDef, const std::shared_ptr<tq::TQMItem>& item) {
            legacyAsked.push_back(editDef);
            EXPECT_EQ(item, hostItem);
            return legacy;
        });
        // The options are put on the definition in memory after the load. The add button reads
        // them when it is pressed, so one stored definition serves all the cases.
        grid->dataGridDef()->setValueForKey("createOptions", fnd::Value(c.createOptions));
        if (c.createAction) grid->dataGridDef()->setValueForKey("createAction", fnd::Value(c.createAction));
        tqtest::RecordedLog log;
        ui::testing::press(*addButton);
        settle();
        EXPECT_EQ(top<ui::ViewController>() == legacy, c.legacyPushed);
        EXPECT_EQ(legacyAsked.size(), c.legacyPushed ? 1u : 0u);
        EXPECT_EQ(ui::testing::visiblePopovers().size(), c.labelEntry ? 1u : 0u);
        EXPECT_FALSE(top<tq::TQKEditDetailViewController>());
        if (c.logged) { EXPECT_EQ(log.countContaining(c.logged), 1u); }
        // Closes the label entry of the first case. The result is not checked, because the other
        // cases have no popover to close.
        ui::testing::tapOutsidePopover();
        settle();
        navigation->popToRoot(false);
    }
}

TEST_F(SubGridOverSync, APickersNewButtonFormClosesFormAndPickerAndHandsTheSavedItemOver) {
    grid = makeGrid("sub-orders", "Customer", "C1");
    grid->setFunctionType(tq::TQMDimension::dimensionForPath("/Function/functionType[SQLiteQuery]"));
    ASSERT_TRUE(loadGrid());
    grid->addButtonPressed(addButton);
    auto picker = top<tq::TQKItemSelectViewController>();
    ASSERT_TRUE(picker);
    ASSERT_TRUE(picker->headerButtonPressed());
    // The header callback expects the pressed button as its sender, so one is made here just for
    // the call.
    ui::Button button;
    picker->headerButtonPressed()(*picker, button);
    settle();
    auto form = top<tq::TQKEditDetailViewController>();
    ASSERT_TRUE(form);
    auto created = form->item();
    ASSERT_TRUE(created);
    EXPECT_EQ(created->header()->type(), "Contact");
    // The new contact's id is set by hand, so that the host's primaryContactId can be checked for
    // this very value, as after picking an existing contact.
    created->setValueForKey("contactId", fnd::Value("K9"));
    created->setValueForKey("lastName", fnd::Value("Nye"));
    form->saveButtonPressed();
    settle();
    // The picker lay between the grid and the form, so finding the grid on top shows that both are
    // gone.
    EXPECT_EQ(top<tq::TQKSubDataGridViewController>(), grid);
    EXPECT_EQ(hostItem->valueForKey("primaryContactId").stringValue(), "K9");
    EXPECT_EQ(countRows("select count(*) from Acme_main_Contact where contactId = 'K9'"), 1);
    EXPECT_EQ(accordionDelegate->reloads, 1);
}

TEST_F(SubGridOverSync, ABooleanToggleSavesTheRowAtOnce) {
    grid = makeGrid("sub-orders", "Customer", "C1");
    grid->setFunctionId("orders-local");
    ASSERT_TRUE(loadGrid());
    fnd::Array columns = grid->dataGridDef()->valueForKey("columns").array();
    // The column list is a copy, so it is extended and then set on the definition again. The new
    // column is tapped as index 4 below, which holds while the definition has four columns of its
    // own.
    columns.push_back(fnd::Value(fnd::Dictionary{
        {"label", fnd::Value("Rush")}, {"field", fnd::Value("rush")}, {"edit", fnd::Value("booleanToggle")}}));
    grid->dataGridDef()->setValueForKey("columns", fnd::Value(columns));
    auto view = grid->dataGridView();
    // A toggle column takes the touch for itself and is not highlighted, whereas a tap on the
    // plain column 0 still selects its row.
    EXPECT_FALSE(grid->dataGridViewShouldHighlightRowAtIndexPathColumnTouchPoint(*view, fnd::IndexPath::forRow(0, 0), 4, {}));
    EXPECT_EQ(grid->dataGridViewWillSelectColumnForRowAtIndexPathTouchPoint(*view, 0, fnd::IndexPath::forRow(0, 0), {}),
              fnd::IndexPath::forRow(0, 0));
    // A-1 is a rush order, A-3 is not: each flips and is saved at once.
    for (std::size_t r : {0u, 1u}) {
        const bool before = row(r)->valueForKey("rush").boolValue();
        tapEdit(r, 4);
        settle();
        // Read from the store again, so that the flip is proved by what was saved and not by the
        // row the grid holds.
        auto saved = store->itemOfType("Order", row(r)->header()->id());
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->valueForKey("rush").boolValue(), !before);
    }
}

// The back office changes order A-1's status and total and the device syncs
// while the customer's orders are shown; the user then flips A-1's rush: the
// flip goes onto the newer row, in the store and on the server, and the
// office's status and total stay.
TEST_F(SubGridOverSync, ABooleanToggleChangesItsFieldOnTheRowSyncedSinceTheGridLoaded) {
    grid = makeGrid("sub-orders", "Customer", "C1");
    grid->setFunctionId("orders-local");
    ASSERT_TRUE(loadGrid());
    fnd::Array columns = grid->dataGridDef()->valueForKey("columns").array();
    columns.push_back(fnd::Value(fnd::Dictionary{
        {"label", fnd::Value("Rush")}, {"field", fnd::Value("rush")}, {"edit", fnd::Value("booleanToggle")}}));
    grid->dataGridDef()->setValueForKey("columns", fnd::Value(columns));
    // Row 0 must be A-1 with rush set, or the flip to 0 checked further down would prove nothing.
    ASSERT_EQ(row(0)->valueForKey("orderNo").stringValue(), "A-1");
    ASSERT_TRUE(row(0)->valueForKey("rush").boolValue());
    ASSERT_NO_FATAL_FAILURE(changeOnServerAndSync(
        "Order", "O1", {{"status", fnd::Value("closed by the office")}, {"total", fnd::Value(2000)}}));
    // Reads the three fields straight from the table as one text. After the sync it is "closed by
    // the office/2000.0/1", and the toggle may change nothing but the last part, to 0. A save of
    // the grid's older row as a whole would bring back the old status and total as well.
    const auto storedRow = [&] {
        auto rows = store->executeSelect("SELECT status || '/' || total || '/' || rush FROM " +
                                         store->itemSchemaByNameForItemType("Order")->tableName() +
                                         " WHERE h_clientId = 'O1'");
        return rows.next() ? rows.stringForColumn(0) : std::string("<no row>");
    };
    ASSERT_EQ(storedRow(), "closed by the office/2000.0/1");

    // The toggle was added last, so its index is the length of the list less one.
    tapEdit(0, static_cast<long>(columns.size() - 1));
    settle();
    EXPECT_EQ(storedRow(), "closed by the office/2000.0/0");
    EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);
    auto held = server->item("Acme", "Order", "O1");
    ASSERT_TRUE(held);
    EXPECT_EQ((*held)["data"]["status"].stringValue(), "closed by the office");
    EXPECT_EQ((*held)["data"]["total"].doubleValue(), 2000.0);
    EXPECT_FALSE((*held)["data"]["rush"].boolValue());
}

// A toggle on a line of order A-3's lines grid, after the office removed
// the line stored first (Z9), changed B2 and added Q1 and the device synced:
// the toggle lands on its own line, and the office's lines stay, in the
// store and on the server.
TEST_F(SubGridOverSync, ABooleanToggleOnALineChangesThatLineOfTheListStoredNow) {
    grid = makeGrid("sub-lines", "Order", "O3", "lines");
    ASSERT_TRUE(loadGrid());
    ASSERT_EQ(shownColumn(0), (std::vector<std::string>{"B2", "M5", "Z9"}));
    fnd::Array columns = grid->dataGridDef()->valueForKey("columns").array();
    columns.push_back(fnd::Value(fnd::Dictionary{
        {"label", fnd::Value("Packed")}, {"field", fnd::Value("packed")}, {"edit", fnd::Value("booleanToggle")}}));
    grid->dataGridDef()->setValueForKey("columns", fnd::Value(columns));
    // The office's list replaces the stored one: Z9 is gone, B2 now has quantity 4, and Q1 is new.
    // With the line stored first removed, the positions of those behind it move up, so a toggle
    // written by its old position would land on a neighbour.
    fnd::Array office;
    for (const auto& [sku, quantity] : std::vector<std::pair<const char*, int>>{{"B2", 4}, {"M5", 1}, {"Q1", 8}})
        office.push_back(fnd::Value(fnd::Dictionary{{"sku", fnd::Value(sku)}, {"quantity", fnd::Value(quantity)}}));
    ASSERT_NO_FATAL_FAILURE(changeOnServerAndSync("Order", "O3", {{"lines", fnd::Value(office)}}));
    // The store gives lines as items and the server gives them as dictionaries. Both are turned
    // into the same kind of text, such as "B2 4, M5 1 packed, Q1 8", so one expected string does
    // for the two.
    const auto linesText = [](const fnd::Value& lines) {
        std::string out;
        for (const auto& line : lines.array()) {
            auto block = line.objectAs<tq::TQMItem>();
            const fnd::Value sku = block ? block->valueForKey("sku") : line["sku"];
            const fnd::Value quantity = block ? block->valueForKey("quantity") : line["quantity"];
            const fnd::Value packed = block ? block->valueForKey("packed") : line["packed"];
            out += (out.empty() ? "" : ", ") + sku.stringValue() + " " + quantity.stringValue() +
                   (packed.boolValue() ? " packed" : "");
        }
        return out;
    };
    // The grid has not fetched since the sync, so its row 1 is still M5 from the older list.
    ASSERT_EQ(row(1)->valueForKey("sku").stringValue(), "M5");
    tapEdit(1, static_cast<long>(columns.size() - 1));
    settle();
    EXPECT_EQ(linesText(store->itemOfType("Order", "O3")->valueForKey("lines")), "B2 4, M5 1 packed, Q1 8");
    EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);
    auto held = server->item("Acme", "Order", "O3");
    ASSERT_TRUE(held);
    EXPECT_EQ(linesText((*held)["data"]["lines"]), "B2 4, M5 1 packed, Q1 8");
}

// Block rows past one page: the first screen shows the first page while the
// rest is read behind it; the grid keeps the first 1,000 rows in the order of
// the first column, read through the index the store made for that order,
// with no section query beside the pages.
TEST_F(SubGridOverSync, ManyBlockRowsShowTheirFirstPageFirstAndKeepTheFirstThousand) {
    // The host is looked up before the grid is made, because the added lines need its client id as
    // their parent.
    hostItem = store->itemOfType("Order", "O3");
    ASSERT_TRUE(hostItem);
    const auto lineSchema = store->itemSchemaByNameForItemType("OrderLine");
    ASSERT_TRUE(lineSchema);
    // O3 has the lines B2, M5 and Z9; 1,200 more, written out of sku order.
    constexpr int kAdded = 1200;
    const std::string parentId = hostItem->header()->clientId();
    ASSERT_TRUE(store->writerQueue()->inTransaction([&](tq::SqlDatabase& db, bool&) {
        for (int i = 0; i < kAdded; ++i) {
            char sku[16];
            // 7 and 1,200 have no common factor, so every number from 0 to 1199 comes up exactly
            // once, but out of order: S0000, S0007 and so on to S1197, then S0004 for i = 172.
            std::snprintf(sku, sizeof sku, "S%04d", (i * 7) % kAdded);
            // i + 3 numbers the new lines after the three O3 already has.
            ASSERT_TRUE(db.executeUpdate("insert into " + lineSchema->tableName() +
                                             " (parent_id, parent_type, parent_fieldName, parent_sequence, h_type, "
                                             "h_clientId, sku, quantity) values (?, 'Order', 'lines', ?, "
                                             "'OrderLine', ?, ?, ?)",
                                         {fnd::Value(parentId), fnd::Value(i + 3),
                                          fnd::Value("many-" + std::to_string(i)), fnd::Value(sku), fnd::Value(i)}));
        }
    }));
    // In sku order B2 and M5 come first, then S0000 up to S0997, which makes 1,000. Z9 sorts
    // behind all the added lines and falls outside the limit, although it was there before them.
    std::vector<std::string> expected = {"B2", "M5"};
    for (int i = 0; expected.size() < static_cast<std::size_t>(tq::TQKSubDataGridViewController::kRowLimit); ++i) {
        char sku[16];
        std::snprintf(sku, sizeof sku, "S%04d", i);
        expected.push_back(sku);
    }

    grid = makeGrid("sub-lines", "Order", "O3", "lines");
    loaded.reset();
    tqtest::RecordedLog log;
    // loadGrid is not used, because it settles while it waits and so could read further pages
    // before the first one has been looked at.
    grid->load([this](bool done) { loaded = done; });
    // One main-queue block at a time: the first rows shown are one page's.
    ASSERT_TRUE(waitFor([&] { return grid->results() != nullptr; }));
    const auto firstShown = shownColumn(0);
    EXPECT_FALSE(firstShown.empty());
    EXPECT_LE(firstShown.size(), static_cast<std::size_t>(tq::results::TQMSearchResultsPaginated::kDefaultPageSize));
    // However many rows the first page brought, they must be the start of the final list; rows
    // shown in stored order would fail here.
    EXPECT_EQ(firstShown, std::vector<std::string>(expected.begin(), expected.begin() + firstShown.size()));
    // Results exist from the first page on, but the loading row stays and the completion is held
    // back until the load has ended.
    EXPECT_TRUE(grid->dataGridView()->showLastRowSpinner());
    EXPECT_FALSE(loaded.has_value());

    ASSERT_TRUE(waitFor([&] {
        settle();
        return loaded.has_value();
    }));
    EXPECT_EQ(loaded, std::optional<bool>(true));
    EXPECT_EQ(shownColumn(0), expected);
    EXPECT_FALSE(grid->dataGridView()->showLastRowSpinner());
    // The rows are kept in one section: no count of the sections was asked.
    EXPECT_EQ(log.countContaining("requesting segment data"), 0u);

    // The store made the index of the grid's order on the block table.
    std::vector<std::string> indexes;
    store->executeQuery("select name from sqlite_master where type = 'index' and tbl_name = '" +
                            lineSchema->tableName() + "'",
                        [&indexes](const fnd::Value& row) { indexes.push_back(row["name"].stringValue()); });
    // The name lists the columns in index order: the three parent columns that pick out one host's
    // list, then sku for the order, then h_clientId. With the filter columns in front, the rows of
    // one host can be read already sorted.
    EXPECT_NE(std::find(indexes.begin(), indexes.end(),
                        "tqm_index_block_OrderLine_parent_id_parent_type_parent_fieldName_sku_h_clientId"),
              indexes.end())
        << ::testing::PrintToString(indexes);
}


// A sub-grid over the server function "orderBook" (1,200 orders, pages of
// 100) whose first request or a later page fails: the grid ends all the same,
// with the rows read before the failure.
TEST_F(SubGridOverSync, AFailedServerPageEndsTheGridWithTheRowsReadBeforeIt) {
    useServerStore();
    // The function is built and stored by the test, with a server-side type and a JSON text that
    // names the server's orderBook.
    auto function = store->itemInstanceForTypeName("Function");
    function->header()->setClientId("L-F-BOOK");
    function->header()->setId("F-BOOK");
    function->header()->setRevisionId("r1");
    function->setValueForKey("functionId", fnd::Value("book-server"));
    function->setValueForKey("functionType", fnd::Value("/Function/functionType[QueryAPI]"));
    function->setValueForKey("itemType", fnd::Value("Order"));
    function->setValueForKey("function", fnd::Value(R"({"functionId": "orderBook"})"));
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(function)}));
    const std::string systemError = R"([{"status": "NoResult", "reason": "SystemError"}])";
    struct Case {
        const char* name;
        int skip;          // data queries answered normally first (the first request, then pages 1, 2, ...)
        std::string body;  // what the next ones are answered; empty: no fault
        // An answered request brings 100 orders, so with a fault the count is skip times 100: 0
        // gives none, 3 gives 300, 5 gives 500. Without one, the 1,200 orders are cut at the limit
        // of 1,000.
        std::size_t rows;
    };
    const std::vector<Case> cases = {
        {"every page answered", 0, "", 1000},  // the grid's limit
        {"a system error for the first request", 0, systemError, 0},
        {"a system error for page 3", 3, systemError, 300},
        {"an empty list for page 5", 5, "[]", 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rules do not run out by themselves, so the one of the case before is removed first.
        server->clearFaults();
        if (!c.body.empty()) {
            syncserver::FaultRule rule;
            rule.method = "POST";
            rule.path = "/tz/api/data/query";
            rule.skip = c.skip;
            rule.times = -1;
            // The status says success and the failure is in the body alone, so the grid has to
            // find it in the answer and cannot rely on a failed request.
            rule.status = 200;
            rule.body = c.body;
            server->addFault(rule);
        }
        grid = makeGrid("sub-orders", "Customer", "C1");
        grid->setFunctionId("book-server");
        loaded.reset();
        // loadGrid would return as soon as there are results, that is, before the later pages.
        // Here the wait is for the completion itself, since what matters is that the load ends at
        // all.
        grid->load([this](bool done) { loaded = done; });
        EXPECT_TRUE(waitFor([&] {
            settle();
            return loaded.has_value();
        }, 20)) << "the grid never ended";
        std::vector<std::string> expected;
        // The orders are numbered from 1 with four digits, so 300 rows run from B-0001 to B-0300.
        for (std::size_t n = 1; n <= c.rows; ++n) {
            char number[32];
            std::snprintf(number, sizeof number, "B-%04zu", n);
            expected.emplace_back(number);
        }
        EXPECT_EQ(shownColumn(0), expected);
        EXPECT_FALSE(grid->dataGridView()->showLastRowSpinner());
        navigation->popToRoot(false);
        // The grid is let go and its work settled before the next case sets its rule, so that a
        // late request cannot use up part of that rule's skip count.
        grid.reset();
        settle();
    }
    server->clearFaults();
}

}  // namespace

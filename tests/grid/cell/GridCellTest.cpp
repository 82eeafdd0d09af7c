/*
 * Runs the form's data grid cell against a loopback sync server and the device's store, and checks
 * what it lists, sorts, toggles, creates, deletes and draws. showSection builds the cell, hands it
 * a form item and a section's config, and waits for results. Tests then call the grid's delegate
 * methods or tap, settle the queues, and read rows back through shownColumn. RecordingForm keeps
 * what the cell reports to its form. An edit made in the "grid-form" transaction must be committed
 * and then submitted before the server's copy can show it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controls/TQKDimensionSelectViewController.h"
#include "controls/TQKItemSelectViewController.h"
#include "controls/TQKTextSelectViewController.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItem.h"
#include "forms/FormSeams.h"
#include "forms/editdetail/TQKEditDetailViewController.h"
#include "forms/formview/TQKFormViewController.h"
#include "foundation/Json.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/RunLoopTesting.h"
#include "grid/TQKDataGridCollectionViewCell.h"
#include "grid/TQKNewDataGridView.h"
#include "grid/TQMDataGridStyle.h"
#include "net/Reachability.h"
#include "results/StoreMakers.h"
#include "tqkit/TQKit.h"
#include "results/TQMSearchResultsSQLitePaginated.h"
#include "results/TQMFunctionRunner.h"
#include "statements/TQMFunction.h"
#include "ui/Animator.h"
#include "ui/Button.h"
#include "ui/Label.h"
#include "ui/Renderer.h"
#include "ui/TableView.h"
#include "ui/testing/Finger.h"
#include "ui/Window.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/InterfaceRegistry.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/Toolbar.h"
#include "ui/controllers/WindowRoot.h"
#include "ui/controllers/testing/ControllerTesting.h"
#include "uikit/TQKInsetLabel.h"
#include "uikit/TQKSimpleTextViewController.h"
#include "uikit/TQKStyleManager.h"
#include "zelmore/TZCSyncController.h"
#include "zelmore/sync/LoopbackFixture.h"
#include "grid/OrdersFunctionCases.h"
#include "support/Contrast.h"

namespace {

// What the cell tells its form.
class RecordingForm : public tq::TQKEditDetailCollectionViewCellDelegate {
  public:
    void collectionViewCellDidChangeSizeNeeded(tq::TQKEditDetailCollectionViewCell&, fnd::Size size,
                                               bool) override {
        sizes.push_back(size);
    }
    // Keeps each report with its item and field names in order of arrival. Tests check the count
    // as well as the contents, since a toggle has to be reported once and not twice.
    void collectionViewCellDidModifyItem(tq::TQKEditDetailCollectionViewCell&,
                                         const std::shared_ptr<tq::TQMItem>& item,
                                         const std::vector<std::string>& fields) override {
        modified.push_back({item, fields});
    }
    // Tells the cell that this form takes the save-enabled calls below, which the status toggle
    // tests read back in order.
    bool implementsShouldSetSaveEnabled() const override { return true; }
    void collectionViewCellShouldSetSaveEnabled(tq::TQKEditDetailCollectionViewCell&, bool enabled) override {
        saveEnabled.push_back(enabled);
    }
    std::vector<fnd::Size> sizes;
    std::vector<bool> saveEnabled;
    std::vector<std::pair<std::shared_ptr<tq::TQMItem>, std::vector<std::string>>> modified;
};

// The weakest contrast of the header labels' ink against the header, in a
// picture of the cell: every column title of every header strip counts.
double gridHeaderLeastContrast(const gfx::Image& picture, tq::TQKDataGridCollectionViewCell& cell,
                               const gfx::Color& header) {
    // 21 is the highest contrast ratio there is, black on white, so a measured label can only
    // lower it. The labels are counted because a picture without titles would otherwise keep that
    // perfect value; it gives 0 instead and fails the checks for 4.5.
    double least = 21;
    int labels = 0;
    // A strip may be null and then counts as having no subviews.
    for (const auto& strip : cell.dataGridView()->headerViews())
        for (const auto& sub : strip ? strip->subviews() : std::vector<std::shared_ptr<ui::View>>{}) {
            auto* button = dynamic_cast<ui::Button*>(sub.get());
            // Column titles are buttons tagged kTextTag plus the column's position. Other
            // subviews, and titles without text, have no ink to measure and are left out.
            if (!button || sub->tag() < tq::TQKNewDataGridView::kTextTag || button->titleLabel().text().empty())
                continue;
            // The picture is of the whole cell, so the label's box has to be in the cell's
            // coordinates before its pixels are read.
            const fnd::Rect box = button->titleLabel().convertRectTo(button->titleLabel().bounds(), &cell);
            least = std::min(least, tqtest::inkContrastIn(picture, box, header));
            ++labels;
        }
    return labels > 0 ? least : 0;
}

// Gives each test a server with the "grids" dataset, a store filled by a first sync, and a key
// window that hosts the cell. The creation and status toggle tests build on it.
class GridCellOverSync : public synctest::LoopbackFixture {
  protected:
    std::string dataset() const override { return "grids"; }

    void SetUp() override {
        tq::TQKit::install();
        LoopbackFixture::SetUp();
        // An ASSERT that fails inside a called function returns from that function only. Without
        // this check the set-up would go on with a server or a store that is not there.
        if (HasFatalFailure()) return;
        firstSyncAsSharedStore();
        if (HasFatalFailure()) return;
        window = std::make_shared<ui::Window>(fnd::Rect{0, 0, 1024, 768});
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // Animations and queued blocks are finished while the cell and the window still exist,
        // since they may refer to them. The base fixture, which holds the store and the server, is
        // taken down last, after everything that uses them.
        ui::Animator::finishAllAnimations();
        fnd::testing::drainMainQueue();
        cell.reset();
        window.reset();
        tq::FormSeams::resetForTesting();
        ui::testing::resetControllersForTesting();
        LoopbackFixture::TearDown();
    }

    // The server's relational store, reached with this session's token.

    // The cell from its interface, configured as the form editor does, laid
    // out (which refreshes it) until its rows have arrived.
    void showSection(const std::string& formType, const std::string& formId, fnd::Dictionary config,
                     bool editing = false, bool local = true) {
        // The ASSERTs here return from this helper only, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE. A test that went on after a failure would use a null cell.
        const auto* nib = ui::InterfaceRegistry::shared().find("TQKDataGridCollectionViewCell");
        ASSERT_NE(nib, nullptr);
        cell = std::dynamic_pointer_cast<tq::TQKDataGridCollectionViewCell>(nib->instantiate(nullptr));
        ASSERT_NE(cell, nullptr);
        // Kept as a member so that a test can read and edit the very item the cell works on.
        formItem = store->itemOfType(formType, formId);
        ASSERT_NE(formItem, nullptr);
        // A bare item without a schema plays the form section: all it carries is the config
        // dictionary of the case.
        auto section = std::make_shared<tq::TQMItem>(nullptr);
        fnd::Dictionary data;
        data["config"] = fnd::Value(std::move(config));
        section->setDataDict(data);
        // The cell gets its transaction id, item, section, delegate and modes before the layout
        // below, because that layout starts the refresh. Anything set later would miss the first
        // fetch.
        cell->setTransactionId("grid-form");
        cell->setItem(formItem);
        cell->setSection(section);
        cell->setDelegate(form);
        cell->setPerformLocalQueries(local);
        cell->setEditing(editing);
        window->addSubview(cell);
        cell->layoutSubviews();
        // Server replies arrive on the network's own thread. A caller reads
        // the results at once, so this fails the test when they never came.
        ASSERT_TRUE(waitFor([&] {
            settle();
            return cell->results() != nullptr;
        }));
    }
    // Lets queued work run to its end. One round is not enough, because a finished fetch may queue
    // a block that starts more work, so idle waiting and draining alternate six times. The number
    // is fixed: what depends on a reply from the network has to call this inside waitFor, as
    // showSection does.
    void settle() {
        for (int pass = 0; pass < 6; ++pass) {
            fnd::testing::waitUntilIdle(10);
            fnd::testing::drainMainQueue();
        }
    }
    // Asks the cell for its values as the grid would, instead of reading the drawn labels. The
    // answer is therefore current after a fetch even without a new layout. It covers section 0,
    // and columns count from 0.
    std::vector<std::string> shownColumn(std::size_t column) {
        std::vector<std::string> out;
        auto grid = cell->dataGridView();
        const std::size_t rows = cell->dataGridViewNumberOfRowsInSection(*grid, 0);
        for (std::size_t r = 0; r < rows; ++r)
            out.push_back(
                cell->dataGridViewValueForRowAtIndexPathAndColumn(*grid, fnd::IndexPath::forRow(r, 0), column)
                    .stringValue());
        return out;
    }
    // Builds a dictionary from pairs so that a config can be written in one expression. If a key
    // is given twice, the later value stands.
    static fnd::Dictionary sectionConfig(std::initializer_list<std::pair<const char*, fnd::Value>> pairs) {
        fnd::Dictionary config;
        for (const auto& [key, value] : pairs) config[key] = value;
        return config;
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<tq::TQKDataGridCollectionViewCell> cell;
    std::shared_ptr<tq::TQMItem> formItem;
    // One form serves all cells a test shows, so its lists grow from case to case. Tests look at
    // the last entry or clear the list first.
    std::shared_ptr<RecordingForm> form = std::make_shared<RecordingForm>();
};

TEST_F(GridCellOverSync, EachSourceListsTheFormItemsRowsInAscendingFirstColumnOrder) {
    struct Case {
        const char* name;
        const char* formType;
        const char* formId;
        fnd::Dictionary config;
        const char* title;
        std::vector<std::string> firstColumn;
    };
    // The three ways a section can feed its grid: blocks inside the form item, a list of ids in
    // one of its fields, and a stored function. The expected title differs per definition.
    const std::vector<Case> cases = {
        {"block field",
         "Order",
         "O3",
         sectionConfig({{"dataGridDefId", "order-lines"}, {"blockField", "lines"}}),
         "Lines",
         {"B2", "M5", "Z9"}},
        {"id list",
         "Customer",
         "C1",
         sectionConfig({{"dataGridDefId", "orders-ids"}, {"field", "orderIds"}}),
         "Linked orders",
         {"A-1", "A-3"}},
        {"function",
         "Customer",
         "C1",
         sectionConfig({{"dataGridDefId", "orders-fn"}}),
         "Orders",
         {"A-1", "A-3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(showSection(c.formType, c.formId, c.config));
        ASSERT_TRUE(cell->results());
        // The ascending order comes from the grid's sort and not from the stored list: the delete
        // test below finds Z9 before B2 in the lines of the same order.
        EXPECT_EQ(shownColumn(0), c.firstColumn);
        EXPECT_EQ(cell->titleLabel()->text(), c.title);
        ASSERT_FALSE(form->sizes.empty());
        // The last size told to the form must be the one the cell wants now that its rows are in.
        // A form that went by an older size would give the section the wrong height.
        EXPECT_EQ(form->sizes.back().height, cell->sizeNeeded().height);
    }
    // The function grid chose the definition's local function, ran it for
    // the form item's customer, and took the definition's style.
    EXPECT_EQ(cell->functionId(), "orders-local");
    ASSERT_TRUE(cell->cachedFunctionItem());
    ASSERT_TRUE(cell->dataGridStyle());
    EXPECT_EQ(cell->dataGridStyle()->headerBackgroundColor().red(), 0x10 / 255.0);
    // The form item has the id C1 but the customer number C-1, and the orders refer to the number.
    // The store's own count confirms that the two rows shown are all there are.
    EXPECT_EQ(countRows("select count(*) from Acme_main_Order where customerNo = 'C-1'"), 2);
}

TEST_F(GridCellOverSync, IdAndRelationGridsReadTheLocalStoreOrTheServerAlike) {
    struct Case {
        const char* name;
        fnd::Dictionary config;
        bool local;
    };
    const std::vector<Case> cases = {
        {"local ids", sectionConfig({{"dataGridDefId", "orders-ids"}, {"field", "orderIds"}}), true},
        {"server ids", sectionConfig({{"dataGridDefId", "orders-ids"}, {"field", "orderIds"}}), false},
        {"local relation", sectionConfig({{"dataGridDefId", "orders-rel"}}), true},
        {"server relation", sectionConfig({{"dataGridDefId", "orders-rel"}}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.local) useServerStore();
        // Cleared before the cell is shown, so that the count below holds nothing but the requests
        // of this case.
        server->clearRequests();
        ASSERT_NO_FATAL_FAILURE(showSection("Customer", "C1", c.config, false, c.local));
        EXPECT_EQ(shownColumn(0), (std::vector<std::string>{"A-1", "A-3"}));
        std::size_t asked = 0;
        for (const auto& request : server->requests()) asked += request.path == "/tz/api/data/sqlQuery";
        // A local grid must not send one query to the server, while a server grid must send at
        // least one. The exact number is left open. Without this check both kinds could read the
        // same source and still list the same rows.
        EXPECT_EQ(asked > 0, !c.local);
    }
}

// A local function whose statement cannot run (a field the type does not
// have) shows the notice that the list could not be read, never an empty grid.
TEST_F(GridCellOverSync, AFunctionThatCannotRunSaysTheListCouldNotBeReadNotThatItIsEmpty) {
    for (const auto& c : {gridtest::kOrdersFunctionRuns, gridtest::kOrdersFunctionCannotRun}) {
        SCOPED_TRACE(c.name);
        // Stored before the cell is built, so that the grid's first fetch already runs the
        // statement of this case.
        ASSERT_NO_FATAL_FAILURE(gridtest::storeOrdersFunction(*store, c));
        ASSERT_NO_FATAL_FAILURE(showSection("Customer", "C1", sectionConfig({{"dataGridDefId", "orders-fn"}})));
        EXPECT_EQ(cell->functionId(), "orders-local");
        EXPECT_EQ(shownColumn(0), c.rows);
        // The empty column alone would look just like a customer without orders. The notice tells
        // the two apart, and the case that runs must show none.
        EXPECT_EQ(cell->readFailureNotice(), c.notice);
    }
}

TEST_F(GridCellOverSync, AServerFunctionThatCannotAskTheServerEndsInAnEmptyGrid) {
    // No server address: every page of the server function fails at once,
    // before or after its collector is listening.
    fnd::UserDefaults::standard().removeObjectForKey("zelmoreServerHost");
    fnd::UserDefaults::standard().removeObjectForKey("zelmoreServerPort");
    // Reset after the settings are removed, so that the controller is left without an address. The
    // next line makes sure of that, since the test would prove nothing if the server could still
    // be reached.
    tq::TZCSyncController::sharedInstance().resetForTesting();
    ASSERT_FALSE(tq::TZCSyncController::sharedInstance().urlBase());
    // Done three times because timing decides whether a failure comes before or after the
    // collector listens, and because one failed fetch must not spoil the next cell.
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_NO_FATAL_FAILURE(
            showSection("Customer", "C1", sectionConfig({{"dataGridDefId", "orders-fn"}}), false, false));
        EXPECT_EQ(cell->functionId(), "orders-server");
        ASSERT_TRUE(cell->results()) << "the failure reached the cell";
        // A failed fetch must end in a result with no rows and not in no result at all:
        // showSection waits for results and would run out of time.
        EXPECT_EQ(cell->results()->count(), 0);
        EXPECT_TRUE(shownColumn(0).empty());
        // A spinner left on would promise rows that cannot come any more.
        EXPECT_FALSE(cell->dataGridView()->showLastRowSpinner());
        ASSERT_FALSE(form->sizes.empty());
        EXPECT_EQ(form->sizes.back().height, cell->sizeNeeded().height);
        // The failed fetch's collector and result go with the cell (the leak
        // checker reports them otherwise).
        cell->removeFromSuperview();
        cell.reset();
        settle();
    }
}

TEST_F(GridCellOverSync, HeaderTapsFlipTheSortAndRefetch) {
    // Both a function grid (sorted by the store) and an id grid (sorted in memory).
    for (const auto& config : {sectionConfig({{"dataGridDefId", "orders-fn"}}),
                               sectionConfig({{"dataGridDefId", "orders-ids"}, {"field", "orderIds"}})}) {
        ASSERT_NO_FATAL_FAILURE(showSection("Customer", "C1", config));
        auto grid = cell->dataGridView();
        auto order = cell->dataGridViewConfigForColumn(*grid, 0);
        // The grid opens in ascending order of column 0, so the first tap on that same header
        // turns it round to descending.
        EXPECT_FALSE(cell->dataGridViewHeaderWasTapped(*grid, order));
        settle();
        EXPECT_EQ(shownColumn(0), (std::vector<std::string>{"A-3", "A-1"}));
        EXPECT_FALSE(grid->columnSort()->ascending());
        // Another column sorts ascending by its field: 99.5 before 1234.5.
        EXPECT_FALSE(cell->dataGridViewHeaderWasTapped(*grid, cell->dataGridViewConfigForColumn(*grid, 1)));
        settle();
        EXPECT_EQ(shownColumn(0), (std::vector<std::string>{"A-3", "A-1"}));
        // The rows alone cannot show that this tap worked: A-3 also has the smaller total, so the
        // list reads A-3, A-1 before and after. The direction and the label of the sort tell the
        // difference, and the next tap, which turns the totals round, changes the rows.
        EXPECT_TRUE(grid->columnSort()->ascending());
        EXPECT_EQ(grid->columnSort()->label(), "Total");
        EXPECT_FALSE(cell->dataGridViewHeaderWasTapped(*grid, cell->dataGridViewConfigForColumn(*grid, 1)));
        settle();
        EXPECT_EQ(shownColumn(0), (std::vector<std::string>{"A-1", "A-3"}));
    }
}

TEST_F(GridCellOverSync, BooleanToggleFlipsTheFieldTellsTheFormAndLeavesTheRowUnselected) {
    ASSERT_NO_FATAL_FAILURE(showSection(
        "Customer", "C1", sectionConfig({{"dataGridDefId", "orders-ids"}, {"field", "orderIds"}})));
    auto grid = cell->dataGridView();
    const auto path = fnd::IndexPath::forRow(0, 0);  // A-1, rush YES
    // Column 2 is the boolean one. The call does the toggle and gives back no path, which is how
    // the row stays unselected.
    EXPECT_EQ(cell->dataGridViewWillSelectColumnForRowAtIndexPathTouchPoint(*grid, 2, path, {}),
              std::nullopt);
    auto row = cell->results()->objectForRowAtIndexPath(path);
    EXPECT_FALSE(row->valueForKey("rush").boolValue());
    // One report, and it names the toggled field alone. A longer list would make the form treat
    // untouched fields as changed.
    ASSERT_EQ(form->modified.size(), 1u);
    EXPECT_EQ(form->modified[0].second, std::vector<std::string>{"rush"});
    // The highlight follows the same rule as the selection: a touch on the toggle column lights
    // nothing up, a touch elsewhere on the row does.
    EXPECT_FALSE(cell->dataGridViewShouldHighlightRowAtIndexPathColumnTouchPoint(*grid, path, 2, {}));
    EXPECT_TRUE(cell->dataGridViewShouldHighlightRowAtIndexPathColumnTouchPoint(*grid, path, 0, {}));
    // Other columns select the row.
    EXPECT_EQ(cell->dataGridViewWillSelectColumnForRowAtIndexPathTouchPoint(*grid, 0, path, {}), path);
}

// The user flips A-1's rush in the form's grid; before the form commits,
// the back office changes A-1's status and total and the device syncs: the
// flip goes onto the newer row at the commit, in the store and on the server.
TEST_F(GridCellOverSync, ABooleanToggleGoesOntoTheRowSyncedBeforeTheFormCommits) {
    // Opened before the cell is shown and under the id that showSection gives the cell, so the
    // toggle goes into this transaction and waits there for the commit.
    store->beginTransaction("grid-form");
    ASSERT_NO_FATAL_FAILURE(showSection(
        "Customer", "C1", sectionConfig({{"dataGridDefId", "orders-ids"}, {"field", "orderIds"}})));
    auto grid = cell->dataGridView();
    const auto path = fnd::IndexPath::forRow(0, 0);  // A-1, rush YES
    EXPECT_EQ(cell->dataGridViewWillSelectColumnForRowAtIndexPathTouchPoint(*grid, 2, path, {}), std::nullopt);
    // Comes between the toggle and the commit on purpose. The commit then meets a row that is
    // newer than the one the user saw, and may change nothing in it but rush.
    ASSERT_NO_FATAL_FAILURE(changeOnServerAndSync(
        "Order", "O1", {{"status", fnd::Value("closed by the office")}, {"total", fnd::Value(2000)}}));
    ASSERT_TRUE(store->commitTransaction("grid-form"));
    // One string shows all three fields of the row at once: the office's status, its total, which
    // SQLite writes as 2000.0, and the flip as 0.
    auto rows = store->executeSelect("SELECT status || '/' || total || '/' || rush FROM " +
                                     store->itemSchemaByNameForItemType("Order")->tableName() +
                                     " WHERE h_clientId = 'O1'");
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(rows.stringForColumn(0), "closed by the office/2000.0/0");
    // rfind with position 0 is a test for the beginning of the text; what follows the opening
    // words is left open. The server's copy is read after this, since the tick is what sends the
    // committed change.
    EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);
    auto held = server->item("Acme", "Order", "O1");
    ASSERT_TRUE(held);
    EXPECT_EQ((*held)["data"]["status"].stringValue(), "closed by the office");
    EXPECT_EQ((*held)["data"]["total"].doubleValue(), 2000.0);
    EXPECT_FALSE((*held)["data"]["rush"].boolValue());
}

// The user packs line M5 of order A-3 in the form's grid over its lines;
// the back office then changes lines and the device syncs; the form saves
// its item as measured from its loaded copy. The toggle is written once, by
// that save, onto the lines stored then: the commit stands, in the store and
// on the server.
TEST_F(GridCellOverSync, ABooleanToggleOnALineIsSavedOnceByTheFormOntoTheLinesStoredThen) {
    // Writes lines as text so that both sides compare alike, for example "Z9 7, M5 4 packed". The
    // store gives each line as an item and the server gives it as a plain dictionary, so a field
    // is read from whichever of the two is there.
    const auto linesText = [](const fnd::Value& lines) {
        std::string out;
        for (const auto& line : lines.array()) {
            auto block = line.objectAs<tq::TQMItem>();
            const auto field = [&](const char* key) { return block ? block->valueForKey(key) : line[key]; };
            out += (out.empty() ? "" : ", ") + field("sku").stringValue() + " " + field("quantity").stringValue() +
                   (field("packed").boolValue() ? " packed" : "");
        }
        return out;
    };
    // These lines carry no "packed" entry, so a "packed" in the result can come from the user's
    // toggle alone.
    const auto lines = [](std::vector<std::pair<const char*, int>> skus) {
        fnd::Array out;
        for (const auto& [sku, quantity] : skus)
            out.push_back(fnd::Value(fnd::Dictionary{{"sku", fnd::Value(sku)}, {"quantity", fnd::Value(quantity)}}));
        return fnd::Value(out);
    };
    struct Case {
        const char* office;
        fnd::Value lines;
        const char* saved;
    };
    const std::vector<Case> cases = {
        {"changed the packed line", lines({{"Z9", 7}, {"B2", 3}, {"M5", 2}}), "Z9 7, B2 3, M5 2 packed"},
        {"removed the line before it and changed it",
         lines({{"Z9", 7}, {"M5", 4}}), "Z9 7, M5 4 packed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.office);
        // Puts the order back to the same three lines, on the server and on the device, since the
        // case before left it changed. The grid loads after this.
        ASSERT_NO_FATAL_FAILURE(changeOnServerAndSync("Order", "O3", {{"lines", lines({{"Z9", 7}, {"B2", 3}, {"M5", 1}})}}));
        store->beginTransaction("grid-form");
        ASSERT_NO_FATAL_FAILURE(showSection(
            "Order", "O3", sectionConfig({{"dataGridDefId", "order-lines-packed"}, {"blockField", "lines"}}), true));
        // Copied before the tap. The save below compares the form item with this copy, so the copy
        // must not contain the toggle.
        const auto loaded = formItem->copy();
        auto grid = cell->dataGridView();
        ASSERT_EQ(shownColumn(0), (std::vector<std::string>{"B2", "M5", "Z9"}));
        // Row 1 is M5 in the grid's sorted order, while the list was stored as Z9, B2, M5 with M5
        // at index 2. The toggle has to reach the line that is shown, not the one stored at index
        // 1.
        EXPECT_EQ(cell->dataGridViewWillSelectColumnForRowAtIndexPathTouchPoint(*grid, 2, fnd::IndexPath::forRow(1, 0),
                                                                                 {}),
                  std::nullopt);
        ASSERT_NO_FATAL_FAILURE(changeOnServerAndSync("Order", "O3", {{"lines", c.lines}}));
        // Hands over the fields that differ from the loaded copy, under the transaction id the
        // cell was given. The toggle and the form's save thus meet in one commit.
        store->transactChangesToItemInTransaction(formItem, tq::TQMDataManager::fieldsChanged(*loaded, *formItem),
                                                  "grid-form", true);
        EXPECT_TRUE(store->commitTransaction("grid-form"));
        // If the commit above failed, this ends the transaction, so that the next case can begin
        // one with the same id.
        store->rollbackTransaction("grid-form");
        // In the second case the office removed B2, so M5 moved from index 2 to index 1 between
        // the tap and the save. The flag must follow the line by what it is and not by its
        // position, and the office's quantity of 4 must stay.
        EXPECT_EQ(linesText(store->itemOfType("Order", "O3")->valueForKey("lines")), c.saved);
        EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);
        auto held = server->item("Acme", "Order", "O3");
        ASSERT_TRUE(held);
        EXPECT_EQ(linesText((*held)["data"]["lines"]), c.saved);
    }
}

TEST_F(GridCellOverSync, DeleteInADescendingBlockGridRemovesTheShownBlockAndOnlyOwnListsAllowDelete) {
    ASSERT_NO_FATAL_FAILURE(showSection(
        "Order", "O3", sectionConfig({{"dataGridDefId", "order-lines"}, {"blockField", "lines"}}), true));
    auto grid = cell->dataGridView();
    EXPECT_TRUE(cell->deleteAllowed());
    cell->dataGridViewHeaderWasTapped(*grid, cell->dataGridViewConfigForColumn(*grid, 0));
    settle();
    ASSERT_EQ(shownColumn(0), (std::vector<std::string>{"Z9", "M5", "B2"}));
    // Row 1 shows M5. The block behind that row has to be looked up in the form item's own list,
    // which keeps its stored order whatever way the grid sorts. Both the grid and that list must
    // end up without M5 and with the other two untouched.
    EXPECT_FALSE(cell->dataGridViewDidDeleteRowAtIndexPath(*grid, fnd::IndexPath::forRow(1, 0)));
    EXPECT_EQ(shownColumn(0), (std::vector<std::string>{"Z9", "B2"}));
    std::vector<std::string> left;
    for (const auto& line : formItem->valueForKey("lines").array())
        left.push_back(line.objectAs<tq::TQMItem>()->valueForKey("sku").stringValue());
    EXPECT_EQ(left, (std::vector<std::string>{"Z9", "B2"}));
    ASSERT_FALSE(form->modified.empty());
    EXPECT_EQ(form->modified.back().second, std::vector<std::string>{"lines"});

    struct Case {
        fnd::Dictionary config;
        bool editing;
        bool allowed;
    };
    // Each case takes away one condition for deleting: the section forbids it, the form is not
    // being edited, or the rows come from a function and are not a list held by the form item.
    const std::vector<Case> cases = {
        {sectionConfig({{"dataGridDefId", "order-lines"}, {"blockField", "lines"}, {"enableDelete", false}}),
         true, false},
        {sectionConfig({{"dataGridDefId", "order-lines"}, {"blockField", "lines"}}), false, false},
        {sectionConfig({{"dataGridDefId", "orders-fn"}}), true, false},
    };
    for (const auto& c : cases) {
        ASSERT_NO_FATAL_FAILURE(showSection("Order", "O3", c.config, c.editing));
        EXPECT_EQ(cell->deleteAllowed(), c.allowed);
        // The grid keeps a flag of its own, which must agree with the cell's answer.
        EXPECT_EQ(cell->dataGridView()->isDeleteEnabled(), c.allowed);
    }
}

TEST_F(GridCellOverSync, APopUpDetailTouchActionShowsEveryColumnInOnePopoverAtTheTouch) {
    ASSERT_NO_FATAL_FAILURE(showSection("Customer", "C1", sectionConfig({{"dataGridDefId", "orders-fn"}})));
    ASSERT_TRUE(cell->results());
    auto grid = cell->dataGridView();
    auto definition = cell->dataGridDef();
    const auto firstRow = fnd::IndexPath::forRow(0, 0);
    // Changes the touch action on the definition the shown cell already holds and then selects the
    // first row, so the cell must read the action at the time of the touch.
    auto select = [&](fnd::Dictionary touchAction) {
        definition->setValueForKey("touchAction", fnd::Value(std::move(touchAction)));
        cell->dataGridViewDidSelectColumnForRowAtIndexPathTouchPointInCell(*grid, 0, firstRow,
                                                                           fnd::Point{100, 10}, nullptr);
        fnd::testing::drainMainQueue();
    };

    select(sectionConfig({{"action", "popUpDetail"}}));
    auto popovers = ui::testing::visiblePopovers();
    ASSERT_EQ(popovers.size(), 1u);
    // The popover points at a square of 20 by 20 around the touch: (100, 10) less 10 each way
    // gives the corner (90, 0).
    EXPECT_EQ(popovers[0].rect, fnd::Rect(90, 0, 20, 20));
    auto text = std::dynamic_pointer_cast<tq::TQKSimpleTextViewController>(popovers[0].content);
    ASSERT_TRUE(text);
    // Every column is written as its label and value with a blank line after it. The comparison is
    // for the beginning only and stops before the value of Rush.
    EXPECT_EQ(text->text().rfind("Order : A-1 \n\nTotal : 1234.5 \n\nRush : ", 0), 0u) << text->text();
    EXPECT_EQ(text->preferredContentSize(), (fnd::Size{475, 375}));
}

TEST_F(GridCellOverSync, ColumnsFollowTheDefinitionsStoredColumnsWhenTheyChange) {
    ASSERT_NO_FATAL_FAILURE(showSection("Customer", "C1", sectionConfig({{"dataGridDefId", "orders-fn"}})));
    ASSERT_TRUE(cell->results());
    auto grid = cell->dataGridView();
    auto definition = cell->dataGridDef();
    // The columns are stored as text that has to be parsed, which is why the cell keeps a parsed
    // list. The rest of the test is about when that list must be made anew.
    ASSERT_TRUE(definition->dataDict().at("columns").isString());
    EXPECT_EQ(shownColumn(0), (std::vector<std::string>{"A-1", "A-3"}));
    EXPECT_EQ(cell->numberOfColumnsForDataGridView(*grid), 3u);
    // Every cell reads the one kept list; none copies it.
    EXPECT_EQ(cell->columnList().get(), cell->columnList().get());
    // Kept from column 1, because after the change the same totals must appear as column 0.
    const auto totals = shownColumn(1);
    // The same item with other column text: the grid reads the new columns.
    fnd::Dictionary data = definition->dataDict();
    data["columns"] = fnd::Value(std::string(R"([{"label":"Total","field":"total","width":100}])"));
    // The definition stays the same object and only its contents change. A cell that looked at the
    // identity of the item alone would go on using the old columns.
    definition->setDataDict(data);
    EXPECT_EQ(cell->numberOfColumnsForDataGridView(*grid), 1u);
    EXPECT_EQ(shownColumn(0), totals);
    EXPECT_EQ(cell->columnEntry(0)["label"].stringValue(), "Total");
}

TEST_F(GridCellOverSync, TheFormsHeaderSeamReachesOnlyGridCells) {
    ASSERT_NO_FATAL_FAILURE(showSection(
        "Customer", "C1", sectionConfig({{"dataGridDefId", "orders-ids"}, {"field", "orderIds"}})));
    auto seam = tq::FormSeams::gridHeader();
    ASSERT_TRUE(seam);
    // The answer says whether the view was a grid cell, so a caller can offer any view without
    // knowing its kind; the plain view below is refused.
    EXPECT_TRUE(seam->setHideHeader(*cell, true));
    EXPECT_TRUE(cell->dataGridView()->hideHeader());
    ui::View other;
    EXPECT_FALSE(seam->setHideHeader(other, true));
}

TEST_F(GridCellOverSync, PagedRowsShowTheLastRowSpinnerUntilTheLastPage) {
    ASSERT_NO_FATAL_FAILURE(showSection("Customer", "C1", sectionConfig({{"dataGridDefId", "orders-fn"}})));
    auto grid = cell->dataGridView();
    // One order a page: after the first page more are to come. A page of
    // 250 holds all three: the first page is the last.
    auto pagedOrders = [&](int pageSize) {
        // Builds a result apart from the cell's own, so that the page size can be chosen. The
        // tests report it to the cell by hand; the grid goes on showing its own rows.
        auto paged = tq::results::TQMSearchResultsSQLitePaginated::create(
            "from Acme_main_Order t", std::string("t"), false, std::string("orderNo"), true, "Order", nullptr,
            false, pageSize, false);
        // Sections exist once the first page is in. Before that, whether the last page has come
        // would say nothing.
        EXPECT_TRUE(fnd::testing::runUntil([&] { return paged->hasSections(); }));
        settle();
        return paged;
    };
    // A report may come from any thread; the grid changes on the main queue only.
    auto reportFromAnotherThread = [&](tq::results::TQMSearchResults& paged) {
        // The thread is joined at once, so the report has fully returned before the caller looks
        // at the grid.
        std::thread reporter([&] { cell->searchResultsDidAddNewRows(paged); });
        reporter.join();
    };
    EXPECT_FALSE(grid->showLastRowSpinner());
    auto partial = pagedOrders(1);
    ASSERT_FALSE(partial->didReceiveLastPage());
    reportFromAnotherThread(*partial);
    // The report is over, yet the spinner is still off: the change waits on the main queue and
    // takes effect with the drain below.
    EXPECT_FALSE(grid->showLastRowSpinner());
    fnd::testing::drainMainQueue();
    EXPECT_TRUE(grid->showLastRowSpinner());
    auto whole = pagedOrders(250);
    ASSERT_TRUE(fnd::testing::runUntil([&] { return whole->didReceiveLastPage(); }));
    reportFromAnotherThread(*whole);
    fnd::testing::drainMainQueue();
    // The last page has to turn off the spinner that the partial result turned on.
    EXPECT_FALSE(grid->showLastRowSpinner());
}

TEST_F(GridCellOverSync, TheFingerSortsByHeaderAndTogglesInPlaceAndTheServerGetsTheToggle) {
    store->beginTransaction("grid-form");
    ASSERT_NO_FATAL_FAILURE(showSection("Customer", "C1", sectionConfig({{"dataGridDefId", "orders-fn"}})));
    // Header buttons and rows need their frames before a finger can hit them.
    window->layoutIfNeeded();
    auto grid = cell->dataGridView();
    ui::testing::Finger finger(*window);
    // Finds the header button by its tag, kTextTag plus the position, and lays out again after the
    // tap so that the next tap meets the grid as it is now. The ASSERT leaves the lambda only, so
    // its callers check for a fatal failure.
    auto tapHeader = [&](int position) {
        auto* button = grid->headerViews().at(tq::TQKNewDataGridView::kPagedTable)->viewWithTag(
            tq::TQKNewDataGridView::kTextTag + position);
        ASSERT_TRUE(button);
        finger.tap(*button);
        settle();
        window->layoutIfNeeded();
    };
    // The refetch ends on the main queue, later under load.
    auto totalsBecome = [&](std::vector<std::string> totals) {
        return waitFor([&] {
            settle();
            return shownColumn(1) == totals;
        });
    };
    ASSERT_NO_FATAL_FAILURE(tapHeader(1));  // Total, smallest first
    EXPECT_TRUE(totalsBecome({"99.50", "1234.50"}));
    ASSERT_NO_FATAL_FAILURE(tapHeader(1));
    EXPECT_TRUE(totalsBecome({"1234.50", "99.50"}));
    window->layoutIfNeeded();
    // The Rush column may not be sorted: its header starts no fetch.
    const auto before = cell->results();
    ASSERT_NO_FATAL_FAILURE(tapHeader(2));
    // The same results object as before the tap: a new fetch would have put another one in its
    // place. The sort on Total must stay as well.
    EXPECT_EQ(cell->results(), before);
    EXPECT_EQ(grid->columnSort()->label(), "Total");

    // A tap on the Rush cell of the first row (A-1, rush YES) flips it.
    auto& paged = *grid->tableViews().at(tq::TQKNewDataGridView::kPagedTable);
    const auto path = fnd::IndexPath::forRow(0, 0);
    auto* row = paged.cellForRow(path);
    ASSERT_TRUE(row);
    form->modified.clear();
    // The touch at x 260 lies in the Rush column. The finger's tap and tapRow together must make
    // one flip; a second would bring back the old value, and the form would hear of it twice.
    finger.tap(row->convertPointTo(fnd::Point{260, 10}, window.get()));
    paged.tapRow(path);
    settle();
    auto order = cell->results()->objectForRowAtIndexPath(path);
    // Totals are sorted largest first at this point, so the first row is A-1 with 1234.5.
    EXPECT_EQ(order->valueForKey("orderNo").stringValue(), "A-1");
    EXPECT_FALSE(order->valueForKey("rush").boolValue());
    EXPECT_FALSE(paged.indexPathForSelectedRow());
    ASSERT_EQ(form->modified.size(), 1u);
    EXPECT_EQ(form->modified[0].first, order);
    EXPECT_EQ(form->modified[0].second, std::vector<std::string>{"rush"});
    // The toggle was held in the transaction opened at the start. It must be committed before the
    // tick can submit it to the server.
    ASSERT_TRUE(store->commitTransaction("grid-form"));
    EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);
    for (const auto& stored : server->items("Acme", "Order"))
        if (stored["data"]["orderNo"].stringValue() == "A-1") { EXPECT_FALSE(stored["data"]["rush"].boolValue()); }
}

TEST_F(GridCellOverSync, ThePictureShowsTheStylesHeaderColourAndTheHighlightOnTheSelectedRow) {
    ASSERT_NO_FATAL_FAILURE(showSection("Customer", "C1", sectionConfig({{"dataGridDefId", "orders-fn"}})));
    window->layoutIfNeeded();
    auto grid = cell->dataGridView();
    auto& paged = *grid->tableViews().at(tq::TQKNewDataGridView::kPagedTable);
    const auto path = fnd::IndexPath::forRow(1, 0);
    ui::testing::Finger finger(*window);
    auto* row = paged.cellForRow(path);
    ASSERT_TRUE(row);
    // The touch at x 40 is in a column without a toggle, so this row becomes selected.
    finger.tap(row->convertPointTo(fnd::Point{40, 10}, window.get()));
    paged.tapRow(path);
    settle();
    ASSERT_EQ(paged.indexPathForSelectedRow(), path);
    window->layoutIfNeeded();
    const gfx::Image picture = ui::Renderer::imageOf(*cell);
    EXPECT_EQ(picture.size(), cell->bounds().size);
    // Compares colours within 0.02 per channel, about 5 steps of 255, which leaves room for
    // rounding in the drawn picture.
    const auto near = [](const gfx::Color& a, const gfx::Color& b) {
        return std::abs(a.red() - b.red()) < 0.02 && std::abs(a.green() - b.green()) < 0.02 &&
               std::abs(a.blue() - b.blue()) < 0.02;
    };
    auto header = grid->headerViews().at(tq::TQKNewDataGridView::kPagedTable);
    // A point close to the strip's corner, where the background shows and not the ink of a title.
    // The contrast check below takes its header colour from the same pixel.
    const fnd::Point inHeader = header->convertPointTo(fnd::Point{2, 2}, cell.get());
    EXPECT_TRUE(near(picture.pixelAt(static_cast<int>(inHeader.x), static_cast<int>(inHeader.y)),
                     cell->dataGridStyle()->headerBackgroundColor()));
    // The column titles read on that dark header.
    EXPECT_GE(gridHeaderLeastContrast(picture, *cell, picture.pixelAt(int(inHeader.x), int(inHeader.y))), 4.5);
    // The selected row carries the style's highlight as its selected
    // background. (The platform's cell keeps the columns' white backgrounds
    // over it while selected, so no pixel of it shows in the picture.)
    row = paged.cellForRow(path);
    EXPECT_TRUE(row->isSelected());
    ASSERT_TRUE(row->selectedBackgroundView());
    EXPECT_EQ(row->selectedBackgroundView()->superview(), row);
    EXPECT_EQ(row->selectedBackgroundView()->backgroundColor(), cell->dataGridStyle()->rowHighlightBackgroundColor());
    // The rows below the header are drawn on white.
    const fnd::Point inRow = row->convertPointTo(fnd::Point{600, 5}, cell.get());
    EXPECT_TRUE(near(picture.pixelAt(static_cast<int>(inRow.x), static_cast<int>(inRow.y)), gfx::Color::white(1)));
    // Each row ends in the grid's cell border line, drawn over the columns'
    // white backgrounds.
    auto* first = paged.cellForRow(fnd::IndexPath::forRow(0, 0));
    ASSERT_TRUE(first);
    // Half a point above the row's lower edge, inside the border line. The next sample is 3 points
    // above that edge and must be white, so the darker pixel is a line and not the colour of the
    // row.
    const fnd::Point onLine = first->convertPointTo(fnd::Point{600, first->bounds().height() - 0.5}, cell.get());
    const gfx::Color line = picture.pixelAt(static_cast<int>(onLine.x), static_cast<int>(onLine.y));
    EXPECT_LT(line.red(), 0.97) << "a separator between rows";
    const fnd::Point aboveLine = first->convertPointTo(fnd::Point{600, first->bounds().height() - 3}, cell.get());
    EXPECT_TRUE(near(picture.pixelAt(static_cast<int>(aboveLine.x), static_cast<int>(aboveLine.y)),
                     gfx::Color::white(1)));
    // Text cells are drawn in the kit sheet's "SubDataGridFont"
    // (HelveticaNeue 15): the first column's text is as tall in the picture
    // as the same text drawn alone in that font.
    const auto font = tq::TQKStyleManager::fontForKey("SubDataGridFont");
    ASSERT_TRUE(font);
    EXPECT_EQ(font->name(), "HelveticaNeue");
    EXPECT_EQ(font->pointSize(), 15);
    auto* text = dynamic_cast<tq::TQKInsetLabel*>(first->contentView().viewWithTag(tq::TQKNewDataGridView::kTextTag));
    ASSERT_TRUE(text);
    ASSERT_FALSE(text->text().empty());
    // Counts the pixel rows from the first to the last that hold a dark pixel, one with all three
    // channels below a half. Dark pixels in rows 4 to 14 give 11, and a rectangle without any
    // gives 0.
    const auto inkHeight = [](const gfx::Image& image, const fnd::Rect& r) {
        int top = -1, bottom = -1;
        for (int y = static_cast<int>(r.minY()); y < static_cast<int>(r.maxY()); ++y)
            for (int x = static_cast<int>(r.minX()); x < static_cast<int>(r.maxX()); ++x) {
                const gfx::Color c = image.pixelAt(x, y);
                if (c.red() < 0.5 && c.green() < 0.5 && c.blue() < 0.5) {
                    if (top < 0) top = y;
                    bottom = y;
                }
            }
        return top < 0 ? 0 : bottom - top + 1;
    };
    // The reference: the same text in the same font and the same size of label, black on white,
    // drawn without the grid. Equal ink heights then mean equal fonts.
    ui::Label alone(text->bounds());
    alone.setBackgroundColor(gfx::Color::white(1));
    alone.setTextColor(gfx::Color::white(0));
    alone.setFont(*font);
    alone.setText(text->text());
    const int expected = inkHeight(ui::Renderer::imageOf(alone), alone.bounds());
    // Without this, two blank pictures would both measure 0 and the comparison below would pass.
    EXPECT_GT(expected, 5);
    // (Clear of the row's border line at the cell's bottom.)
    const fnd::Rect inCell = text->convertRectTo(text->bounds(), cell.get());
    // Four points are cut from the top and from the bottom of the label's box, which keeps border
    // lines from counting as ink.
    EXPECT_EQ(inkHeight(picture, {inCell.minX(), inCell.minY() + 4, inCell.width(), inCell.height() - 8}), expected)
        << text->text();
}

// The demo's grid style, as the demo's server delivers it, over this grid:
// its column titles read on its header colour.
TEST_F(GridCellOverSync, TheDemosStyleDrawsColumnTitlesThatReadOnItsHeader) {
    std::ifstream file(std::string(TQ_FIXTURES_DIR) + "/syncserver/demo/communities/Acme/items/DataGridStyle.json");
    std::stringstream text;
    text << file.rdbuf();
    const fnd::Value items = fnd::Json::parse(text.str());
    // A file that cannot be opened gives an empty text, which is no array of items. The test stops
    // here in that case and does not go on with an unchanged style.
    ASSERT_TRUE(items.isArray() && !items.array().empty());
    auto style = store->itemOfType("DataGridStyle", "blue");
    // A copy, because the loop below changes the style's values while it goes through them.
    ASSERT_TRUE(style);
    // Only what the demo's style names: the others fall back to their defaults.
    const fnd::Dictionary own = style->dataDict();
    for (const auto& [key, value] : own)
        if (key != "dataGridStyleId") style->setValueForKey(key, fnd::Value());
    // The demo's values go into the dataset's "blue" style. Its dataGridStyleId is left alone in
    // both loops, so it stays the same item for whatever refers to it.
    for (const auto& [key, value] : items.array().front()["data"].dictionary())
        if (key != "dataGridStyleId") style->setValueForKey(key, value);
    // Saved before the cell is built, so that the grid finds the demo's values when it loads its
    // style.
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(style)}));

    ASSERT_NO_FATAL_FAILURE(showSection("Customer", "C1", sectionConfig({{"dataGridDefId", "orders-fn"}})));
    window->layoutIfNeeded();
    ASSERT_TRUE(cell->dataGridStyle());
    const gfx::Image picture = ui::Renderer::imageOf(*cell);
    auto header = cell->dataGridView()->headerViews().at(tq::TQKNewDataGridView::kPagedTable);
    const fnd::Point inHeader = header->convertPointTo(fnd::Point{2, 2}, cell.get());
    // The background is read from the picture and not from the style, so the contrast is that of
    // the colours really drawn.
    const gfx::Color background = picture.pixelAt(int(inHeader.x), int(inHeader.y));
    EXPECT_GE(gridHeaderLeastContrast(picture, *cell, background), 4.5);
}

}  // namespace

// Adds a navigation controller with an empty root screen, onto which the cell pushes its pickers
// and forms. One screen on the stack therefore means that nothing was opened, or that what was
// opened has closed again.
class GridCellCreates : public GridCellOverSync {
  protected:
    void SetUp() override {
        GridCellOverSync::SetUp();
        if (HasFatalFailure()) return;
        navigation = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
        ui::setRootViewController(*window, navigation);
        navigation->view();
    }
    void TearDown() override {
        navigation.reset();
        GridCellOverSync::TearDown();
    }
    // The contacts grid of customer C1 (linked: K1), being edited, with the
    // given create entry.
    void showContacts(fnd::Dictionary create) {
        ASSERT_NO_FATAL_FAILURE(showSection("Customer", "C1",
                                            sectionConfig({{"dataGridDefId", "contacts-ids"},
                                                           {"field", "contactIds"},
                                                           {"itemType", "Contact"},
                                                           {"create", fnd::Value(std::move(create))}}),
                                            true));
        // Can only be set now, since showSection is what makes the cell. It must be there before
        // the create button is pressed.
        cell->setNavigationController(navigation);
    }
    // Gives the picker on top of the stack, or null if the top screen is of another kind, so a
    // test can check that the right screen opened.
    std::shared_ptr<tq::TQKItemSelectViewController> shownPicker() {
        auto* top = navigation->topViewController();
        return top ? std::dynamic_pointer_cast<tq::TQKItemSelectViewController>(top->shared_from_this())
                   : nullptr;
    }
    std::vector<std::shared_ptr<tq::TQMItem>> contacts(const std::vector<const char*>& ids) {
        std::vector<std::shared_ptr<tq::TQMItem>> out;
        for (const char* id : ids) out.push_back(store->itemOfType("Contact", id));
        return out;
    }
    // Reads the ids from the form item itself. The grid's rows may differ from them, as a virtual
    // list shows.
    std::vector<std::string> linkedContacts() {
        std::vector<std::string> out;
        for (const auto& id : formItem->valueForKey("contactIds").array()) out.push_back(id.stringValue());
        return out;
    }

    std::shared_ptr<ui::NavigationController> navigation;
};

TEST_F(GridCellCreates, PickedItemsJoinTheIdListOnceAndShowAsRows) {
    struct Case {
        const char* name;
        bool virtualList;
        std::vector<const char*> picked;
        std::vector<std::string> linked;
        std::vector<std::string> shown;
    };
    // The first case picks K1 although it is linked already, and it must not be listed twice. In
    // the second the list is virtual: the rows appear, but the form item's ids stay at K1.
    const std::vector<Case> cases = {
        {"into the list", false, {"K1", "K2", "K3"}, {"K1", "K2", "K3"}, {"K1", "K2", "K3"}},
        {"virtual list", true, {"K2", "K3"}, {"K1"}, {"K1", "K2", "K3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(showContacts(
            sectionConfig({{"selectItem", true}, {"multiSelect", true}, {"virtualList", c.virtualList}})));
        ASSERT_EQ(shownColumn(0), std::vector<std::string>{"K1"});
        EXPECT_TRUE(cell->createSupported());
        cell->layoutSubviews();
        EXPECT_FALSE(cell->toolbar()->isHidden());
        form->modified.clear();
        cell->createButtonPressed();
        auto picker = shownPicker();
        ASSERT_TRUE(picker);
        EXPECT_TRUE(picker->multiSelectEnabled());
        EXPECT_EQ(picker->itemType(), "Contact");
        ASSERT_TRUE(picker->didSelectItems());
        // Calls the picker's own callback with the items, which stands in for choosing them on the
        // screen.
        picker->didSelectItems()(*picker, contacts(c.picked));
        settle();
        EXPECT_EQ(linkedContacts(), c.linked);
        EXPECT_EQ(shownColumn(0), c.shown);
        ASSERT_FALSE(form->modified.empty());
        // The form is told about contactIds in both cases, even though the virtual list leaves
        // that field as it was.
        EXPECT_EQ(form->modified.front().first, formItem);
        EXPECT_EQ(form->modified.front().second, std::vector<std::string>{"contactIds"});
        // K1 was in the grid from the start, so of three rows two are added ones. Picking K1 again
        // does not count as adding it.
        EXPECT_EQ(cell->addedItems()->size(), c.shown.size() - 1);
        EXPECT_EQ(form->sizes.back().height, cell->sizeNeeded().height);
        // Back to K1 alone, which the next case checks for before it picks anything.
        formItem->setValueForKey("contactIds", fnd::Value(fnd::Array{fnd::Value("K1")}));
    }
}

TEST_F(GridCellCreates, TheToolbarShowsOnlyWhileEditingASectionThatSupportsCreate) {
    struct Case {
        const char* name;
        fnd::Dictionary config;
        bool editing;
        bool supported;
        bool toolbar;
        std::size_t screensAfterPress;
    };
    const fnd::Dictionary select = sectionConfig({{"itemType", "Contact"}});
    // The last number in a case counts the screens after the press with the root among them: 1
    // means nothing opened and 2 means a picker did. A create entry of plain true makes create
    // supported without saying what to open; a select entry does the opposite.
    const std::vector<Case> cases = {
        {"create of another kind",
         sectionConfig({{"dataGridDefId", "contacts-ids"}, {"field", "contactIds"}, {"create", true}}), true,
         true, true, 1},
        {"not editing",
         sectionConfig({{"dataGridDefId", "contacts-ids"}, {"field", "contactIds"}, {"create", true}}), false,
         true, false, 1},
        {"select entry only",
         sectionConfig(
             {{"dataGridDefId", "contacts-ids"}, {"field", "contactIds"}, {"select", fnd::Value(select)}}),
         true, false, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(showSection("Customer", "C1", c.config, c.editing));
        cell->setNavigationController(navigation);
        cell->layoutSubviews();
        EXPECT_EQ(cell->createSupported(), c.supported);
        // The toolbar needs both editing and a create entry. The second and third cases each lack
        // one of them.
        EXPECT_EQ(!cell->toolbar()->isHidden(), c.toolbar);
        // A create entry that is not a dictionary opens nothing; a select
        // entry opens its picker.
        cell->createButtonPressed();
        EXPECT_EQ(navigation->viewControllers().size(), c.screensAfterPress);
        // Returns to the root screen, so that the next case counts from one again.
        navigation->popToRoot(false);
    }
}

TEST_F(GridCellCreates, ADetailFormCreateInARelationSectionSavesTheNewItemThroughItsOwnTransaction) {
    // "field" names the field of the new order, and "value" names the field of the form item it is
    // filled from. Customer C1 has the number C-1, so the new order starts with that customerNo.
    const fnd::Array setFields{fnd::Value(sectionConfig({{"field", "customerNo"}, {"value", "customerNo"}}))};
    ASSERT_NO_FATAL_FAILURE(showSection(
        "Customer", "C1",
        sectionConfig({{"dataGridDefId", "orders-rel"},
                       {"relation", "OrderCustomer"},
                       {"create", fnd::Value(sectionConfig({{"detailFormId", "OrderForm"},
                                                            {"setFields", fnd::Value(setFields)}}))}}),
        true));
    cell->setNavigationController(navigation);
    ASSERT_EQ(shownColumn(0), (std::vector<std::string>{"A-1", "A-3"}));
    // Kept for the comparison at the end. The rows come from a relation here, so a new order must
    // not be written into the customer's id list.
    const fnd::Value linkedBefore = formItem->valueForKey("orderIds");
    cell->createButtonPressed();
    settle();
    auto* top = navigation->topViewController();
    auto screen =
        top ? std::dynamic_pointer_cast<tq::TQKFormViewController>(top->shared_from_this()) : nullptr;
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->transact());
    EXPECT_TRUE(screen->autoEdit());
    auto created = screen->item();
    ASSERT_TRUE(created);
    EXPECT_EQ(created->header()->type(), "Order");
    // The new item has its client id before it is saved.
    EXPECT_FALSE(created->header()->clientId().empty());
    EXPECT_EQ(created->valueForKey("customerNo").stringValue(), "C-1");
    created->setValueForKey("orderNo", fnd::Value("A-9"));
    auto save = screen->toolbarItem("Save");
    ASSERT_TRUE(save);
    ui::testing::press(*save);
    settle();
    // No "grid-form" transaction is opened or committed in this test. That the new order is ready
    // to submit shows that the screen's save was enough by itself.
    EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);
    std::size_t onServer = 0;
    for (const auto& order : server->items("Acme", "Order"))
        onServer += order["data"]["orderNo"].stringValue() == "A-9";
    // Exactly one: the order must arrive, and saving must not make it twice.
    EXPECT_EQ(onServer, 1u);
    EXPECT_EQ(formItem->valueForKey("orderIds").compare(linkedBefore), 0);
    // The grid refreshed from the relation and lists the new order.
    EXPECT_EQ(shownColumn(0), (std::vector<std::string>{"A-1", "A-3", "A-9"}));
}

TEST_F(GridCellCreates, TheEditFormOpensOnATappedRowOrANewOneAndItsSaveShowsInTheGridAndOnTheServer) {
    // A tap on a row opens the section's edit form on that row; a create
    // entry's edit form opens on a new item of the section's type. Either
    // way the form saves through its own transaction (the grid is fed by a
    // relation, not by a list of the customer).
    struct Case {
        const char* name;
        fnd::Dictionary config;
        bool tapRow;
        std::vector<std::string> shownAfter;
    };
    const fnd::Array setFields{fnd::Value(sectionConfig({{"field", "customerNo"}, {"value", "customerNo"}}))};
    // The first case opens the form from the section's own entry on an existing order. The second
    // opens it from the create entry on a new one, whose customer number is filled from the form
    // item so that the relation finds it.
    const std::vector<Case> cases = {
        {"row tap", sectionConfig({{"dataGridDefId", "orders-rel"}, {"editDetailFormId", "OrderEdit"}}), true,
         {"A-1", "A-3"}},
        {"create",
         sectionConfig({{"dataGridDefId", "orders-rel"},
                        {"relation", "OrderCustomer"},
                        {"itemType", "Order"},
                        {"create", fnd::Value(sectionConfig({{"editDetailFormId", "OrderEdit"},
                                                             {"setFields", fnd::Value(setFields)}}))}}),
         false,
         {"A-1", "A-3", "A-8"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(showSection("Customer", "C1", c.config, true));
        cell->setNavigationController(navigation);
        ASSERT_EQ(shownColumn(0), (std::vector<std::string>{"A-1", "A-3"}));
        auto grid = cell->dataGridView();
        if (c.tapRow)
            cell->dataGridViewDidSelectColumnForRowAtIndexPathTouchPointInCell(*grid, 0, fnd::IndexPath::forRow(1, 0),
                                                                               fnd::Point{10, 10}, nullptr);
        else
            cell->createButtonPressed();
        settle();
        auto* top = navigation->topViewController();
        auto editor =
            top ? std::dynamic_pointer_cast<tq::TQKEditDetailViewController>(top->shared_from_this()) : nullptr;
        ASSERT_TRUE(editor);
        // With its transaction on, the editor's save stands on its own and does not wait for the
        // customer's form.
        EXPECT_FALSE(editor->transactDisabled());
        auto edited = editor->item();
        ASSERT_TRUE(edited);
        if (c.tapRow) {
            // The editor works on the same object as the grid's row and not on a second copy of
            // the order.
            EXPECT_EQ(edited, cell->results()->objectForRowAtIndexPath(fnd::IndexPath::forRow(1, 0)));
        } else {
            EXPECT_EQ(edited->valueForKey("customerNo").stringValue(), "C-1");
            edited->setValueForKey("orderNo", fnd::Value("A-8"));
        }
        edited->setValueForKey("total", fnd::Value(777.25));
        ui::testing::press(*editor->saveButton());
        settle();
        EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);
        // Totals by order number. An order missing on the server reads as 0 from the map, which
        // fails the comparison below.
        std::map<std::string, double> totals;
        for (const auto& order : server->items("Acme", "Order"))
            totals[order["data"]["orderNo"].stringValue()] = order["data"]["total"].doubleValue();
        const std::string changed = c.tapRow ? "A-3" : "A-8";
        EXPECT_EQ(totals[changed], 777.25);
        // Saving also closed the editor, so only the root screen is left.
        EXPECT_EQ(navigation->viewControllers().size(), 1u);
        EXPECT_EQ(shownColumn(0), c.shownAfter);
        // The place of the changed order in the expected rows: A-3 gives 1 and A-8 gives 2. The
        // total is then read from that row of the second column.
        const auto row = std::find(c.shownAfter.begin(), c.shownAfter.end(), changed) - c.shownAfter.begin();
        EXPECT_EQ(shownColumn(1)[static_cast<std::size_t>(row)], "777.25");
    }
}

TEST_F(GridCellCreates, ADimensionChosenFirstMakesPartiesOfThatTypeFromThePickedItems) {
    struct Case {
        const char* name;
        fnd::Dictionary selectType;
        std::vector<std::string> offered;
    };
    const fnd::Value toContacts(sectionConfig({{"itemType", "Contact"}}));
    // Each entry maps a party type's path to the picker that follows. A path without a known
    // member, here Nobody, is not offered, and the others appear under their names in ascending
    // order. If none is left, the button opens nothing.
    const std::vector<Case> cases = {
        {"known paths",
         sectionConfig({{"/Data/partyType[Organizer]", toContacts},
                        {"/Data/partyType[Attendee]", toContacts},
                        {"/Data/partyType[Nobody]", toContacts}}),
         {"Attendee", "Organizer"}},
        {"no known path", sectionConfig({{"/Data/partyType[Nobody]", toContacts}}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(showSection(
            "Activity", "V1",
            sectionConfig({{"dataGridDefId", "activity-parties"},
                           {"blockField", "partiesInvolved"},
                           {"create", fnd::Value(sectionConfig({{"selectType", fnd::Value(c.selectType)},
                                                                {"function", "generatePartiesInvolved"}}))}}),
            true));
        cell->setNavigationController(navigation);
        cell->createButtonPressed();
        settle();
        auto* texts = dynamic_cast<tq::TQKTextSelectViewController*>(navigation->topViewController());
        if (c.offered.empty()) {
            EXPECT_EQ(texts, nullptr);
            EXPECT_EQ(navigation->viewControllers().size(), 1u);
            continue;
        }
        ASSERT_NE(texts, nullptr);
        EXPECT_EQ(texts->allStrings(), c.offered);
        // The second string is Organizer, so the parties made below must carry that path.
        texts->tableView()->tapRow(fnd::IndexPath::forRow(1, 0));
        settle();
        auto picker = shownPicker();
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->itemType(), "Contact");
        EXPECT_TRUE(picker->multiSelectEnabled());
        picker->didSelectItems()(*picker, contacts({"K2", "K3"}));
        settle();
        // Both the list of types and the picker have closed, not just the one on top.
        EXPECT_EQ(navigation->viewControllers().size(), 1u);
        const auto list = formItem->valueForKey("partiesInvolved").array();
        ASSERT_EQ(list.size(), 3u);
        // Starts at 1, because the first party was there before and the two new ones are appended
        // behind it.
        for (std::size_t i = 1; i < list.size(); ++i) {
            auto party = list[i].objectAs<tq::TQMItem>();
            auto type = party->valueForKey("partyType").objectAs<tq::TQMDimension>();
            ASSERT_TRUE(type);
            EXPECT_EQ(type->path(), "/Data/partyType[Organizer]");
        }
        EXPECT_EQ(shownColumn(0), (std::vector<std::string>{"K2", "K3", "alice"}));
    }
}

TEST_F(GridCellCreates, ADimensionPickAddsTheMembersPathToTheListOnce) {
    ASSERT_NO_FATAL_FAILURE(showSection(
        "Customer", "C1",
        sectionConfig(
            {{"dataGridDefId", "regions-ids"},
             {"field", "regions"},
             {"create", fnd::Value(sectionConfig({{"selectItem", true}, {"selectItemType", "Dimension"}}))}}),
        true));
    cell->setNavigationController(navigation);
    tq::TQMDimension::initializeDimensions();  // the member screens read the decorated view
    ASSERT_EQ(shownColumn(0), std::vector<std::string>{"East Region"});
    // The first pick adds West. East is in the list from the start, so the second pick must leave
    // the list and the rows as they are, and both rounds expect the same result.
    for (const char* member : {"West Region", "East Region"}) {
        SCOPED_TRACE(member);
        form->modified.clear();
        cell->createButtonPressed();
        tq::TQKDimensionSelectViewController* screen = nullptr;
        // The member screen fills in after it opens, so the wait is for both members and not just
        // for the screen.
        ASSERT_TRUE(fnd::testing::runUntil([&] {
            settle();
            screen = dynamic_cast<tq::TQKDimensionSelectViewController*>(navigation->topViewController());
            return screen && screen->dimensions().size() == 2;
        }));
        std::size_t row = 0;
        while (row < 2 && tq::dimensionMemberDisplay(screen->dimensions()[row]) != member) ++row;
        // The search stops at 2 if no member has the name, and indexing with that would run past
        // the list.
        ASSERT_LT(row, 2u);
        screen->memberTableView()->tapRow(fnd::IndexPath::forRow(row, 0));
        settle();
        EXPECT_EQ(navigation->viewControllers().size(), 1u);
        std::vector<std::string> regions;
        for (const auto& path : formItem->valueForKey("regions").array()) regions.push_back(path.stringValue());
        EXPECT_EQ(regions, (std::vector<std::string>{"/Geo/Region[East]", "/Geo/Region[West]"}));
        EXPECT_EQ(shownColumn(0), (std::vector<std::string>{"East Region", "West Region"}));
        // The report comes in the second round too, although that pick adds nothing.
        ASSERT_FALSE(form->modified.empty());
        EXPECT_EQ(form->modified.front().second, std::vector<std::string>{"regions"});
    }
}

TEST_F(GridCellCreates, TheFormEditorHostsTheSectionOverTheCustomersOrders) {
    auto editor = tq::TQKEditDetailViewController::editDetailViewController();
    // Here the editor builds and configures the cell from the stored form, unlike in the other
    // tests, where showSection does it by hand.
    editor->setConfig(store->itemOfType("EditDetailForm", "CustomerEdit"));
    editor->setItem(store->itemOfType("Customer", "C1"));
    editor->setPerformLocalQueries(true);
    navigation->push(editor, false);
    std::shared_ptr<tq::TQKDataGridCollectionViewCell> placed;
    // The cell comes into being during a layout and its rows arrive later, so every try asks for a
    // new layout, settles and looks again.
    EXPECT_TRUE(waitFor([&] {
        window->setNeedsLayout();
        window->layoutIfNeeded();
        settle();
        placed = std::dynamic_pointer_cast<tq::TQKDataGridCollectionViewCell>(editor->cellForRow(0));
        return placed && placed->results() && placed->results()->numberOfRowsInSection(0) > 0;
    }));
    ASSERT_TRUE(placed);
    // shownColumn works on the fixture's cell, and the teardown releases it like any other.
    cell = placed;
    std::vector<std::string> expected;
    // The expected rows come from a query of the test's own, so the grid is compared with the
    // store and not with names written down here.
    store->executeQuery("select orderNo from Acme_main_Order where customerNo = 'C-1' order by orderNo",
                        [&](const fnd::Value& row) { expected.push_back(row["orderNo"].stringValue()); });
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(shownColumn(0), expected);
    EXPECT_EQ(placed->titleLabel()->text(), "Orders");
    // The cell must use the editor's transaction, so that edits made in the grid are saved or
    // dropped together with the form.
    EXPECT_EQ(placed->transactionId(), editor->transactionId());
    EXPECT_TRUE(placed->editing());
    // The editor sizes the section as the cell asked.
    const auto& sizes = editor->sizesNeeded();
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes.begin()->second.height, placed->bounds().size.height);
    // Two orders are listed, and the title and header need room as well, so the section has to be
    // higher than two rows.
    EXPECT_GT(placed->bounds().size.height, placed->dataGridView()->rowHeight() * 2);
    // Ends the edit without saving, before the fixture is taken down.
    editor->cancelButtonPressed();
    settle();
}

TEST_F(GridCellCreates, AMissingFormOpensNothing) {
    // Both kinds of create entry name a form that the store does not have. The press must leave
    // the root screen alone and not push an empty one.
    for (const char* key : {"detailFormId", "editDetailFormId"}) {
        SCOPED_TRACE(key);
        ASSERT_NO_FATAL_FAILURE(
            showSection("Customer", "C1",
                        sectionConfig({{"dataGridDefId", "orders-rel"},
                                       {"itemType", "Order"},
                                       {"create", fnd::Value(sectionConfig({{key, "NoSuchForm"}}))}}),
                        true));
        cell->setNavigationController(navigation);
        cell->createButtonPressed();
        settle();
        EXPECT_EQ(navigation->viewControllers().size(), 1u);
    }
}

// Shows the goals of activity V1, whose status column steps on with each tap. A tap changes an
// achievement, which is an item of its own, so the cell has to look that up first and the result
// comes later than the tap.
class GridCellStatusToggles : public GridCellOverSync {
  protected:
    static constexpr const char* kInProgress = "/Data/achievementStatus[InProgress]";
    static constexpr const char* kCompleted = "/Data/achievementStatus[Completed]";
    static constexpr const char* kInvalid = "/Data/achievementStatus[Invalid]";

    void showGoals(bool local = true) {
        ASSERT_NO_FATAL_FAILURE(showSection(
            "Activity", "V1",
            sectionConfig({{"dataGridDefId", "activity-goals"}, {"blockField", "goalRows"}}), true, local));
    }
    // A status may be held as a dimension object or as its plain path. Both become the path here,
    // and a missing status becomes an empty string.
    static std::string pathOf(const fnd::Value& status) {
        if (auto dimension = status.objectAs<tq::TQMDimension>()) return dimension->path();
        return status.stringValue();
    }
    std::string shownStatus(std::size_t row) {
        return pathOf(cell->results()
                          ->objectForRowAtIndexPath(fnd::IndexPath::forRow(row, 0))
                          ->valueForKey("achievementStatus"));
    }
    // Touches the status column, which is column 1, and expects the row to stay unselected. It
    // does not settle, so a test can look at the cell while the lookup is still under way.
    void tap(std::size_t row) {
        auto grid = cell->dataGridView();
        EXPECT_EQ(cell->dataGridViewWillSelectColumnForRowAtIndexPathTouchPoint(
                      *grid, 1, fnd::IndexPath::forRow(row, 0), {}),
                  std::nullopt);
    }
};

TEST_F(GridCellStatusToggles, TheNextStatusFollowsTheActivitysCompletion) {
    ASSERT_NO_FATAL_FAILURE(showGoals());
    struct Case {
        const char* activityStatus;
        const char* status;
        const char* next;
    };
    // The activity decides which status stands for done: Completed if the activity is completed,
    // InProgress otherwise. That status steps to Invalid, and Invalid or no status steps to it. A
    // status that belongs to the other kind differs: InProgress goes to Invalid in a completed
    // activity, while Completed goes to InProgress in an open one.
    const std::vector<Case> cases = {
        {"/Data/activityStatus[Completed]", kInProgress, kInvalid},
        {"/Data/activityStatus[Completed]", kInvalid, kCompleted},
        {"/Data/activityStatus[Completed]", kCompleted, kInvalid},
        {"/Data/activityStatus[Completed]", "", kCompleted},
        {"/Data/activityStatus[Open]", "", kInProgress},
        {"/Data/activityStatus[Open]", kInProgress, kInvalid},
        {"/Data/activityStatus[Open]", kInvalid, kInProgress},
        {"/Data/activityStatus[Open]", kCompleted, kInProgress},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.activityStatus) + " " + c.status);
        formItem->setValueForKey("activityStatus", fnd::Value(c.activityStatus));
        EXPECT_EQ(pathOf(cell->toggledStatusForStatus(fnd::Value(c.status))), c.next);
    }
}

TEST_F(GridCellStatusToggles, TapsStepEachRowOnceKeepSaveOffUntilSavedAndReachTheServer) {
    store->beginTransaction("grid-form");
    ASSERT_NO_FATAL_FAILURE(showGoals());
    ASSERT_EQ(shownColumn(0), (std::vector<std::string>{"G1", "G2"}));
    // Two quick taps on G1 (no achievement yet), one on G2 (ACH-2, in progress).
    tap(0);
    tap(0);
    tap(1);
    // Two lookups for three taps: the second tap on G1 came while the first was still waiting and
    // starts nothing. Saving is turned off once per lookup, so it is told twice and not three
    // times.
    EXPECT_EQ(cell->fetchCount(), 2);
    EXPECT_EQ(form->saveEnabled, std::vector<bool>({false, false}));
    settle();
    EXPECT_EQ(cell->fetchCount(), 0);
    // Saving comes back once, after the last lookup has ended, and not after each.
    EXPECT_EQ(form->saveEnabled, std::vector<bool>({false, false, true}));
    // G1 had no status and took one step. Had the second tap counted too, it would have gone on
    // from in progress to invalid.
    EXPECT_EQ(shownStatus(0), kInProgress);
    EXPECT_EQ(shownStatus(1), kInvalid);
    // The new achievement's id went back into its row and into the cache.
    auto first = cell->results()->objectForRowAtIndexPath(fnd::IndexPath::forRow(0, 0));
    const std::string madeId = first->valueForKey("achievementId").stringValue();
    ASSERT_FALSE(madeId.empty());
    // With the id in the cache, the achievement just made can be found under the same key as a
    // loaded one.
    EXPECT_EQ(cell->itemCache().count(madeId), 1u);

    ASSERT_TRUE(store->commitTransaction("grid-form"));
    EXPECT_EQ(submitTick().rfind("Submit Transactions {success", 0), 0u);
    std::map<std::string, std::pair<std::string, std::string>> onServer;  // goal: status, user
    for (const auto& achievement : server->items("Acme", "Achievement"))
        onServer[achievement["data"]["goalId"].stringValue()] = {pathOf(achievement["data"]["status"]),
                                                                 achievement["data"]["userId"].stringValue()};
    EXPECT_EQ(onServer["G1"], std::make_pair(std::string(kInProgress), std::string("alice")));
    // G2 keeps its achievement and gets the new status. Both carry alice as the user, the new one
    // included.
    EXPECT_EQ(onServer["G2"], std::make_pair(std::string(kInvalid), std::string("alice")));
}

// G2's achievement (ACH-2) cannot be looked up: the server cannot answer,
// or its local row cannot be read. Nothing is made in its place.
TEST_F(GridCellStatusToggles, AFailedLookupMakesNothingAndShowsTheOldStatus) {
    const std::string table = "Acme_main_Achievement";
    for (const bool local : {false, true}) {
        SCOPED_TRACE(local ? "local row unreadable" : "server failing");
        if (!local) {
            useServerStore();
        } else {
            // The added column makes one row unreadable. It is virtual, so SQLite computes it when
            // the row is read, and for ACH-2 json('x') is an error because x is not JSON. Other
            // rows give null, and the table can still be counted.
            ASSERT_TRUE(store->executeUpdateQuery(
                "alter table " + table +
                " add column unreadable as (case achievementId when 'ACH-2' then json('x') end) virtual"));
        }
        ASSERT_NO_FATAL_FAILURE(showGoals(local));
        syncserver::FaultRule failing;
        failing.path = "/tz/api/data/sqlQuery";
        failing.times = -1;
        // The fault goes in after the grid has loaded, so that the rows come through and the
        // lookup behind the tap is what fails.
        if (!local) server->addFault(failing);
        // Counted before the tap and compared at the end: a failed lookup must not be taken for a
        // missing achievement, which would make a second one for the same goal.
        const long before = countRows("select count(*) from " + table);
        form->saveEnabled.clear();
        const std::string achievementId = cell->results()
                                              ->objectForRowAtIndexPath(fnd::IndexPath::forRow(1, 0))
                                              ->valueForKey("achievementId")
                                              .stringValue();
        tap(1);
        // The new status shows at once, before the lookup has answered. When the lookup fails it
        // has to go back to the old one, which is checked after the wait.
        EXPECT_EQ(shownStatus(1), kInvalid);
        EXPECT_TRUE(waitFor([&] {
            settle();
            return cell->fetchCount() == 0;
        }));
        EXPECT_EQ(shownStatus(1), kInProgress);
        EXPECT_FALSE(cell->itemFetchOutstanding(1));
        // Saving comes back on after the failure as well. Otherwise one failed lookup would keep
        // the form from ever being saved.
        EXPECT_EQ(form->saveEnabled, std::vector<bool>({false, true}));
        EXPECT_TRUE(cell->itemCache().empty());
        EXPECT_EQ(cell->results()
                      ->objectForRowAtIndexPath(fnd::IndexPath::forRow(1, 0))
                      ->valueForKey("achievementId")
                      .stringValue(),
                  achievementId);
        server->clearFaults();
        // Takes the broken column out again, so that the table is as it was before the count
        // below.
        if (local) ASSERT_TRUE(store->executeUpdateQuery("alter table " + table + " drop column unreadable"));
        EXPECT_EQ(countRows("select count(*) from " + table), before);
    }
}

TEST_F(GridCellCreates, PartiesInvolvedAreAppendedAndEveryBlockIsNumberedByPosition) {
    ASSERT_NO_FATAL_FAILURE(showSection(
        "Activity", "V1",
        sectionConfig({{"dataGridDefId", "activity-parties"}, {"blockField", "partiesInvolved"}}), true));
    ASSERT_EQ(shownColumn(0), std::vector<std::string>{"alice"});
    // Called directly, without the picker and the list of types. The type is given as a plain
    // path, and it is stored as given.
    cell->createPartiesInvolvedWithItems(contacts({"K1", "K2"}), fnd::Value("/Data/partyType[Attendee]"));
    settle();
    const std::string parent = formItem->header()->clientId();
    const auto list = formItem->valueForKey("partiesInvolved").array();
    ASSERT_EQ(list.size(), 3u);
    const std::vector<std::string> names = {"Alice Able", "Ann Berg", "Carl Dahl"};
    // Every block is checked, the one that was there before included: its place in the list gives
    // the number in its ids and its parent_sequence, so the last block ends in ":2". The names are
    // in list order, with the old party first.
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(i);
        auto block = list[i].objectAs<tq::TQMItem>();
        ASSERT_TRUE(block);
        EXPECT_EQ(block->header()->clientId(), parent + ":" + std::to_string(i));
        EXPECT_EQ(block->header()->id(), parent + ":" + std::to_string(i));
        EXPECT_EQ(block->header()->valueForKey("parent_sequence").stringValue(), std::to_string(i));
        EXPECT_EQ(block->valueForKey("partyName").stringValue(), names[i]);
    }
    // The last block comes from the second contact picked. Its own fields say which item the party
    // is, and its header says which item and field it belongs to.
    auto added = list[2].objectAs<tq::TQMItem>();
    EXPECT_EQ(added->valueForKey("partyId").stringValue(), "K2");
    EXPECT_EQ(added->valueForKey("partyType").stringValue(), "/Data/partyType[Attendee]");
    EXPECT_EQ(added->valueForKey("itemType").stringValue(), "Contact");
    EXPECT_EQ(added->header()->valueForKey("parent_fieldName").stringValue(), "partiesInvolved");
    EXPECT_EQ(added->header()->valueForKey("parent_type").stringValue(), "Activity");
    EXPECT_EQ(form->modified.back().second, std::vector<std::string>{"partiesInvolved"});
    // The reload sorts by the first column.
    EXPECT_EQ(shownColumn(0), (std::vector<std::string>{"K1", "K2", "alice"}));
}

/*
 * Runs the full-screen report grid against a store that a loopback sync has filled, and checks its
 * sorting, searching, filtering, cell text, drawing and failure notices. A config dictionary names
 * a stored function and the columns; the screen fetches that function's rows, and most tests
 * compare the strings it gives out with hand-written SQL over the same table. Rows and functions
 * must be saved before the screen goes up, because adding its view to the window starts the first
 * fetch. Fetches finish asynchronously, so a test that triggers one keeps the old result pointer
 * and waits for a different one. The fixture swaps process-wide state such as the bundle, time
 * zone and text measurer for each test and puts it back afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "controls/FilterScreenFactory.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "foundation/Bundle.h"
#include "foundation/TimeZone.h"
#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "graphics/FixedMeasurer.h"
#include "grid/TQKDataGridView.h"
#include "grid/TQKFullScreenDataGridViewController.h"
#include "results/StoreMakers.h"
#include "tqkit/TQKit.h"
#include "results/TQMFunctionRunner.h"
#include "results/TQMSearchResultsStatic.h"
#include "statements/TQMFilter.h"
#include "statements/TQMFunction.h"
#include "statements/TQMFunctionRunnerRegistry.h"
#include "statements/TQMQueryFilter.h"
#include "ui/Animator.h"
#include "ui/Button.h"
#include "ui/Device.h"
#include "ui/Renderer.h"
#include "ui/Window.h"
#include "ui/controllers/InterfaceRegistry.h"
#include "ui/controllers/Toolbar.h"
#include "ui/controllers/testing/ControllerTesting.h"
#include "ui/testing/Finger.h"
#include "uikit/LRPopoverManager.h"
#include "uikit/TQKStyleManager.h"
#include "support/Contrast.h"
#include "support/TempDir.h"
#include "uikit/TQCLoadingViewManager.h"
#include "zelmore/sync/LoopbackFixture.h"

using tq::TQKFullScreenDataGridViewController;

namespace {

// Joins addReportInterface() in SetUp to the screen's constructor: both must use the same name.
// show() takes this one unless a test passes the other.
constexpr const char* kReportInterface = "ReportScreenTestInterface";
// The host's layout where the header colour runs behind the toolbar, so the
// title in the toolbar sits on it.
constexpr const char* kReportUnderHeaderInterface = "ReportScreenTestUnderHeaderInterface";

// Taking `extra` by value lets the function fill it and move it into the result without touching
// the caller's dictionary. The field, label and width are written last, so they win over entries
// of the same name in `extra`.
fnd::Value reportColumn(const char* field, const char* label, double width, fnd::Dictionary extra = {}) {
    extra["field"] = fnd::Value(field);
    extra["label"] = fnd::Value(label);
    extra["width"] = fnd::Value(width);
    return fnd::Value(std::move(extra));
}

// The Orders report: order number static, then a first page of four columns,
// the rest on page two.
fnd::Dictionary ordersReportConfig(const std::string& functionId) {
    fnd::Dictionary config;
    config["name"] = fnd::Value("Orders");
    config["entity"] = fnd::Value("Order");
    // Picks the stored function that supplies the rows. Tests that save their own function pass
    // its header id here.
    config["functionId"] = fnd::Value(functionId);
    config["staticColCount"] = fnd::Value(1);
    // Given as text, unlike the static count above, and it includes the static column: orderNo
    // plus status, total, dueAt and rush make 5, which leaves building and qty for page two.
    config["firstPageColCount"] = fnd::Value("5");
    // The tests address columns by their position in this array, from 0 for orderNo to 6 for qty,
    // so a column inserted in the middle shifts the expectations. The last two do not show their
    // raw value: building is looked up as a customer's name, and qty is drawn from its display
    // expression, which uses the order number.
    config["tableColumns"] = fnd::Value(fnd::Array{
        reportColumn("orderNo", "Order", 120, {{"textAlignment", fnd::Value("left")}}),
        reportColumn("status", "Status", 100, {{"colorHex", fnd::Value("#336699")}}),
        reportColumn("total", "Total", 140),
        reportColumn("dueAt", "Due", 140),
        reportColumn("rush", "Rush", 80),
        reportColumn("building", "Customer", 160,
                     {{"lookUpEntity", fnd::Value("Customer")}, {"lookUpKey", fnd::Value("name")}}),
        reportColumn("qty", "Qty", 80, {{"display", fnd::Value("\"No.\" orderNo")}}),
    });
    // The icon names must match the png files SetUp copies into the bundle, since the filter test
    // compares pixels of the on and off images.
    config["filterGroups"] = fnd::Value(fnd::Array{fnd::Value(fnd::Dictionary{
        {"filters", fnd::Value(fnd::Array{fnd::Value(fnd::Dictionary{{"field", fnd::Value("status")}})})},
        {"iconMap", fnd::Value(fnd::Dictionary{{"active", fnd::Value("reportFilterOn")},
                                               {"inactive", fnd::Value("reportFilterOff")}})}})});
    return config;
}

// The host's interface file: a toolbar across the top, the view that takes
// the header colour at `header`, and a Done button.
void addReportInterface(const char* name, fnd::Rect header) {
    // The builder is stored and runs later, when a screen asks for its interface, so `header` is
    // captured by value; a reference would dangle by then.
    ui::InterfaceRegistry::shared().add(nullptr, name, [header](ui::Responder* owner) {
        auto root = std::make_shared<ui::View>();
        root->setFrame(fnd::Rect{0, 0, 1024, 768});
        auto toolbar = std::make_shared<ui::Toolbar>(fnd::Rect{0, 0, 1024, 60});
        auto headerView = std::make_shared<ui::View>();
        headerView->setFrame(header);
        auto done = std::make_shared<ui::Button>();
        done->setFrame(fnd::Rect{960, 10, 60, 40});
        // Added before the toolbar so that it lies behind it. In the layout where both cover the
        // top 60 points, the reverse order would put the header colour over the title.
        root->addSubview(headerView);
        root->addSubview(toolbar);
        root->addSubview(done);
        // The registry hands over a plain responder. The outlets are wired only when it is the
        // report screen; another owner just gets the root view.
        if (auto* screen = dynamic_cast<TQKFullScreenDataGridViewController*>(owner))
            screen->setOutlets(toolbar, headerView, done);
        return root;
    });
}

// A filter screen standing in for the popover one: it keeps its delegate so
// the test can press its Done.
class StandInFilterScreen : public ui::ViewController {
  public:
    // Weak, as it is handed over, so this screen does not keep the report screen alive. The test
    // has to lock it before calling it.
    std::weak_ptr<tq::TQKFilterDelegate> delegate;
    // A copy of the definition the factory was called with, kept so the test can check that the
    // report's entity got through.
    fnd::Dictionary cellDef;
};

// Fixture for the tests below. SetUp fixes what the expectations rest on: the synced orders, the
// style sheet, text measuring, the time zone, and a landscape pad with a 1024 by 768 window. What
// it replaces for the whole process is restored or reset in TearDown, since it would otherwise
// leak into tests that run later.
class ReportScreenOverSync : public synctest::LoopbackFixture {
  protected:
    // Names the data the sync brings in. Row counts in the tests depend on it: the search test
    // saves two orders and ends with five, so three come from here.
    std::string dataset() const override { return "grids"; }

    void SetUp() override {
        tq::TQKit::install();
        LoopbackFixture::SetUp();
        // A failed ASSERT in a called function returns only from that function. Without this check
        // the set-up would carry on after a failed base set-up; the same holds for the first sync
        // below.
        if (HasFatalFailure()) return;
        firstSyncAsSharedStore();
        if (HasFatalFailure()) return;
        // A style sheet and the filter button's two images (red on, blue off).
        std::filesystem::create_directories(bundleDir.path());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the bundle is made. The two colours are the ones the render test looks
        // for: the header background and the default column colour.
        std::ofstream(bundleDir / "StyleManager.json")
            << R"({"defaultModalHeaderColor": "#204060", "DataGridFontColor": "#FFFFFF"})";
        const std::string images = std::string(TQ_FIXTURES_DIR) +
                                   "/syncserver/loginflow/communities/Acme/static/registrationImages/";
        // Copied under the names that iconMap in the config refers to.
        std::filesystem::copy_file(images + "red.png", bundleDir / "reportFilterOn.png");
        std::filesystem::copy_file(images + "blue.png", bundleDir / "reportFilterOff.png");
        fnd::Bundle::setMain(fnd::Bundle::make(bundleDir.path(), {}));
        // Comes after the main bundle is set, so that the style sheet is read from the new bundle
        // and not kept from an earlier one.
        tq::TQKStyleManager::resetForTesting();
        // Read before the shared measurer is replaced, so that TearDown can put the same object
        // back.
        previousMeasurer = gfx::TextMeasurer::shared();
        gfx::TextMeasurer::setShared(std::make_shared<gfx::FixedMeasurer>());
        // setDefault returns the zone it replaces, which TearDown sets again. New York is behind
        // UTC, so a date cell formatted in local time could show the day before and fail the cell
        // test.
        previousZone = fnd::TimeZone::setDefault(fnd::TimeZone::withIdentifier("America/New_York"));
        ui::Device::current().setIdiom(ui::Idiom::Pad);
        ui::Device::current().setOrientation(ui::InterfaceOrientation::LandscapeLeft);
        // Both layouts end the header at y = 141 (60 + 81 here, 0 + 141 in the next), so they
        // differ only in whether the colour also runs behind the toolbar.
        addReportInterface(kReportInterface, fnd::Rect{0, 60, 1024, 81});
        addReportInterface(kReportUnderHeaderInterface, fnd::Rect{0, 0, 1024, 141});
        window = std::make_shared<ui::Window>(fnd::Rect{0, 0, 1024, 768});
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        // Animations are finished and queued blocks run while the screen and window still exist;
        // only then are the two released.
        ui::Animator::finishAllAnimations();
        settle();
        screen.reset();
        window.reset();
        // An empty maker drops the one the filter test installed, together with what its lambda
        // captured.
        tq::FilterScreenFactory::setScreenMaker({});
        // Holds a value only if a test replaced the slot, so the registry is left alone after the
        // other tests.
        if (savedFetchSql)
            tq::TQMFunctionRunnerRegistry::shared().update(
                [this](tq::TQMFunctionRunnerRegistry::Slots& slots) { slots.fetchSql = *savedFetchSql; });
        ui::testing::resetControllersForTesting();
        ui::Device::current().resetForTesting();
        fnd::TimeZone::setDefault(previousZone);
        gfx::TextMeasurer::setShared(previousMeasurer);
        fnd::Bundle::resetForTesting();
        tq::TQKStyleManager::resetForTesting();
        // Runs last, mirroring SetUp, so the base fixture stays up until the screen that used its
        // store is gone.
        LoopbackFixture::TearDown();
    }
    // Background work posts to the main queue, and what runs there may start more background work,
    // so one wait and one drain would leave a chain half done; six passes follow it several steps.
    // The manual clock does not move here, so work waiting on a timer stays pending, which the
    // header tap test relies on.
    void settle() {
        for (int pass = 0; pass < 6; ++pass) {
            fnd::testing::waitUntilIdle(10);
            fnd::testing::drainMainQueue();
        }
    }

    // Builds an order but does not save it; the caller passes it to saveItemsFromArray. The client
    // id is derived from the id ("X1" gives "L-X1"), so distinct ids give distinct client ids too.
    std::shared_ptr<tq::TQMItem> localOrder(const std::string& id, fnd::Dictionary values) {
        auto item = store->itemInstanceForTypeName("Order");
        item->header()->setClientId("L-" + id);
        item->header()->setId(id);
        item->header()->setRevisionId("r1");
        for (auto& [key, value] : values) item->setValueForKey(key, value);
        return item;
    }

    // The screen over the config, shown, once its first rows are there.
    void show(fnd::Dictionary config, const char* interface = kReportInterface) {
        screen = std::make_shared<TQKFullScreenDataGridViewController>(interface, nullptr, std::move(config));
        // Putting the view into the window is enough to start the first fetch; nothing here calls
        // refresh().
        window->addSubview(screen->view());
        // A fetch that fails or finds nothing must also set currentData(), since the tests of
        // failing statements wait here as well. EXPECT lets the test go on after a timeout, so its
        // own checks then report what is shown.
        EXPECT_TRUE(waitFor([&] {
            settle();
            return screen->currentData() != nullptr;
        }));
        layoutGrid();
    }
    void layoutGrid() {
        auto grid = screen->dataGridViewController();
        // A grid need not have a table for every number from 0 to 4; the missing ones come back
        // null and are skipped.
        for (int number = 0; number <= 4; ++number)
            if (auto table = grid->tableForNumber(number)) table->layoutIfNeeded();
    }
    // Waits for a fetch newer than `before` to be shown.
    void waitForFetchAfter(const std::shared_ptr<tq::results::TQMSearchResults>& before) {
        // Compares pointers, not rows, so a fetch that returns the same rows still counts as new.
        // The caller must take `before` ahead of the action that refetches. Holding it also keeps
        // the old result alive, so the new one cannot be allocated at the same address and look
        // unchanged.
        EXPECT_TRUE(waitFor([&] {
            settle();
            return screen->currentData() != before;
        }));
        layoutGrid();
    }
    // Asks the screen for its strings the way the grid does, row by row in display order, so the
    // result covers rows that are not scrolled into view. No rows gives an empty vector.
    std::vector<std::string> shownColumn(long column) {
        auto& grid = *screen->dataGridViewController();
        std::vector<std::string> out;
        for (long row = 0; row < screen->numberOfRowsInDataGrid(grid); ++row)
            out.push_back(screen->dataGridStringForRow(grid, row, column, false));
        return out;
    }
    // Takes the first selected column as text, in the order of the statement. Comparing it with
    // shownColumn() therefore checks order as well as content, and `sql` needs an ORDER BY
    // wherever order matters.
    std::vector<std::string> handColumn(const std::string& sql) {
        std::vector<std::string> out;
        auto rows = store->executeSelect(sql);
        while (rows.next()) out.push_back(rows.stringForColumn(0));
        return out;
    }
    // The text includes the sort arrow when the report is sorted by this column.
    std::string headerText(long column) {
        return screen->dataGridStringForHeaderCell(*screen->dataGridViewController(), column, false);
    }

    // A member, so the directory lasts until the fixture object is destroyed, after TearDown has
    // reset the bundle that points into it.
    storetest::TempDir bundleDir{"reportbundle"};
    // Constructed with the fixture, before SetUp, so the screen's timers run on this clock and
    // fire only when a test advances it.
    fnd::testing::ScopedManualClock clock;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<TQKFullScreenDataGridViewController> screen;
    std::shared_ptr<gfx::TextMeasurer> previousMeasurer;
    // Optional so that "no test touched the slot" can be told apart from a saved slot that was
    // itself empty.
    std::optional<decltype(tq::TQMFunctionRunnerRegistry::Slots::fetchSql)> savedFetchSql;
    std::optional<fnd::TimeZone> previousZone;
};

}  // namespace

TEST_F(ReportScreenOverSync, FirstFetchIsDescendingByTheFirstColumnAndStopsAtAThousandRows) {
    fnd::Array extra;
    // 1,003 new orders exceed the limit of 1,000 on their own, whatever the sync brought, so some
    // rows must be cut.
    for (int n = 0; n < 1003; ++n) {
        char number[16];
        // Padding to four digits makes text order agree with number order: "B-0999" sorts before
        // "B-1002", while "B-999" would sort after it. The result takes 7 bytes with its
        // terminator, well within the buffer.
        std::snprintf(number, sizeof number, "B-%04d", n);
        extra.push_back(fnd::Value(localOrder(std::string("X") + number, {{"orderNo", fnd::Value(number)},
                                                                           {"status", fnd::Value("bulk")}})));
    }
    ASSERT_TRUE(store->saveItemsFromArray(extra));
    show(ordersReportConfig("F-PIVOT-LOCAL"));
    EXPECT_EQ(screen->lastSortField(), "orderNo");
    // False stands for descending and true for ascending, as the comparisons with hand-written SQL
    // here and in the header tap test show.
    EXPECT_FALSE(screen->lastSortDirHint());
    const auto shown = shownColumn(0);
    ASSERT_EQ(shown.size(), 1000u);
    EXPECT_EQ(shown, handColumn("select orderNo from Acme_main_Order order by orderNo desc limit 1000"));
    // The arrow points up for descending order and down for ascending; only the sorted column
    // carries one.
    EXPECT_EQ(headerText(0), "Order↑");
    EXPECT_EQ(headerText(1), "Status");
    // The screen's parts: title, search bar, filter button, grid under the toolbar.
    EXPECT_EQ(screen->titleLabel()->text(), "Orders");
    EXPECT_EQ(screen->searchBar()->placeholder(), "Search By Any Field");
    EXPECT_EQ(screen->searchBar()->accessibilityLabel(), "DataGridSearchBar");
    EXPECT_EQ(screen->searchBar()->buttons().count("dimensionFilter"), 1u);
    EXPECT_EQ(screen->toolbar()->items().size(), 4u);
    EXPECT_EQ(screen->dataGridViewController()->view()->frame(), (fnd::Rect{0, 80, 1024, 600}));
    // The configured width of 120 is stretched by 1024 / 768, which makes the static column 160
    // points wide.
    EXPECT_EQ(screen->dataGridViewController()->staticWidth(), 120.0 * 1024 / 768);
}

TEST_F(ReportScreenOverSync, HeaderTapsSortATenthOfASecondLaterAndMoveTheArrow) {
    show(ordersReportConfig("F-PIVOT-LOCAL"));
    auto grid = screen->dataGridViewController();
    ui::testing::Finger finger(*window);
    // An ASSERT inside a lambda leaves only the lambda, so each call is wrapped in
    // ASSERT_NO_FATAL_FAILURE to stop the test too. The recognizers are indexed by column.
    const auto tapHeader = [&](std::size_t column) {
        const auto& recognizers = grid->headerTapGestureRecognizers();
        ASSERT_LT(column, recognizers.size());
        finger.tap(*recognizers[column]->view());
    };
    // The same column flips the direction.
    auto before = screen->currentData();
    ASSERT_NO_FATAL_FAILURE(tapHeader(0));
    // Runs everything already queued without moving the clock. If the direction is still
    // descending afterwards, the sort is really waiting for its delay and not just for the main
    // queue.
    settle();
    EXPECT_FALSE(screen->lastSortDirHint()) << "sorted before 0.1 s";
    clock->advance(0.1);
    waitForFetchAfter(before);
    EXPECT_TRUE(screen->lastSortDirHint());
    // The ascending hint is the field name and a trailing space with no direction word, so the
    // space is part of what is compared.
    EXPECT_EQ(screen->lastSortHint(), (std::vector<std::string>{"orderNo "}));
    EXPECT_EQ(headerText(0), "Order↓");
    EXPECT_EQ(shownColumn(0), handColumn("select orderNo from Acme_main_Order order by orderNo asc"));

    // Another column takes the arrow, the direction unchanged.
    before = screen->currentData();
    ASSERT_NO_FATAL_FAILURE(tapHeader(1));
    clock->advance(0.1);
    waitForFetchAfter(before);
    EXPECT_EQ(screen->lastSortField(), "status");
    EXPECT_TRUE(screen->lastSortDirHint());
    EXPECT_EQ(headerText(0), "Order");
    EXPECT_EQ(headerText(1), "Status↓");
    // Orders may share a status, so the hand-written query repeats the tie-break by client id;
    // sorting by status alone would leave the order of equal rows open.
    EXPECT_EQ(shownColumn(0),
              handColumn("select orderNo from Acme_main_Order order by status asc, h_clientId asc"));
}

TEST_F(ReportScreenOverSync, SearchFindsWhatAHandWrittenLikeOverEveryFieldFinds) {
    // Each order serves one case below: "007-12" is the row found by "007", and the total of 12.5
    // is the one found by typing "12.50".
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(localOrder("L1", {{"orderNo", fnd::Value("007-12")},
                                                                        {"status", fnd::Value("held")}})),
                                           fnd::Value(localOrder("L2", {{"orderNo", fnd::Value("Z-9")},
                                                                        {"total", fnd::Value(12.5)}}))}));
    show(ordersReportConfig("F-PIVOT-LOCAL"));
    ui::testing::Finger finger(*window);
    // The hand-written search: every field of the type that is a column of
    // its table, each compared with the text.
    std::vector<std::string> fields;
    auto schema = store->itemSchemaByNameForItemType("Order");
    ASSERT_NE(schema, nullptr);
    std::vector<std::string> tableColumns;
    store->readOwnPragma("select name from pragma_table_info('Acme_main_Order')", {},
                         [&](const tq::SqlResultSet& row) { tableColumns.push_back(row.stringForColumn(0)); });
    // Keeps only the schema fields that the table really has as columns, since naming a field
    // without a column would make the hand-written statement fail.
    for (const auto& field : schema->fields())
        if (std::find(tableColumns.begin(), tableColumns.end(), field->name()) != tableColumns.end())
            fields.push_back(field->name());
    // Guards the comparison itself: with no fields the WHERE clause would be empty, and with a few
    // the search would prove little about covering every field.
    ASSERT_GE(fields.size(), 8u);
    // Joins one comparison per field with "or", for example "orderNo like '%007%' or status like
    // '%007%'", and sorts by descending order number like the report's first fetch.
    const auto handSearch = [&](const std::string& comparison) {
        std::string where;
        for (const auto& field : fields) where += (where.empty() ? "" : " or ") + field + " " + comparison;
        return handColumn("select orderNo from Acme_main_Order where " + where + " order by orderNo desc");
    };
    struct Case {
        const char* typed;
        const char* comparison;
        // A fixed count next to the computed list: without it, a search and a hand-written query
        // that both find nothing would agree and pass.
        std::size_t expectedRows;
    };
    const std::vector<Case> cases = {
        {"open", "like '%open%'", 2},
        {"C-2", "like '%C-2%'", 1},
        {"007", "like '%007%'", 1},  // leading zeros kept
        {"12.50", "= '12.5'", 1},    // a price compares with its number
    };
    for (const auto& c : cases) {
        auto before = screen->currentData();
        screen->searchBar()->setText(c.typed);
        // Called directly, as the bar would call its delegate. The text is not passed along, so it
        // must be set on the bar first.
        screen->searchButtonClicked(*screen->searchBar());
        waitForFetchAfter(before);
        const auto expected = handSearch(c.comparison);
        EXPECT_EQ(expected.size(), c.expectedRows) << c.typed;
        EXPECT_EQ(shownColumn(0), expected) << c.typed;
    }
    // Clearing the text fetches everything again at once.
    auto before = screen->currentData();
    screen->searchBar()->setText("");
    // Here the new text is an argument as well, and it has to agree with the text set on the bar.
    // No button press follows: the empty text alone must start the fetch.
    screen->textDidChange(*screen->searchBar(), "");
    waitForFetchAfter(before);
    // The three synced orders and the two saved above.
    EXPECT_EQ(shownColumn(0).size(), 5u);
}

// A typed text the store cannot match is read not at all: the report shows
// no rows and why, never that the list could not be read; the library's
// wildcard marker, typed, is characters like any other.
TEST_F(ReportScreenOverSync, ATypedTextTheStoreCannotMatchIsRefusedWithItsReason) {
    show(ordersReportConfig("F-PIVOT-LOCAL"));
    // Kept to show at the end that a refusal leaves nothing behind: once the text is cleared, the
    // same rows must return.
    const auto all = shownColumn(0);
    ASSERT_FALSE(all.empty());
    struct Case {
        const char* what;
        std::string typed;
        std::string notice;
    };
    // The explicit length of 5 keeps the NUL inside the first text; built from the literal alone
    // it would end at "op". The marker case expects no notice because it is an ordinary search
    // that happens to match no order.
    const std::vector<Case> cases = {
        {"a NUL", std::string("op\0en", 5), tq::TQMFilter::kTypedTextHoldsNul},
        {"50,001 bytes", std::string(50001, 'o'), tq::TQMFilter::kTypedTextTooLong},
        {"the wildcard marker", "~_MATCH_WILDCARD_~", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto before = screen->currentData();
        screen->searchBar()->setText(c.typed);
        screen->searchButtonClicked(*screen->searchBar());
        // A refused text still has to replace currentData(), with an empty result, or this wait
        // would time out.
        waitForFetchAfter(before);
        EXPECT_EQ(shownColumn(0), std::vector<std::string>{});
        EXPECT_EQ(screen->readFailureNotice(), c.notice);
    }
    auto before = screen->currentData();
    screen->searchBar()->setText("");
    screen->textDidChange(*screen->searchBar(), "");
    waitForFetchAfter(before);
    EXPECT_EQ(shownColumn(0), all);
    EXPECT_EQ(screen->readFailureNotice(), "");
}

TEST_F(ReportScreenOverSync, TheFilterPopoversDoneRefetchesAndShowsTheButtonActive) {
    // A shared holder, because the maker lambda is kept by the factory while the test reads what
    // it made. It stays null until the button press below makes the report ask for a filter
    // screen.
    auto made = std::make_shared<std::shared_ptr<StandInFilterScreen>>();
    tq::FilterScreenFactory::setScreenMaker([made](const fnd::Dictionary& cellDef, const std::string&,
                                                   std::weak_ptr<tq::TQKFilterDelegate> delegate,
                                                   const std::shared_ptr<tq::TQMQueryFilter>&) {
        auto filterScreen = std::make_shared<StandInFilterScreen>();
        filterScreen->delegate = delegate;
        filterScreen->cellDef = cellDef;
        *made = filterScreen;
        return filterScreen;
    });
    show(ordersReportConfig("F-PIVOT-LOCAL"));
    auto bar = screen->searchBar();
    auto button = bar->buttons().at("dimensionFilter");
    bar->buttonPressed(*button);
    ASSERT_TRUE(*made);
    EXPECT_EQ((*made)->title(), "Orders Filter");
    EXPECT_EQ((*made)->cellDef.at("entity").stringValue(), "Order");
    ASSERT_TRUE(screen->mainPopoverController());
    EXPECT_EQ(tq::LRPopoverManager::sharedManager()->currentPopoverController(), screen->mainPopoverController());

    auto* filterButton = dynamic_cast<ui::Button*>(button.get());
    ASSERT_NE(filterButton, nullptr);
    ASSERT_TRUE(filterButton->image());
    EXPECT_EQ(filterButton->image()->pixelAt(1, 1), bar->filterInactiveImage("dimensionFilter")->pixelAt(1, 1));

    auto before = screen->currentData();
    auto filter = tq::TQMQueryFilter::withFilter(tq::TQMFilter::filterWithField("status", fnd::Value("open"), 8));
    (*made)->delegate.lock()->filterViewController(**made, nullptr, filter);
    waitForFetchAfter(before);
    EXPECT_EQ(shownColumn(0), handColumn("select orderNo from Acme_main_Order where status = 'open' "
                                         "order by orderNo desc"));
    // Compares pointers: the report must keep the very filter object that was handed to the
    // delegate call.
    EXPECT_EQ(screen->searchBarFilterQueryFilter(), filter);
    EXPECT_TRUE(filter->allFilters().front()->isSearchFilter());
    ASSERT_TRUE(filterButton->image());
    EXPECT_EQ(filterButton->image()->pixelAt(1, 1), bar->filterActiveImage("dimensionFilter")->pixelAt(1, 1));
    // Without this, the check above would also pass if the active and inactive images were the
    // same.
    EXPECT_NE(filterButton->image()->pixelAt(1, 1), bar->filterInactiveImage("dimensionFilter")->pixelAt(1, 1));
}

// The same orders through each kind of function the runner makes a result
// set for: every one fills the report, newest order number first.
TEST_F(ReportScreenOverSync, EveryFunctionKindFillsTheReport) {
    const auto expected = handColumn("select orderNo from Acme_main_Order order by orderNo desc");
    // An empty list here would let each kind pass by showing no rows at all.
    ASSERT_FALSE(expected.empty());
    int n = 0;
    for (const char* type : {"SQLiteQuery", "DynamicSql", "FilteredItemModelSQLiteQuery"}) {
        SCOPED_TRACE(type);
        // A new id on each round (F-KIND-1, F-KIND-2, ...) makes each kind a function of its own
        // instead of an update of the previous one.
        const std::string id = "F-KIND-" + std::to_string(++n);
        auto function = store->itemInstanceForTypeName("Function");
        function->header()->setClientId("L-" + id);
        function->header()->setId(id);
        function->header()->setRevisionId("r1");
        function->setValueForKey("functionType", fnd::Value(std::string("/Function/functionType[") + type + "]"));
        function->setValueForKey("itemType", fnd::Value("Order"));
        // The core says _main_Order where the hand-written queries say Acme_main_Order, so these
        // functions fill the report only if the runner resolves the short name to the real table.
        function->setValueForKey("function", fnd::Value(R"({"selectCore": "from _main_Order t", "tableAlias": "t"})"));
        ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(function)}));
        show(ordersReportConfig(id));
        EXPECT_EQ(shownColumn(0), expected);
        // The old screen is taken out of the window, released and its queued work run off before
        // the next round, so two reports never share the window.
        screen->view()->removeFromSuperview();
        screen.reset();
        settle();
    }
}

// A function whose statement cannot run (a field the type does not have)
// shows the notice that the list could not be read, never an empty report;
// one that runs shows its rows without it.
TEST_F(ReportScreenOverSync, AStatementThatCannotRunSaysTheListCouldNotBeReadNotThatItIsEmpty) {
    const auto all = handColumn("select orderNo from Acme_main_Order order by orderNo desc");
    ASSERT_FALSE(all.empty());
    struct Case {
        const char* type;
        const char* selectCore;
        bool fails;
    };
    // Cases naming noSuchField or nosuch fail when SQLite prepares the statement, before a row is
    // read; the json() and WINDOW cases get further before they fail. The last two must succeed,
    // so a screen that showed the notice for every function would be caught.
    const std::vector<Case> cases = {
        {"SQLiteQuery", "from _main_Order t where t.noSuchField = 1", true},
        {"DynamicSql", "from _main_Order t where t.noSuchField = 1", true},
        {"DynamicSql", "from _main_Order t join nosuch x on 1", true},
        // json() fails at the first order number that is no JSON: after some
        // rows were read, none of which may show.
        {"DynamicSql", "from _main_Order t where json(t.orderNo) is not null", true},
        {"SQLiteQuery", "from _main_Order t join nosuch x on 1", true},
        // The rows' query runs; the statement that reads their items does
        // not (its condition cannot follow the core's WINDOW clause).
        {"DynamicSql", "from _main_Order t where t.orderNo is not null window w as (order by t.orderNo)", true},
        {"SQLiteQuery", "from _main_Order t", false},
        // A core's own WHERE, not declared, is read from the core.
        {"DynamicSql", "from _main_Order t where t.orderNo is not null", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + ": " + c.selectCore);
        const std::string id = "F-FAIL-" + std::to_string(++n);
        auto function = store->itemInstanceForTypeName("Function");
        function->header()->setClientId("L-" + id);
        function->header()->setId(id);
        function->header()->setRevisionId("r1");
        function->setValueForKey("functionType", fnd::Value(std::string("/Function/functionType[") + c.type + "]"));
        function->setValueForKey("itemType", fnd::Value("Order"));
        // The core is pasted into the JSON text without escaping, so a case above must not contain
        // a double quote or a backslash.
        function->setValueForKey("function", fnd::Value(std::string(R"({"selectCore": ")") + c.selectCore +
                                                        R"(", "tableAlias": "t"})"));
        ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(function)}));
        show(ordersReportConfig(id));
        // Both outcomes are checked as a pair: a failing case shows no rows and the notice, a
        // running one shows each order and no notice.
        EXPECT_EQ(shownColumn(0), c.fails ? std::vector<std::string>{} : all);
        EXPECT_EQ(screen->readFailureNotice(), c.fails ? tq::TQKListNotReadNotice::kText : "");
        screen->view()->removeFromSuperview();
        screen.reset();
        settle();
    }
}

TEST_F(ReportScreenOverSync, OverlappingFetchesShowOnlyTheNewerResult) {
    // An SQL function whose fetches this test answers itself, newest first.
    auto function = store->itemInstanceForTypeName("Function");
    function->header()->setClientId("L-F-SQL");
    function->header()->setId("F-REPORT-SQL");
    function->header()->setRevisionId("r1");
    function->setValueForKey("functionType", fnd::Value("/Function/functionType[SQL]"));
    function->setValueForKey("itemType", fnd::Value("Order"));
    function->setValueForKey("function", fnd::Value("select t.* from Acme_main_Order t"));
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(function)}));
    // Collects the reply block of each fetch in the order they start, so index 0 is the oldest.
    // Shared because the registry slot keeps the lambda that fills it.
    auto pending = std::make_shared<std::vector<tq::TQMFunctionRunnerRegistry::ResultsBlock>>();
    // Must be read before the slot is replaced below, since TearDown restores whatever is saved
    // here.
    savedFetchSql = tq::TQMFunctionRunnerRegistry::shared().snapshot().fetchSql;
    tq::TQMFunctionRunnerRegistry::shared().update([pending](tq::TQMFunctionRunnerRegistry::Slots& slots) {
        slots.fetchSql = [pending](const std::string&, const std::string&, bool,
                                   tq::TQMFunctionRunnerRegistry::ResultsBlock block) { pending->push_back(block); };
    });
    // Replies to one recorded fetch with the given orders. The index must already exist, which is
    // why the test waits for one and then two pending fetches before answering.
    const auto answer = [&](std::size_t fetch, const std::vector<std::string>& ids) {
        tq::results::Items items;
        for (const auto& id : ids) items.push_back(store->itemOfType("Order", id));
        (*pending)[fetch](std::make_shared<tq::results::TQMSearchResultsStatic>(items, nullptr, store));
    };

    // show() cannot be used here: it waits for the first result, and none arrives until this test
    // answers.
    screen = std::make_shared<TQKFullScreenDataGridViewController>(kReportInterface, nullptr,
                                                                   ordersReportConfig("F-REPORT-SQL"));
    window->addSubview(screen->view());
    ASSERT_TRUE(waitFor([&] {
        settle();
        return pending->size() == 1;
    }));
    // Starts the second fetch while the first is still unanswered, so the two overlap.
    screen->refresh();
    ASSERT_TRUE(waitFor([&] {
        settle();
        return pending->size() == 2;
    }));
    // The newer fetch is answered first and the older one afterwards. If the late answer were
    // taken, the column would show the two orders O1 and O2 in place of the single A-3.
    answer(1, {"O3"});
    settle();
    answer(0, {"O1", "O2"});
    settle();
    layoutGrid();
    EXPECT_EQ(shownColumn(0), (std::vector<std::string>{"A-3"}));
    // One for the fetch started by showing the view and one for refresh(); answering a fetch does
    // not add to the count.
    EXPECT_EQ(screen->fetchGeneration(), 2u);
}

TEST_F(ReportScreenOverSync, CellsFormatByFieldTypeInUtcAndKeepLargeAmounts) {
    // 22:30 in New York on 1 March is 03:30 UTC on 2 March.
    ASSERT_TRUE(store->saveItemsFromArray(
        {fnd::Value(localOrder("L1", {{"orderNo", fnd::Value("Z-1")},
                                      {"total", fnd::Value(98765432.10)},
                                      {"dueAt", fnd::Value(fnd::Date(1709350200.0))},
                                      {"rush", fnd::Value(true)},
                                      {"building", fnd::Value("C2")}})),
         fnd::Value(localOrder("L2", {{"orderNo", fnd::Value("Z-0")},
                                      {"rush", fnd::Value(false)},
                                      {"building", fnd::Value("nobody")}})),
         fnd::Value(localOrder("L3", {{"orderNo", fnd::Value("Y-5")}}))}));
    // Sorted by descending order number, the new orders come first: Z-1 is row 0, Z-0 row 1 and
    // Y-5 row 2. The cases below rely on these positions.
    show(ordersReportConfig("F-PIVOT-LOCAL"));
    auto& grid = *screen->dataGridViewController();
    struct Case {
        long row;
        long column;
        const char* text;
    };
    // Row 0 has each value set: the amount keeps all its digits and two decimals, and C2 becomes
    // the customer's name. In row 1 a false flag reads "N", while the unset flag in row 2 stays
    // empty. The key "nobody" finds no customer and is shown as it is, and column 6 shows its
    // display expression with the order number filled in.
    const std::vector<Case> cases = {
        {0, 2, "98765432.10"}, {0, 3, "03/02/2024"}, {0, 4, "Y"},     {0, 5, "Hill Tools"},
        {1, 2, ""},            {1, 4, "N"},          {1, 5, "nobody"}, {1, 6, "No. Z-0"},
        {2, 4, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(screen->dataGridStringForRow(grid, c.row, c.column, false), c.text) << c.row << "," << c.column;

    // Colours: the column's own, else white; an unreadable text is black.
    EXPECT_EQ(screen->dataGridColorForRow(grid, 0, 1), gfx::Color::rgba(0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0));
    EXPECT_EQ(screen->dataGridColorForRow(grid, 0, 0), gfx::Color::rgba(1, 1, 1));
    EXPECT_EQ(TQKFullScreenDataGridViewController::colorFromHexText("#zz"), gfx::Color::rgba(0, 0, 0));

    // Row "Y-5" is loaded though the last value page one draws for it (rush)
    // is empty: no loading overlay.
    auto* cell = grid.tableView()->cellForRow(fnd::IndexPath::forRow(2, 0));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(tq::TQCLoadingViewManager::sharedInstance().loadingViewForView(cell->contentView().shared_from_this()),
              nullptr);
}

TEST_F(ReportScreenOverSync, TheReportRendersWithItsHeaderAndColumnColours) {
    show(ordersReportConfig("F-PIVOT-LOCAL"));
    // Lays out the whole window first, so that the picture and the positions converted below use
    // final frames.
    window->layoutIfNeeded();
    const auto image = ui::Renderer::imageOf(*window);
    // One pixel per point, so window coordinates can be used as pixel coordinates below. The first
    // sample, at y = 70, lies between the toolbar's bottom at 60 and the grid's top at 80, where
    // the header view shows through.
    EXPECT_EQ(image.pixelWidth(), 1024);
    EXPECT_EQ(image.pixelHeight(), 768);
    // Below the toolbar, beside the grid's header strip: the header background.
    EXPECT_EQ(image.pixelAt(1000, 70), gfx::Color::rgba(0x20 / 255.0, 0x40 / 255.0, 0x60 / 255.0));
    // The status column of the first row, on page one beside the static column.
    auto* cell = screen->dataGridViewController()->tableView()->cellForRow(fnd::IndexPath::forRow(0, 0));
    ASSERT_NE(cell, nullptr);
    // The cell's views are tagged by column, 100 for orderNo and 101 for status. The sample is
    // taken 3 points in from the view's corner and converted to window coordinates, since the
    // picture is of the window.
    auto* status = cell->contentView().viewWithTag(101);
    ASSERT_NE(status, nullptr);
    const auto corner = status->convertPointTo(fnd::Point{3, 3}, window.get());
    EXPECT_EQ(image.pixelAt(int(corner.x), int(corner.y)), gfx::Color::rgba(0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0));
    // The static order column keeps the default white.
    auto* order = cell->contentView().viewWithTag(100);
    ASSERT_NE(order, nullptr);
    const auto orderCorner = order->convertPointTo(fnd::Point{3, 3}, window.get());
    EXPECT_EQ(image.pixelAt(int(orderCorner.x), int(orderCorner.y)), gfx::Color::rgba(1, 1, 1));
}

// The title on the header colour, under the kit's own style sheet (a host
// without one) and under the demo's: it reads against the header.
TEST_F(ReportScreenOverSync, TheTitleReadsOnTheHeaderColour) {
    // An empty path means that no style sheet is put into the bundle for that round.
    const std::vector<std::pair<std::string, std::string>> sheets = {
        {"the kit's own sheet", ""},
        {"the demo's sheet", std::string(TQ_FIXTURES_DIR) + "/../../apps/demo/StyleManager.json"},
    };
    for (const auto& [name, sheet] : sheets) {
        // Removed on each round: the first case needs a bundle without a sheet, and copy_file
        // throws when the target already exists.
        std::filesystem::remove(bundleDir / "StyleManager.json");
        if (!sheet.empty()) std::filesystem::copy_file(sheet, bundleDir / "StyleManager.json");
        // Makes the style manager forget the sheet of SetUp or of the previous round before a new
        // screen asks for colours.
        tq::TQKStyleManager::resetForTesting();
        show(ordersReportConfig("F-PIVOT-LOCAL"), kReportUnderHeaderInterface);
        window->layoutIfNeeded();
        const auto image = ui::Renderer::imageOf(*window);
        auto title = screen->titleLabel();
        ASSERT_TRUE(title) << name;
        EXPECT_EQ(title->text(), "Orders") << name;
        // The header beside the title, left of the toolbar's items.
        const gfx::Color header = image.pixelAt(4, 4);
        // Confirms that the sampled pixel really is the header colour in force, because the
        // contrast below is measured against it.
        EXPECT_EQ(tq::TQKStyleManager::colorForKey("defaultModalHeaderColor"), header) << name;
        const fnd::Rect box = title->convertRectTo(title->bounds(), window.get());
        EXPECT_GE(tqtest::inkContrastIn(image, box, header), 4.5) << name;
        screen->view()->removeFromSuperview();
        screen.reset();
    }
}

// A report over the server function "orderBook" (1,200 orders, pages of 100)
// whose first request or one later page fails: the report ends all the same,
// with the rows read before the failure.
TEST_F(ReportScreenOverSync, AFailedServerPageEndsTheReportWithTheRowsReadBeforeIt) {
    useServerStore();
    auto function = store->itemInstanceForTypeName("Function");
    function->header()->setClientId("L-F-BOOK");
    function->header()->setId("F-BOOK");
    function->header()->setRevisionId("r1");
    function->setValueForKey("functionType", fnd::Value("/Function/functionType[QueryAPI]"));
    function->setValueForKey("itemType", fnd::Value("Order"));
    function->setValueForKey("function", fnd::Value(R"({"functionId": "orderBook"})"));
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(function)}));
    // The failure is carried in the body only; the rule below still answers with status 200, so
    // the report has to recognise it from the JSON.
    const std::string systemError = R"([{"status": "NoResult", "reason": "SystemError"}])";
    struct Case {
        const char* name;
        int skip;          // data queries answered normally first (the first request, then pages 1, 2, ...)
        std::string body;  // what the next one is answered; empty: no fault
        std::size_t rows;
    };
    // Each answered query brings 100 rows, so the rows equal skip times 100. With skip 3 the first
    // request and pages 1 and 2 succeed, page 3 gets the fault, and 300 rows remain; with skip 5
    // it is 500. Without a fault, the 1,200 orders are cut at 1,000.
    const std::vector<Case> cases = {
        {"every page answered", 0, "", 1000},  // the report's limit
        {"a system error for the first request", 0, systemError, 0},
        {"a system error for page 3", 3, systemError, 300},
        {"an empty list for page 5", 5, "[]", 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the rule of the previous round, which would otherwise still apply to this one.
        server->clearFaults();
        if (!c.body.empty()) {
            syncserver::FaultRule rule;
            rule.method = "POST";
            rule.path = "/tz/api/data/query";
            rule.skip = c.skip;
            rule.status = 200;
            rule.body = c.body;
            server->addFault(rule);
        }
        // Follows the steps of show(), written out so that the wait can have a longer limit and
        // its own message.
        screen = std::make_shared<TQKFullScreenDataGridViewController>(kReportInterface, nullptr,
                                                                       ordersReportConfig("F-BOOK"));
        window->addSubview(screen->view());
        EXPECT_TRUE(waitFor([&] {
            settle();
            return screen->currentData() != nullptr;
        }, 20)) << "the report never ended";
        layoutGrid();
        std::vector<std::string> expected;
        // Numbers start at 1 and run upwards: 300 rows mean B-0001 to B-0300. With zero rows the
        // loop does not run and an empty column is expected.
        for (std::size_t n = 1; n <= c.rows; ++n) {
            char number[32];
            std::snprintf(number, sizeof number, "B-%04zu", n);
            expected.emplace_back(number);
        }
        EXPECT_EQ(shownColumn(0), expected);
        // Rows cut short by a failure are not shown as the whole list.
        EXPECT_EQ(screen->readFailureNotice(), c.body.empty() ? "" : tq::TQKListNotReadNotice::kText);
        screen->view()->removeFromSuperview();
        screen.reset();
        settle();
    }
}

// A column's field from the screen definition is sent as the sort field: a
// field that is no column name never reaches the statement, on the server
// pager or the local one, as the first column's order or a header's.
TEST_F(ReportScreenOverSync, ASortFieldThatIsNoColumnNameNeverReachesTheStatement) {
    useServerStore();
    // Starts with a valid column name so that a check of the beginning alone would accept it. If
    // it reached a statement and ran, the orders would be gone, which the row count below would
    // reveal.
    const std::string hostile = "orderNo; DELETE FROM Acme_main_Order";
    // Without an ORDER BY, since the report is not sorted in this test either; both lists are
    // sorted before they are compared.
    const auto expected = handColumn("select status from Acme_main_Order");
    ASSERT_FALSE(expected.empty());
    int n = 0;
    for (const char* type : {"RDSQuery", "SQLiteQuery"}) {
        SCOPED_TRACE(type);
        const std::string id = "F-SORT-" + std::to_string(++n);
        auto function = store->itemInstanceForTypeName("Function");
        function->header()->setClientId("L-" + id);
        function->header()->setId(id);
        function->header()->setRevisionId("r1");
        function->setValueForKey("functionType", fnd::Value(std::string("/Function/functionType[") + type + "]"));
        function->setValueForKey("itemType", fnd::Value("Order"));
        function->setValueForKey("function", fnd::Value(R"({"selectCore": "from _main_Order t", "tableAlias": "t"})"));
        ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(function)}));
        auto config = ordersReportConfig(id);
        // Replaces the usual columns. Only the middle one names a real field, so the rows are
        // compared through column 1. The third field ends with "--", which starts a comment in
        // SQL.
        config["tableColumns"] = fnd::Value(fnd::Array{reportColumn(hostile.c_str(), "Order", 120),
                                                       reportColumn("status", "Status", 100),
                                                       reportColumn("status) --", "Again", 100)});
        show(config);
        // An empty sort field means the first column was refused as an order, yet the rows still
        // have to be fetched.
        EXPECT_EQ(screen->lastSortField(), "");
        auto shown = shownColumn(1);
        // A copy, because sorting happens in place and `expected` is used again in the next round.
        auto wanted = expected;
        std::sort(shown.begin(), shown.end());
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(shown, wanted);
        // A header whose field is no column name is not sorted by.
        screen->sortAndRefresh(2);
        settle();
        EXPECT_EQ(screen->lastSortField(), "");
        // The count is unchanged, so the text in the first column's field has not been run as a
        // statement.
        EXPECT_EQ(handColumn("select count(*) from Acme_main_Order"), (std::vector<std::string>{std::to_string(expected.size())}));
        screen->view()->removeFromSuperview();
        screen.reset();
        settle();
    }
    // Looks at what was actually sent: each form value of each recorded query request is searched
    // for pieces of the two bad fields.
    std::size_t serverQueries = 0;
    for (const auto& request : server->requests()) {
        if (request.path != "/tz/api/data/sqlQuery") continue;
        ++serverQueries;
        for (const auto& [name, value] : request.form) {
            EXPECT_EQ(value.find("DELETE"), std::string::npos) << value;
            EXPECT_EQ(value.find("--"), std::string::npos) << value;
        }
    }
    // Without at least one such request the loop would have checked nothing and still passed.
    EXPECT_GT(serverQueries, 0u);
}

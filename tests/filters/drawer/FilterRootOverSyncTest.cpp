/*
 * Drives an order filter screen and its persisted variant by taps, typing and date picks, then
 * checks the rows shown and the filters handed to the delegate. prepare() gives the screens one
 * item type, config and recorder, and the tests call settle() between steps. Table section 0 holds
 * Clear All, section 1 the current filters or "None", and the config groups start at section 2, so
 * the hard-coded index paths depend on the order in rootOrderConfig(). Picks change rows at once,
 * but the recorder learns of them with the next report, such as one sent by Done or update().
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "filters/FilterOverSyncFixture.h"
#include "filters/FilterTestDates.h"
#include "controls/TQKDimensionSelectViewController.h"
#include "controls/TQKItemSelectViewController.h"
#include "controls/TQKTextEntryViewController.h"
#include "core/TQKDate.h"
#include "datamodel/TQMDimension.h"
#include "filters/TQKDateFilterSelectViewController.h"
#include "filters/TQKFilterModel.h"
#include "filters/TQKFilterRootViewController.h"
#include "filters/TQKPersistedFilterRootViewController.h"
#include "statements/TQMQueryFilter.h"
#include "ui/Animator.h"
#include "ui/Window.h"
#include "ui/controllers/Alert.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/WindowRoot.h"
#include "ui/controllers/testing/ControllerTesting.h"
#include "ui/testing/Finger.h"
#include "uikit/TQCLoadingViewManager.h"

using tq::TQKFilterRootViewController;

namespace {

// One delegate call: the picked members and the filter list as they stood at that moment.
struct RootReport {
    tq::DimensionMembers dimensions;
    std::vector<tq::TQMFilter::Ptr> filters;
};

// Appends one entry per call, so tests can check how many reports were sent as well as what the
// last one held.
class RootReportRecorder : public tq::TQKFilterRootViewControllerDelegate {
  public:
    void filterRootViewControllerDidSelectDimensionsAndFilters(TQKFilterRootViewController&,
                                                               const tq::DimensionMembers& dimensions,
                                                               const std::vector<tq::TQMFilter::Ptr>& filters) override {
        reports.push_back({dimensions, filters});
    }
    // Oldest first. A new report may move the entries, so a reference into this vector must not be
    // used after the next report.
    std::vector<RootReport> reports;
};

// (field, comparison, value) of each filter, in order.
std::vector<std::string> rootFilterTexts(const std::vector<tq::TQMFilter::Ptr>& filters) {
    // The comparison is written as its number, so a filter on total with comparison 1 and value
    // 100 becomes "total 1 100". Comparing whole lists of these texts checks the order of the
    // filters too.
    std::vector<std::string> texts;
    for (const auto& filter : filters)
        texts.push_back(filter->field() + " " + std::to_string(filter->comparison()) + " " +
                        filter->value().stringValue());
    return texts;
}

// Orders: a group of four entries, and two groups of one option each.
fnd::Dictionary rootOrderConfig() {
    // This option carries a ready filter object, while the one under "Dates" describes its filter
    // as a dictionary with a comparison name and a modifier. Both forms of config are exercised
    // this way.
    auto open = tq::TQMFilter::filterWithField("status", "open", 8);
    // The key "filters" appears on two levels: here it lists the rows of a group, and inside an
    // entry of type "filters" it lists what that option applies.
    const auto group = [](const char* label, fnd::Array entries) {
        return fnd::Value(fnd::Dictionary{{"label", fnd::Value(label)}, {"filters", fnd::Value(std::move(entries))}});
    };
    // Builds a row entry, and also the nested filter description of the "Due from today" option.
    // Values of different kinds can be mixed because each one is converted to fnd::Value.
    const auto entry = [](std::initializer_list<std::pair<const char*, fnd::Value>> pairs) {
        fnd::Dictionary made;
        for (const auto& [key, value] : pairs) made[key] = value;
        return fnd::Value(made);
    };
    // Groups and entries are addressed by position: "Details" is section 2 with Region at row 0
    // and Customer at row 3, "Status" is section 3 and "Dates" is section 4. Inserting or
    // reordering anything here shifts the index paths in the tests.
    return fnd::Dictionary{
        {"filterGroups",
         fnd::Value(fnd::Array{
             group("Details",
                   {entry({{"type", "dimension"}, {"field", "region"}, {"label", "Region"}, {"level", "/Geo/Region"}}),
                    entry({{"type", "date"}, {"field", "dueDate"}, {"label", "Due"}, {"showDateOnly", true}}),
                    entry({{"type", "numericGreater"}, {"field", "total"}, {"label", "Minimum Total"}}),
                    entry({{"type", "item"},
                           {"field", "customerId"},
                           {"label", "Customer"},
                           {"itemType", "Customer"},
                           {"itemField", "customerId"},
                           {"Summary", "name"}})}),
             group("Status", {entry({{"type", "filters"}, {"label", "Open only"}, {"filters", fnd::Array{fnd::Value(open)}}})}),
             group("Dates",
                   {entry({{"type", "filters"},
                           {"label", "Due from today"},
                           {"filters", fnd::Array{entry({{"field", "dueDate"},
                                                         {"comparison", "GreaterThanOrEqualTo"},
                                                         {"modifier", "startOfDay"}})}}})})})}};
}

// The filters dataset synced for user alice; root screens for Orders in a
// navigation controller in a window.
class FilterRootOverSyncTest : public filterstest::FilterOverSyncFixture {
  protected:
    // Returns the same pointer with its concrete type, so a caller with a persisted screen can go
    // on to setKey() and setLoadSaved().
    template <class Screen>
    std::shared_ptr<Screen> prepare(std::shared_ptr<Screen> screen) {
        screen->setItemType("Order");
        screen->setConfig(rootOrderConfig());
        screen->setDelegate(recorder);
        return screen;
    }
    void show(const std::shared_ptr<TQKFilterRootViewController>& screen) {
        showInNavigation(screen);
    }
    // Runs the filters as a real query on the synced orders, which shows that reported filters
    // select the right data and not merely that their texts match.
    std::vector<std::string> orderNumbers(const std::vector<tq::TQMFilter::Ptr>& filters) {
        auto queryFilter = tq::TQMQueryFilter::queryFilterWithClausesForFilters(filters);
        std::vector<std::string> numbers;
        for (const auto& item : store->allItemsOfType("Order", queryFilter))
            if (auto order = item.objectAs<tq::TQMItem>()) numbers.push_back(order->valueForKey("orderNo").stringValue());
        // Sorted so that the expected list does not depend on the order in which the store returns
        // items.
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    }

    // Held by the fixture, so the reports stay readable for the whole test.
    std::shared_ptr<RootReportRecorder> recorder = std::make_shared<RootReportRecorder>();
};

// Walks through one pick of each kind in a single session; later steps build on the rows left by
// earlier ones, so the order of the blocks matters.
TEST_F(FilterRootOverSyncTest, PicksOnTheSubScreensAreReportedAsFiltersInRowOrder) {
    auto screen = prepare(std::make_shared<TQKFilterRootViewController>());
    screen->loadConfig();
    show(screen);
    auto table = screen->tableView();
    EXPECT_EQ(screen->title(), "Order Filter");
    EXPECT_EQ(rowsOf(*screen, 0), std::vector<std::string>{"Clear All Filters"});
    EXPECT_EQ(rowsOf(*screen, 1), std::vector<std::string>{"None"});
    EXPECT_EQ(rowsOf(*screen, 2), (std::vector<std::string>{"Region", "Due", "Minimum Total", "Customer"}));

    // A member through the member selection.
    table->tapRow(fnd::IndexPath::forRow(0, 2));
    settle();
    auto* members = dynamic_cast<tq::TQKDimensionSelectViewController*>(top());
    ASSERT_TRUE(members);
    // The member list may not be filled when the screen appears, so this polls until both members
    // are there; tapping row 0 earlier could hit an empty table.
    EXPECT_TRUE(fnd::testing::runUntil([&] {
        settle();
        return members->dimensions().size() == 2;
    }));
    members->memberTableView()->tapRow(fnd::IndexPath::forRow(0, 0));
    members->donePressed(nullptr);
    settle();
    EXPECT_EQ(top(), screen.get());

    // A due date "Before" on the date screen.
    table->tapRow(fnd::IndexPath::forRow(1, 2));
    settle();
    auto* dates = dynamic_cast<tq::TQKDateFilterSelectViewController*>(top());
    ASSERT_TRUE(dates);
    EXPECT_TRUE(dates->showDateOnly());
    const fnd::Date day = filterstest::localMoment(2026, 3, 15);
    // Picks 14:00 on the day, yet the report below is expected to hold the stored text of the day
    // itself: a date-only entry drops the hours. No option is tapped on the date screen, so
    // "Before" is what it gives by default.
    dates->datePicker()->pick(tq::TQKDate::dateByAddingHours(day, 14));
    ASSERT_NO_FATAL_FAILURE(pressDone(*dates));
    settle();
    EXPECT_EQ(top(), screen.get());

    // A number typed into the number entry.
    table->tapRow(fnd::IndexPath::forRow(2, 2));
    settle();
    ASSERT_NO_FATAL_FAILURE(enterNumber("100"));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(top(), screen.get());

    // An item: the customer named "Acme Tools".
    table->tapRow(fnd::IndexPath::forRow(3, 2));
    settle();
    ASSERT_NO_FATAL_FAILURE(pickItemNamed("Acme Tools", 2));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(top(), screen.get());

    // Options of two groups exclude each other; the recorded one taps to nothing.
    table->tapRow(fnd::IndexPath::forRow(0, 4));
    // Forces a report without leaving the screen, so the filter made by the "Due from today"
    // option can be inspected before another option is tapped.
    screen->update();
    ASSERT_EQ(recorder->reports.size(), 1u);
    // Points into the recorder's vector, so it is used only before the Done press below adds
    // another report.
    const auto& dueOption = recorder->reports[0].filters.back();
    EXPECT_EQ(dueOption->value().stringValue(),
              tq::TQKFilterModel::storedDateText(tq::TQKDate::dateWithStartOfDayTime(fnd::Date::now())))
        << "a modifier's date is the stored date form";
    EXPECT_EQ(dueOption->displayLabel(), "Due from today");
    table->tapRow(fnd::IndexPath::forRow(0, 3));
    // The taps go Dates, Status, Dates, and the expected rows end with "Open only" alone. The last
    // tap neither brings "Due from today" back nor removes the Status option.
    table->tapRow(fnd::IndexPath::forRow(0, 4));
    settle();
    EXPECT_EQ(rowsOf(*screen, 1), (std::vector<std::string>{"Region: East Region", "Due: Before 03/15/2026",
                                                            "Minimum Total: 100", "Customer: Acme Tools",
                                                            "Open only"}));

    ASSERT_NO_FATAL_FAILURE(pressDone(*screen));
    settle();
    ASSERT_EQ(recorder->reports.size(), 2u);
    // The picked member shows up twice in a report: as a dimension with its path, and as a filter
    // on region whose value is that same path.
    const auto& report = recorder->reports[1];
    ASSERT_EQ(report.dimensions.size(), 1u);
    EXPECT_EQ(tq::dimensionMemberPath(report.dimensions[0]), "/Geo/Region[East]");
    EXPECT_EQ(rootFilterTexts(report.filters),
              (std::vector<std::string>{"region 5 /Geo/Region[East]",
                                        "dueDate 2 " + tq::TQKFilterModel::storedDateText(day), "total 1 100",
                                        "customerId 8 C1", "status 8 open"}));
    // The row text "Due: Before 03/15/2026" is split in the filter: the label keeps the comparison
    // word and the friendly value holds the date.
    EXPECT_EQ(report.filters[1]->friendlyValue(), "03/15/2026");
    EXPECT_EQ(report.filters[1]->displayLabel(), "Due: Before");
    EXPECT_EQ(orderNumbers(report.filters), std::vector<std::string>{"O-1"});

    // A deleted row is reported at the next report; Clear All reports nothing.
    table->commitDelete(fnd::IndexPath::forRow(3, 1));
    EXPECT_EQ(recorder->reports.size(), 2u);
    screen->update();
    EXPECT_EQ(recorder->reports.back().filters.size(), 4u);
    table->tapRow(fnd::IndexPath::forRow(0, 0));
    settle();
    EXPECT_EQ(rowsOf(*screen, 1), std::vector<std::string>{"None"});
    // The previous report held four filters, so an empty last one means that the Clear All tap
    // sent a report of its own, with empty lists and without Done or update().
    EXPECT_TRUE(recorder->reports.back().filters.empty());
    EXPECT_TRUE(recorder->reports.back().dimensions.empty());
}

// Two numbers for one field stay as two rows, while a second date takes the place of the first:
// four entries leave three rows.
TEST_F(FilterRootOverSyncTest, ADateForAFieldReplacesItsRowAndNumbersAddRows) {
    auto screen = prepare(std::make_shared<TQKFilterRootViewController>());
    screen->loadConfig();
    show(screen);
    auto table = screen->tableView();
    // Hides the helper of the same name used in the test above; this one also taps the row. An
    // ASSERT inside a lambda leaves only the lambda, so calls are wrapped in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    const auto enterNumber = [&](const std::string& text) {
        table->tapRow(fnd::IndexPath::forRow(2, 2));
        settle();
        auto* number = dynamic_cast<tq::TQKTextEntryViewController*>(top());
        ASSERT_TRUE(number);
        ui::testing::Finger(*window).typeText(*number->textField(), text);
        ASSERT_NO_FATAL_FAILURE(pressDone(*number));
        settle();
    };
    const auto pickDate = [&](const fnd::Date& date) {
        table->tapRow(fnd::IndexPath::forRow(1, 2));
        settle();
        auto* dates = dynamic_cast<tq::TQKDateFilterSelectViewController*>(top());
        ASSERT_TRUE(dates);
        dates->datePicker()->pick(date);
        ASSERT_NO_FATAL_FAILURE(pressDone(*dates));
        settle();
    };
    ASSERT_NO_FATAL_FAILURE(enterNumber("5"));
    ASSERT_NO_FATAL_FAILURE(enterNumber("7"));
    ASSERT_NO_FATAL_FAILURE(pickDate(filterstest::localMoment(2026, 3, 1, 9)));
    ASSERT_NO_FATAL_FAILURE(pickDate(filterstest::localMoment(2026, 3, 2, 9)));
    EXPECT_EQ(rowsOf(*screen, 1), (std::vector<std::string>{"Minimum Total: 5", "Minimum Total: 7",
                                                            "Due: Before 03/02/2026"}));
}

TEST_F(FilterRootOverSyncTest, PersistedScreenRestoresTheStoredFilterOnceAndReportsItAgain) {
    // As a root screen reported them: an After date, a number, an item and a member.
    auto after = tq::TQMFilter::initWithField(
        "dueDate", fnd::Value(tq::TQKFilterModel::storedDateText(filterstest::localMoment(2026, 3, 2))), 0, false);
    // The restored row starts with this label, which is why the expected text reads "Due: After:"
    // followed by the date.
    after->setDisplayLabel("Due: After");
    auto stored = tq::TQMQueryFilter::queryFilterWithClausesForFilters(
        {after, tq::TQMFilter::filterWithField("total", "100", 1), tq::TQMFilter::filterWithField("customerId", "C1", 8),
         tq::TQMFilter::initWithField("region", fnd::Value("/Geo/Region[East]"), 5, false)});
    // A separate screen does the saving, so the one under test can get the filter only through the
    // key and not from its own state.
    auto keeper = prepare(std::make_shared<tq::TQKPersistedFilterRootViewController>());
    keeper->setKey("orders.filter");
    ASSERT_TRUE(keeper->saveQueryFilter(stored));

    auto screen = prepare(std::make_shared<tq::TQKPersistedFilterRootViewController>());
    screen->setKey("orders.filter");
    screen->setLoadSaved(true);
    // Set up by hand without settle(), so that the loading state can be seen before the lookup
    // ends.
    navigation = std::make_shared<ui::NavigationController>(screen);
    ui::setRootViewController(*window, navigation);
    window->layoutIfNeeded();
    // The overlay stays until the members are looked up.
    EXPECT_TRUE(screen->isLoadingSelection());
    EXPECT_TRUE(tq::TQCLoadingViewManager::sharedInstance().loadingViewForView(screen->view()));
    settle();
    EXPECT_FALSE(screen->isLoadingSelection());
    EXPECT_FALSE(tq::TQCLoadingViewManager::sharedInstance().loadingViewForView(screen->view()));
    // The After date is stored as the start of 03/02 but shown as 03/01: "after 1 March" begins
    // with the first moment of 2 March.
    const std::vector<std::string> restored{"Due: After:  03/01/2026", "Minimum Total: 100", "Customer: Acme Tools",
                                            "Region: East Region"};
    EXPECT_EQ(rowsOf(*screen, 1), restored);
    ASSERT_EQ(screen->selectedDimensions().size(), 1u);

    // Back from a sub-screen: nothing is added.
    screen->tableView()->tapRow(fnd::IndexPath::forRow(1, 2));
    settle();
    ASSERT_TRUE(dynamic_cast<tq::TQKDateFilterSelectViewController*>(top()));
    // Leaves the date screen without Done, so the root screen appears a second time with no new
    // pick. A restore on every appearance would double the rows here.
    navigation->popTo(screen.get(), false);
    settle();
    EXPECT_EQ(rowsOf(*screen, 1), restored);

    screen->update();
    ASSERT_EQ(recorder->reports.size(), 1u);
    std::vector<tq::TQMFilter::Ptr> expected;
    // Flattens the clauses into one list in stored order, to compare with the flat list the
    // delegate receives.
    for (const auto& clause : stored->queryFilterClauses())
        expected.insert(expected.end(), clause->filterArray().begin(), clause->filterArray().end());
    EXPECT_EQ(rootFilterTexts(recorder->reports[0].filters), rootFilterTexts(expected));

    // A host's own restore of the same list adds its rows again.
    screen->loadQueryFilter(stored);
    settle();
    // loadQueryFilter() appends and does not replace: four restored rows become eight.
    EXPECT_EQ(screen->currentFilters().size(), 2 * restored.size());
}

// The kept filter could not be read when the screen appeared: it says so,
// and no save replaces the kept filter with rows built from "none" until a
// later appearance has read it.
TEST_F(FilterRootOverSyncTest, AKeptFilterThatCouldNotBeReadIsNotSavedOver) {
    // Written straight to the store, so no screen has read or saved this filter before the failing
    // appearance.
    auto stored = tq::TQMQueryFilter::queryFilterWithClausesForFilters(
        {tq::TQMFilter::filterWithField("total", "100", 1), tq::TQMFilter::filterWithField("customerId", "C1", 8)});
    ASSERT_TRUE(store->setQueryFilter(stored, "orders.filter"));
    const auto kept = [&] {
        auto filter = store->queryFilterForKey("orders.filter");
        return filter ? filter->JSONString() : std::string("<none>");
    };
    const std::string keptText = kept();

    auto screen = prepare(std::make_shared<tq::TQKPersistedFilterRootViewController>());
    screen->setKey("orders.filter");
    screen->setLoadSaved(true);
    screen->loadConfig();
    navigation = std::make_shared<ui::NavigationController>(screen);
    {
        // The refusal covers just the first appearance. The block has to end before kept() and the
        // later appearance read the store again.
        filterstest::RefusedReads refused(*store, "TQM_stickyFilters");
        ui::setRootViewController(*window, navigation);
        window->layoutIfNeeded();
        settle();
    }
    EXPECT_EQ(rowsOf(*screen, 1), std::vector<std::string>{"None"});
    EXPECT_EQ(screen->readFailureNotice(), tq::TQKListNotReadNotice::kText);
    auto typed = tq::TQMQueryFilter::queryFilterWithClausesForFilters({tq::TQMFilter::filterWithField("total", "5", 1)});
    // The failed save must show in three ways: a false result, one alert, and an unchanged text in
    // the store.
    EXPECT_FALSE(screen->saveQueryFilter(typed));
    ASSERT_EQ(ui::Alert::visibleAlerts().size(), 1u);
    EXPECT_EQ(ui::Alert::visibleAlerts()[0]->message(), "The search could not be saved.");
    EXPECT_TRUE(ui::testing::answerAlert("Ok"));
    EXPECT_EQ(kept(), keptText);

    // Back from a sub-screen, the kept filter is read: its rows show, and a save is the user's.
    screen->tableView()->tapRow(fnd::IndexPath::forRow(1, 2));
    settle();
    // Returning to the root screen makes it appear again, and this time the read succeeds.
    navigation->popTo(screen.get(), false);
    settle();
    EXPECT_EQ(rowsOf(*screen, 1), (std::vector<std::string>{"Minimum Total: 100", "Customer: Acme Tools"}));
    EXPECT_EQ(screen->readFailureNotice(), "");
    // The same save that was refused above now goes through and replaces the two kept filters with
    // the single typed one.
    EXPECT_TRUE(screen->saveQueryFilter(typed));
    EXPECT_EQ(kept(), typed->JSONString());
}

// Loads filters directly, before the screen is shown and without a store key. Five go in and three
// rows come out: the filters on noSuchField and orderNo get no row.
TEST_F(FilterRootOverSyncTest, RestoredFiltersBecomeRowsByKind) {
    auto screen = prepare(std::make_shared<TQKFilterRootViewController>());
    // Both dates use the same stored day, so a difference in the day shown can come only from the
    // field or the comparison.
    const auto dated = [](const char* field, unsigned comparison, const char* label) {
        auto filter = tq::TQMFilter::initWithField(
            field, fnd::Value(tq::TQKFilterModel::storedDateText(filterstest::localMoment(2026, 3, 2))), comparison,
            false);
        filter->setDisplayLabel(label);
        return filter;
    };
    auto open = tq::TQMFilter::filterWithField("status", "open", 8);
    open->setDisplayLabel("Open only");
    // The option is passed second and the due date last, yet the rows list both dates before the
    // option: rows are grouped by kind and do not follow the input order.
    screen->loadSelectionsFromFilters({dated("h_processedAt", 2, "Processed"), open,
                                       tq::TQMFilter::filterWithField("noSuchField", "x", 8),
                                       tq::TQMFilter::filterWithField("orderNo", "O-1", 8),
                                       dated("dueDate", 0, "Due")});
    show(screen);
    // The header date without a schema field, and a Before code from "less than".
    EXPECT_EQ(rowsOf(*screen, 1), (std::vector<std::string>{"Processed:  03/02/2026", "Due:  03/01/2026",
                                                            "Open only"}));
    // Comparison 2 is restored as option 1 and keeps its day, 03/02; comparison 0 becomes option 2
    // and shows the day before, 03/01.
    EXPECT_EQ(screen->currentFilters()[0].at("filterOption"), fnd::Value(1));
    EXPECT_EQ(screen->currentFilters()[1].at("filterOption"), fnd::Value(2));
    // The loaded status filter is matched to its config group, so the group knows its picked
    // option although nobody tapped it.
    EXPECT_EQ(screen->selectedFiltersByGroupLabel().at("Status").stringValue(), "Open only");
    // The restored option counts as picked: tapping it again adds nothing.
    screen->tableView()->tapRow(fnd::IndexPath::forRow(0, 3));
    EXPECT_EQ(screen->currentFilters().size(), 3u);
}

}  // namespace

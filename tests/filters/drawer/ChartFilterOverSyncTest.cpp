/*
 * Runs the chart filter screen in a navigation controller over a synced store and checks the
 * variables it holds, shows and reports. One fixed config feeds every screen, while a recording
 * delegate plays the host: it answers default statements and keeps each reported dictionary. The
 * tests tap rows by index path, call settle() before looking at the top screen, and then read the
 * row texts or the variable dictionary. The last test needs no screen and checks the static
 * conversions to and from JSON and the reading of defaults.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "filters/FilterOverSyncFixture.h"
#include "controls/TQKDimensionSelectViewController.h"
#include "controls/TQKItemSelectViewController.h"
#include "controls/TQKTextSelectViewController.h"
#include "datamodel/TQMDimension.h"
#include "filters/FilterTestDates.h"
#include "filters/TQKChartFilterViewController.h"
#include "filters/TQKMonthSelectorViewController.h"
#include "ui/Animator.h"
#include "uikit/TQCLoadingViewManager.h"
#include "ui/Window.h"
#include "ui/controllers/BarButtonItem.h"
#include "ui/controllers/NavigationController.h"
#include "ui/controllers/WindowRoot.h"
#include "ui/controllers/testing/ControllerTesting.h"

using tq::TQKChartFilterViewController;

namespace {

// Plays the host's part. Both lists only grow, so a test can check how often something was asked
// or reported as well as what it was.
class ChartVariablesRecorder : public tq::TQKChartFilterViewControllerDelegate {
  public:
    fnd::Value valueForStatement(const std::string& statement) override {
        asked.push_back(statement);
        // Only the status default has an answer. Any other statement gets an empty Value, which a
        // test could still see in asked.
        return statement == "defaultStatus()" ? fnd::Value("closed") : fnd::Value();
    }
    void chartFilterViewControllerDidSelectFilterValues(TQKChartFilterViewController&,
                                                        const fnd::Dictionary& varDict) override {
        reported.push_back(varDict);
    }
    std::vector<std::string> asked;
    std::vector<fnd::Dictionary> reported;
};

// Turns key and value pairs into one config entry, wrapped in a Value so that it can sit in an
// Array. A key given twice keeps its later value.
fnd::Value chartEntry(std::initializer_list<std::pair<const char*, fnd::Value>> pairs) {
    fnd::Dictionary made;
    for (const auto& [key, value] : pairs) made[key] = value;
    return fnd::Value(made);
}

// Status (a default statement; tapping it clears the customer), a month, a
// region shown only for open orders and limited to the user's positions,
// and a customer.
fnd::Dictionary chartOrderConfig() {
    // A visibility rule is a list of conditions. This one holds only while the status variable
    // equals "open", so the default "closed" hides the region.
    const fnd::Value openOnly = fnd::Value(fnd::Array{chartEntry(
        {{"field", fnd::Value("status")}, {"value", fnd::Value("open")}, {"comparison", fnd::Value("Equals")}})});
    // The order here fixes the row numbers used throughout the tests: status 0, month 1, region 2,
    // customer 3. Moving an entry means changing every index path that taps or reads it.
    fnd::Array entries{
        chartEntry({{"name", "status"},
                    {"label", "Status"},
                    {"type", "values"},
                    {"values", fnd::Array{fnd::Value("open"), fnd::Value("closed")}},
                    {"default", "defaultStatus()"},
                    {"clear", fnd::Array{fnd::Value("customer"), fnd::Value("customerDisplay")}}}),
        chartEntry({{"name", "month"}, {"label", "Month"}, {"type", "monthYear"}}),
        chartEntry({{"name", "region"},
                    {"label", "Region"},
                    {"type", "dimension"},
                    {"level", "/Geo/Region"},
                    {"parentDimension", "usersOrgPath"},
                    {"visibility", openOnly}}),
        chartEntry({{"name", "customer"},
                    {"label", "Customer"},
                    {"type", "item"},
                    {"itemType", "Customer"},
                    {"itemField", "customerId"},
                    {"itemDisplay", "name"}})};
    // All four entries share one group, which the screen shows as section 1. Section 0 holds the
    // Clear All row.
    return fnd::Dictionary{{"type", fnd::Value("Order")},
                           {"filterGroups", fnd::Value(fnd::Array{chartEntry({{"filters", fnd::Value(entries)}})})}};
}

class ChartFilterOverSyncTest : public filterstest::FilterOverSyncFixture {
  protected:
    // The delegate and any variables are set before the screen is shown, because the screen turns
    // to the delegate for defaults when it has no variables of its own. Passing a dictionary
    // therefore also means that no statement is asked.
    std::shared_ptr<TQKChartFilterViewController> open(std::optional<fnd::Dictionary> vars = std::nullopt) {
        auto screen = std::make_shared<TQKChartFilterViewController>(chartOrderConfig(), "chart-1");
        screen->setDelegate(recorder);
        if (vars) screen->setVarDict(vars);
        showInNavigation(screen);
        return screen;
    }
    // Reads the texts by index path, not from visible cells, so a row hidden by its visibility
    // rule still yields a text such as "Region: N/A".
    std::vector<std::string> rows(TQKChartFilterViewController& screen) {
        std::vector<std::string> texts;
        for (std::size_t row = 0; row < 4; ++row) texts.push_back(screen.rowText(fnd::IndexPath::forRow(row, 1)));
        return texts;
    }
    // A hidden row keeps its index and gets height 0, so the rows after it do not move up. The
    // height is therefore how the tests tell hidden from shown.
    double regionHeight(TQKChartFilterViewController& screen) { return screen.rowHeight(fnd::IndexPath::forRow(2, 1)); }

    std::shared_ptr<ChartVariablesRecorder> recorder = std::make_shared<ChartVariablesRecorder>();
};

TEST_F(ChartFilterOverSyncTest, DefaultsVisibilityAndClearAll) {
    auto screen = open();
    // Status is the only entry with a default, so exactly one statement is expected, asked once.
    EXPECT_EQ(recorder->asked, std::vector<std::string>{"defaultStatus()"});
    // A month without a value reads "N/A" like the others; the region waits for open orders.
    EXPECT_EQ(rows(*screen),
              (std::vector<std::string>{"Status: closed", "Month: N/A", "Region: N/A", "Customer: N/A"}));
    EXPECT_EQ(regionHeight(*screen), 0);
    EXPECT_EQ(screen->rowHeight(fnd::IndexPath::forRow(0, 0)), TQKChartFilterViewController::kRowHeight);

    screen->tableView()->tapRow(fnd::IndexPath::forRow(0, 1));
    settle();
    // The cast gives null when another screen is on top, and the assertion then ends the test
    // before the pointer is used.
    auto* list = dynamic_cast<tq::TQKTextSelectViewController*>(top());
    ASSERT_TRUE(list);
    // Row 0 is "open", the first of the configured values. One tap both chooses it and returns to
    // the chart screen, with no Done press.
    list->tableView()->tapRow(fnd::IndexPath::forRow(0, 0));
    settle();
    EXPECT_EQ(top(), screen.get());
    EXPECT_EQ(rows(*screen)[0], "Status: open");
    EXPECT_EQ(regionHeight(*screen), TQKChartFilterViewController::kRowHeight);

    // A month picked on the wheel shows as "MMM yyyy".
    screen->tableView()->tapRow(fnd::IndexPath::forRow(1, 1));
    settle();
    auto* months = dynamic_cast<tq::TQKMonthSelectorViewController*>(top());
    ASSERT_TRUE(months);
    // The month screen's handler is called directly in place of turning the wheel. It gets the
    // last second of May in local time, which must still read as May and not slip into June.
    months->loadDate(fnd::Value(filterstest::localMoment(2026, 5, 10)));
    months->didSelectDate()(filterstest::localMoment(2026, 5, 31, 23, 59, 59));
    settle();
    EXPECT_EQ(rows(*screen)[1], "Month: May 2026");

    // Clear All: the default comes back, a variable without one goes.
    screen->tableView()->tapRow(fnd::IndexPath::forRow(0, 0));
    EXPECT_EQ(rows(*screen)[0], "Status: closed");
    EXPECT_EQ(rows(*screen)[1], "Month: N/A");
    // Going back to "closed" breaks the region's visibility rule again, so its row folds without
    // being touched itself.
    EXPECT_EQ(regionHeight(*screen), 0);

    ASSERT_FALSE(screen->navigationItem().rightItems().empty());
    ui::testing::press(*screen->navigationItem().rightItems().front());
    // One report after several picks and a clear shows that changes stay in the screen until the
    // bar button is pressed.
    ASSERT_EQ(recorder->reported.size(), 1u);
    EXPECT_EQ(recorder->reported[0].at("status").stringValue(), "closed");
    // A cleared variable is left out of the dictionary; it is not reported with an empty value.
    EXPECT_FALSE(recorder->reported[0].count("month"));
}

TEST_F(ChartFilterOverSyncTest, PickersFillTheVariablesAndAClearListEmptiesOthers) {
    // With status given as "open" the region row is shown from the start, which the member picks
    // below rely on.
    auto screen = open(fnd::Dictionary{{"status", fnd::Value("open")}});
    EXPECT_TRUE(recorder->asked.empty()) << "a host's variables get no defaults";

    screen->tableView()->tapRow(fnd::IndexPath::forRow(3, 1));
    settle();
    // A fatal failure inside a helper returns only from that helper, so the caller has to check
    // for it before going on.
    ASSERT_NO_FATAL_FAILURE(pickItemNamed("Acme Tools", 2));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(top(), screen.get());
    EXPECT_EQ(rows(*screen)[3], "Customer: Acme Tools");
    // The variable holds the item whose string form is its itemField, "C1", while the row shows
    // its itemDisplay, the name.
    EXPECT_EQ(screen->varDict()->at("customer").stringValue(), "C1");

    // Only members under the user's position (East) are offered.
    screen->tableView()->tapRow(fnd::IndexPath::forRow(2, 1));
    settle();
    auto* members = dynamic_cast<tq::TQKDimensionSelectViewController*>(top());
    ASSERT_TRUE(members);
    // The members arrive some time after the screen does, so the wait settles repeatedly until the
    // list has something in it.
    EXPECT_TRUE(fnd::testing::runUntil([&] {
        settle();
        return !members->dimensions().empty();
    }));
    ASSERT_EQ(members->dimensions().size(), 1u);
    members->memberTableView()->tapRow(fnd::IndexPath::forRow(0, 0));
    settle();
    // Both outcomes of the tap are accepted: a screen that returns by itself, and one that stays
    // open until Done is pressed.
    if (top() != screen.get()) {
        members->donePressed(nullptr);
        settle();
    }
    EXPECT_EQ(top(), screen.get());
    EXPECT_EQ(rows(*screen)[2], "Region: East Region");

    // Tapping status clears the customer at once, even when the user backs out.
    screen->tableView()->tapRow(fnd::IndexPath::forRow(0, 1));
    settle();
    // Leaves the value list without choosing anything. The customer must be gone all the same,
    // because the clear list works on the tap and not on the choice.
    navigation->popToRoot(false);
    settle();
    EXPECT_EQ(rows(*screen)[3], "Customer: N/A");
    EXPECT_FALSE(screen->varDict()->count("customer"));
}

// No usable position (none, one with an empty org path, one without an org
// path) offers no member at all, and the member screen says why.
TEST_F(ChartFilterOverSyncTest, NoUsablePositionOffersNoMember) {
    // The outer optional decides between deleting the position and rewriting it. For a rewrite,
    // keepField decides whether orgPath is written at all, since an empty path and a missing field
    // are separate cases.
    struct Case {
        const char* name;
        std::optional<fnd::Value> orgPath;  // none: alice's position is deleted
        bool keepField;
    };
    const std::vector<Case> cases{{"empty org path", fnd::Value(""), true},
                                  {"org path missing", fnd::Value(), false},
                                  {"no position", std::nullopt, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.orgPath) {
            ASSERT_TRUE(server->deleteItem("Acme", "Position", "Position-1"));
        } else {
            fnd::Dictionary data{{"positionId", fnd::Value("P1")}, {"userId", fnd::Value("alice")},
                                 {"sortOrder", fnd::Value(1)}};
            if (c.keepField) data["orgPath"] = *c.orgPath;
            ASSERT_TRUE(server->putItem(
                "Acme", fnd::Value(fnd::Dictionary{{"headers", fnd::Value(fnd::Dictionary{{"id", fnd::Value("Position-1")},
                                                                                          {"type", fnd::Value("Position")}})},
                                                   {"data", fnd::Value(data)}})));
        }
        threads->requestSync();
        // The change is made on the server, so it has to be synced before the screen can see it.
        // rfind with position 0 tests whether the log line starts with the given text.
        const std::string line = syncOnce();
        ASSERT_EQ(line.rfind("getItems {success", 0), 0u) << line;

        auto screen = open(fnd::Dictionary{{"status", fnd::Value("open")}});
        screen->tableView()->tapRow(fnd::IndexPath::forRow(2, 1));
        settle();
        auto* members = dynamic_cast<tq::TQKDimensionSelectViewController*>(top());
        ASSERT_TRUE(members);
        // An empty list is also what the screen has before loading ends, so the wait is for the
        // loading views to go. Checking the list earlier would pass without proving anything.
        EXPECT_TRUE(fnd::testing::runUntil([&] {
            settle();
            return tq::TQCLoadingViewManager::sharedInstance().loadingViews().empty();
        }));
        EXPECT_TRUE(members->dimensions().empty()) << members->dimensions().size() << " offered";
        EXPECT_EQ(members->pathText(), TQKChartFilterViewController::kNoPositionText);
        navigation->popToRoot(false);
        settle();
    }
}

TEST_F(ChartFilterOverSyncTest, VariablesSurviveTheirJsonForm) {
    auto customers = store->allItemsOfType("Customer");
    ASSERT_FALSE(customers.empty());
    auto customer = customers.front().objectAs<tq::TQMItem>();
    auto east = tq::TQMDimension::dimensionForPath("/Geo/Region[East]");
    ASSERT_TRUE(east);
    const fnd::Date month = filterstest::localMoment(2026, 5, 31, 23, 59, 59);
    // One variable of each kind: date, dimension, item, text and number. The number 3 is there
    // because it does not keep its kind: it reads back as the date three seconds after the start
    // of 1970 in UTC.
    const fnd::Dictionary vars{{"month", fnd::Value(month)},
                               {"region", fnd::Value(east)},
                               {"customer", fnd::Value(customer)},
                               {"status", fnd::Value("open")},
                               {"count", fnd::Value(3)}};
    auto data = TQKChartFilterViewController::configToJSONData(vars);
    ASSERT_TRUE(data);
    auto back = TQKChartFilterViewController::configFromJSONData(*data);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->at("month"), fnd::Value(month));
    auto region = back->at("region").objectAs<tq::TQMDimension>();
    ASSERT_TRUE(region);
    EXPECT_EQ(region->path(), "/Geo/Region[East]");
    auto item = back->at("customer").objectAs<tq::TQMItem>();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->header()->type(), "Customer");
    // The item read back is compared by type and key field, not by pointer, since it need not be
    // the same object.
    EXPECT_EQ(item->valueForKey("customerId"), customer->valueForKey("customerId"));
    EXPECT_EQ(back->at("status").stringValue(), "open");
    // The stored form keeps dates as numbers: a plain number reads back as a date.
    EXPECT_EQ(back->at("count"), fnd::Value(fnd::Date::fromTimeIntervalSince1970(3)));

    // Unparsable text must give an empty result, which a caller can test before using it.
    const std::string broken = "{not json";
    EXPECT_FALSE(TQKChartFilterViewController::configFromJSONData(fnd::Data(broken.begin(), broken.end())));

    // Only status has a default, so one entry is expected and the other three variables are
    // absent, not empty.
    const auto defaults = TQKChartFilterViewController::defaultsFromConfig(
        chartOrderConfig(), [](const std::string&) { return fnd::Value(); });
    EXPECT_EQ(defaults.size(), 1u);
    EXPECT_EQ(defaults.at("status").stringValue(), "defaultStatus()") << "an unanswered statement keeps its text";
}

}  // namespace

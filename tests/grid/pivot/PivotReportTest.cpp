/*
 * Runs pivot reports on a synced SQLite store and on a loopback server, and checks their groups,
 * statements, errors and notifications. A test builds a report item from level and value specs,
 * creates a TQKPivotReportController from it, and lets the queues run because answers arrive after
 * create returns. shownGroups flattens the result so that it can be compared with handGroups, a
 * hand-written GROUP BY over the same store. waitForUpdates watches the fixture's delegate member,
 * so a test with its own delegate must assign it there before waiting.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "datamodel/TQMEnumeration.h"
#include "datamodel/TQMItem.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/RunLoopTesting.h"
#include "grid/TQKPivotReportController.h"
#include "OrderPivot.h"
#include "net/Reachability.h"
#include "results/StoreMakers.h"
#include "results/TQMSearchResultsDelegate.h"
#include "results/TQMSearchResultsDynamic.h"
#include "results/TQMSearchResultsSQLitePaginated.h"
#include "statements/TQMFunction.h"
#include "statements/TQMQueryFilter.h"
#include "store/sqlite/SqlDatabase.h"
#include "support/RecordedLog.h"
#include "syncserver/FaultRules.h"
#include "uikit/TQKListNotReadNotice.h"
#include "zelmore/TZCSyncController.h"
#include "zelmore/sync/LoopbackFixture.h"

namespace {

// The count serves two purposes: reaching a number shows that an answer has arrived, and staying
// at it shows that no further notification followed.
class CountingPivotDelegate : public tq::TQKPivotReportControllerDelegate {
  public:
    void pivotReportDidUpdate(tq::TQKPivotReportController&) override { ++updates; }
    int updates = 0;
};

// One group of a pivot result: its label and one number per value.
using PivotGroup = std::pair<std::string, std::vector<double>>;

// A null title leaves the key out of the item, and the pivot then shows the field name as its
// title, as it does for customerNo. The sort texts are passed on as given, so a test can try
// spellings such as "asc". The pointers are borrowed, so their text must live until the report
// item has been built.
struct PivotLevelSpec {
    const char* field;
    const char* sortBy;
    const char* sortOrdering;
    const char* title;
};
// The summation is not checked here, which lets a test pass text that is no aggregate, such as
// "SUM(1)); --".
struct PivotValueSpec {
    const char* field;
    const char* summation;
};

std::shared_ptr<tq::TQMItem> pivotEntryItem(fnd::Dictionary data) {
    auto item = std::make_shared<tq::TQMItem>(nullptr);
    item->setDataDict(data);
    return item;
}

// The order of levels is the drill order, with the first one at the top, and each value becomes
// one cluster of the result. Sort settings and summations are wrapped as enumerations, while field
// names stay plain text.
std::shared_ptr<tq::TQMItem> pivotReportItem(const std::string& functionId, const std::vector<PivotLevelSpec>& levels,
                                             const std::vector<PivotValueSpec>& values) {
    fnd::Array rows;
    for (const auto& level : levels) {
        fnd::Dictionary data{{"field", fnd::Value(level.field)},
                             {"sortBy", fnd::Value(std::make_shared<tq::TQMEnumeration>("SortBy", level.sortBy))},
                             {"sortOrdering",
                              fnd::Value(std::make_shared<tq::TQMEnumeration>("SortOrdering", level.sortOrdering))}};
        if (level.title) data["title"] = fnd::Value(level.title);
        rows.push_back(fnd::Value(pivotEntryItem(std::move(data))));
    }
    fnd::Array valueList;
    for (const auto& value : values)
        valueList.push_back(fnd::Value(pivotEntryItem(
            {{"field", fnd::Value(value.field)},
             {"summation", fnd::Value(std::make_shared<tq::TQMEnumeration>("Summation", value.summation))}})));
    return pivotEntryItem({{"rows", fnd::Value(rows)}, {"values", fnd::Value(valueList)},
                           {"functionId", fnd::Value(functionId)}});
}

// Orders by status, then by customer; total summed and the largest qty, by
// value descending.
std::shared_ptr<tq::TQMItem> orderPivotItem(const std::string& functionId) {
    // Two levels allow one drill step and two values give two clusters. Only status has a title,
    // so both ways of titling a level are covered.
    return pivotReportItem(functionId,
                           {{"status", "value", "Descending", "Status"}, {"customerNo", "value", "Descending", nullptr}},
                           {{"total", "SUM"}, {"qty", "MAX"}});
}

class PivotReportOverSync : public synctest::LoopbackFixture {
  protected:
    // Names the data that the first sync brings in; the tests' expected orders and functions come
    // from it.
    std::string dataset() const override { return "grids"; }

    // The function classes are registered before the first sync, so they are known when the synced
    // items arrive. A fatal assertion inside a called function returns from that function only, so
    // each step is followed by a check that stops the set-up.
    void SetUp() override {
        tq::TQMFunction::registerClasses();
        LoopbackFixture::SetUp();
        if (HasFatalFailure()) return;
        firstSyncAsSharedStore();
        if (HasFatalFailure()) return;
        tq::results::registerStoreMakers();
    }
    // Work in flight may still use the store, so it is given time to finish before the base
    // fixture takes things down. Releasing stalled requests sets off new answers, which is why a
    // second settle follows.
    void TearDown() override {
        settle();
        if (serverStoreInUse()) {
            server->releaseStalls();
            settle();
        }
        LoopbackFixture::TearDown();
    }

    // Background work can post to the main queue, and the main queue can start more background
    // work, so one pass is not enough. The loop does not check that nothing is left after four
    // passes; a test that depends on a certain event should wait for it with waitFor or
    // waitForUpdates.
    void settle() {
        for (int pass = 0; pass < 4; ++pass) {
            fnd::testing::waitUntilIdle(10);
            fnd::testing::drainMainQueue();
        }
    }
    // Server answers are filed on the main queue, where the fetch started.
    bool waitForUpdates(int count) {
        // The condition drains the main queue itself, because this thread is busy polling and the
        // answers would otherwise stay queued. It accepts count or more, so a test that needs an
        // exact number compares it afterwards.
        return waitFor([&] {
            fnd::testing::drainMainQueue();
            return delegate->updates >= count;
        });
    }

    // A hand-written GROUP BY over the local store, in its own order.
    std::vector<PivotGroup> handGroups(const std::string& sql) {
        std::vector<PivotGroup> out;
        auto rows = store->executeSelect(sql);
        while (rows.next()) {
            std::vector<double> numbers;
            // Column 0 is the label, so the numbers start at 1. NULL becomes 0 as it does in the
            // pivot, or the group whose totals are NULL would not compare equal.
            for (int column = 1; column < rows.columnCount(); ++column)
                numbers.push_back(rows.isNull(column) ? 0 : rows.doubleForColumn(column));
            out.emplace_back(rows.stringForColumn(0), numbers);
        }
        return out;
    }
    // The controller holds one cluster per value with the groups inside it, and this turns that
    // into one row per group: "new" comes out with its total and its qty side by side. Only stack
    // 0 is read, and cluster 0 sets the number of groups, so the clusters must be equally long.
    // The early return keeps cluster 0 and stack 0 from being asked for when they do not exist.
    static std::vector<PivotGroup> shownGroups(const tq::TQKPivotReportController& pivot) {
        std::vector<PivotGroup> out;
        if (pivot.numberOfClusers() == 0 || pivot.numberOfStacks(0) == 0) return out;
        for (std::size_t index = 0; index < pivot.numberOfIndexes(0, 0); ++index) {
            std::vector<double> numbers;
            for (std::size_t cluster = 0; cluster < pivot.numberOfClusers(); ++cluster)
                numbers.push_back(pivot.value(cluster, 0, index));
            out.emplace_back(pivot.labelFor(index), numbers);
        }
        return out;
    }
    // Gives the statements in the order the server received them, taken from the form field
    // "query". An empty result therefore shows that no pivot statement was sent since the requests
    // were last cleared.
    std::vector<std::string> sqlQueries() const {
        std::vector<std::string> out;
        for (const auto& request : server->requests()) {
            if (request.path != "/tz/api/data/sqlQuery") continue;
            for (const auto& [name, text] : request.form)
                if (name == "query") out.push_back(text);
        }
        return out;
    }

    // Sorts by the first value and then by the second, as the pivot does, because the groups are
    // compared as ordered lists.
    static constexpr const char* kByStatus =
        "select status, SUM(total) as v0, MAX(qty) as v1 from Acme_main_Order group by status "
        "order by v0 desc, v1 desc";
    static constexpr const char* kByCustomerOfNew =
        "select customerNo, SUM(total) as v0, MAX(qty) as v1 from Acme_main_Order where status = 'new' "
        "group by customerNo order by v0 desc, v1 desc";

    // A test that gives its pivot another delegate has to assign that one here as well, or
    // waitForUpdates would watch the wrong count.
    std::shared_ptr<CountingPivotDelegate> delegate = std::make_shared<CountingPivotDelegate>();
};

TEST_F(PivotReportOverSync, LocalPivotMatchesHandWrittenGroupingAndDrillsBothWays) {
    auto pivot = tq::TQKPivotReportController::create(orderPivotItem("pivot-local"), delegate);
    settle();
    const auto depth0 = handGroups(kByStatus);
    // Index 1 is tapped further down, so the test must not go on without a second group.
    ASSERT_EQ(depth0.size(), 2U);
    EXPECT_EQ(shownGroups(*pivot), depth0);
    EXPECT_FALSE(pivot->lastError()) << pivot->lastError()->localizedDescription();
    EXPECT_EQ(delegate->updates, 2);  // once per result row
    EXPECT_EQ(pivot->title(), "Status");
    EXPECT_EQ(pivot->scaleName(3), "Just1scale");
    EXPECT_EQ(pivot->lastStatement(),
              "SELECT status AS idx, SUM(total) as value0, MAX(qty) as value1 from Acme_main_Order t "
              "GROUP BY status ORDER BY value0 DESC, value1 DESC");
    // Every cluster holds one stack, named by the empty text, labelled in statement order.
    ASSERT_EQ(pivot->numberOfClusers(), 2U);
    for (const auto& cluster : pivot->data()) {
        ASSERT_EQ(cluster.stacks.size(), 1U);
        EXPECT_EQ(cluster.stacks[0].name, "");
    }
    EXPECT_EQ(pivot->data()[0].name, "total");

    // Into the second group ("new", whose totals are NULL and file 0).
    const auto filter = pivot->subGraph(0, 0, 1);
    ASSERT_TRUE(filter);
    settle();
    EXPECT_EQ(pivot->title(), "customerNo");
    EXPECT_EQ(shownGroups(*pivot), handGroups(kByCustomerOfNew));
    ASSERT_EQ(pivot->path().size(), 1U);
    EXPECT_EQ(pivot->path()[0]->field(), "status");
    EXPECT_EQ(pivot->path()[0]->value().stringValue(), "new");
    // The answered filter is in the server dialect; the local statement in SQLite's.
    EXPECT_EQ(filter->toSql(nullptr), "((t.status = 'new'))");
    EXPECT_EQ(pivot->lastStatement(),
              "SELECT customerNo AS idx, SUM(total) as value0, MAX(qty) as value1 from Acme_main_Order t "
              "WHERE ((t.'status' = 'new')) GROUP BY customerNo ORDER BY value0 DESC, value1 DESC");
    // The deepest level drills no further.
    EXPECT_FALSE(pivot->subGraph(0, 0, 0));
    EXPECT_EQ(pivot->path().size(), 1U);

    // The answer is empty both after a step from the second level to the top and when the pivot is
    // already at the top, so it does not tell whether a step was taken.
    EXPECT_FALSE(pivot->superGraph());
    settle();
    EXPECT_EQ(shownGroups(*pivot), depth0);
    EXPECT_EQ(pivot->title(), "Status");
    EXPECT_FALSE(pivot->superGraph());
    EXPECT_EQ(pivot->lastStatement().find("WHERE"), std::string::npos);
}

TEST_F(PivotReportOverSync, ASelectCoreWithItsOwnWhereJoinsTheDrillConditionWithAnd) {
    // The lower-case "sum" is accepted as an aggregate here, and neither level is sorted by value.
    auto pivot = tq::TQKPivotReportController::create(
        pivotReportItem("pivot-open", {{"status", "status", "Ascending", nullptr}, {"customerNo", "", "asc", nullptr}},
                        {{"qty", "sum"}}),
        delegate);
    settle();
    // The core brings its own where clause, so the next condition has to be joined to it instead
    // of opening a new WHERE.
    EXPECT_EQ(pivot->whereString(), "AND");
    EXPECT_EQ(shownGroups(*pivot), (std::vector<PivotGroup>{{"open", {7}}}));
    EXPECT_TRUE(pivot->subGraph(0, 0, 0));
    settle();
    // The core's condition stands in brackets before the AND. AND binds tighter than OR, so
    // without them a core with an OR would have only its last term narrowed.
    EXPECT_NE(pivot->lastStatement().find("where (t.status = 'open'\n) AND "), std::string::npos);
    // Not sorted by value: by the field, ascending unless exactly "Descending".
    EXPECT_NE(pivot->lastStatement().find("GROUP BY customerNo ORDER BY customerNo ASC"), std::string::npos);
    EXPECT_EQ(shownGroups(*pivot), (std::vector<PivotGroup>{{"C-1", {7}}}));
}

// A synced core's own WHERE, declared or not, with an OR: the drill-down's
// condition narrows all of it, so the drilled level adds up to the tapped
// group (not the rows of the core's first term too, nor a statement that fails).
TEST_F(PivotReportOverSync, ADrillDownNarrowsAllOfTheCoresOwnWhereDeclaredOrNot) {
    for (const bool declared : {false, true}) {
        SCOPED_TRACE(declared ? "declared" : "not declared");
        auto function = store->itemInstanceForTypeName("Function");
        // A different id in each round keeps the two functions apart in the store, so the second
        // pivot cannot pick up the first round's core.
        const std::string id = std::string("F-EITHER-") + (declared ? "1" : "0");
        function->header()->setClientId("L-" + id);
        function->header()->setId(id);
        function->header()->setRevisionId("r1");
        function->setValueForKey("functionId", fnd::Value("pivot-" + id));
        function->setValueForKey("functionType", fnd::Value("/Function/functionType[SQLiteQuery]"));
        function->setValueForKey("itemType", fnd::Value("Order"));
        function->setValueForKey(
            "function", fnd::Value(std::string(R"({"selectCore": "from _main_Order t where t.status = 'open' or )") +
                                   R"(t.status = 'new'", "containsWhere": )" + (declared ? "true" : "false") + "}"));
        ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(function)}));
        auto pivot = tq::TQKPivotReportController::create(
            pivotReportItem("pivot-" + id, {{"status", "status", "Ascending", nullptr}, {"customerNo", "", "asc", nullptr}},
                            {{"qty", "sum"}}),
            delegate);
        settle();
        const auto top = shownGroups(*pivot);
        ASSERT_EQ(top, handGroups("select status, SUM(qty) from Acme_main_Order where status = 'open' or "
                                  "status = 'new' group by status order by status"));
        ASSERT_EQ(top.size(), 2U);
        // Ascending order puts "new" before "open", so index 0 taps the second term of the core's
        // OR. Without brackets, "open or new and new" would still let the open orders in, and the
        // drilled level would not match the hand-written one.
        ASSERT_EQ(top[0].first, "new");
        ASSERT_TRUE(pivot->subGraph(0, 0, 0));
        settle();
        EXPECT_FALSE(pivot->lastError()) << pivot->lastStatement();
        EXPECT_EQ(shownGroups(*pivot), handGroups("select customerNo, SUM(qty) from Acme_main_Order where status = "
                                                  "'new' group by customerNo order by customerNo"));
    }
}

// Failed reads of a list, as its screen hears of them.
class ListReadFailures : public tq::results::TQMSearchResultsDelegate {
  public:
    void searchResultsDidAddNewRows(tq::results::TQMSearchResults&) override {}
    // Answers true so that failures are handed to handleFetchError, where they are counted.
    bool implementsHandleFetchError() const override { return true; }
    void handleFetchError(const fnd::Error&) override { ++failures; }
    // Atomic, so the test can poll the count while another thread reports a failure.
    std::atomic<int> failures{0};
};

// A synced core with a clause after its own condition (a GROUP BY, a compound
// select): a condition added after it would become part of that clause, or
// of the last select only, and read other rows. Every read that needs one
// fails as a read failure with its reason logged, showing no row it did not
// select; what the core reads as written (a list's first page) still shows.
TEST_F(PivotReportOverSync, ACoreWithAClauseAfterItsConditionFailsTheReadsThatWouldAddOne) {
    const std::string grouped = "from Acme_main_Order t where t.qty > 0 group by t.h_clientId";
    // A row that could not be read has no item or no header and is written as "-", which is how it
    // appears in the expected lists.
    const auto idOf = [](const tq::results::ItemPtr& item) {
        return item && item->header() ? item->valueForKey("orderNo").stringValue() : std::string("-");
    };
    // A read that gives up early returns with failed still false, so the check in the loop below
    // reports it and it cannot pass as a quiet success.
    struct Outcome {
        std::vector<std::string> shown;
        bool failed = false;
    };
    struct Case {
        const char* name;
        std::function<Outcome()> read;
        std::vector<std::string> shown;
    };
    const std::vector<Case> cases = {
        {"dynamic list with a filter",
         [&] {
             auto heard = std::make_shared<ListReadFailures>();
             auto list = tq::results::TQMSearchResultsDynamic::create(
                 grouped, std::string("t"), true, std::vector<tq::TQMSchemaFieldPtr>{}, "orderNo", "Order", false,
                 store, std::string(),
                 tq::TQMQueryFilter::withFilter(tq::TQMFilter::initWithField("status", fnd::Value("new"), 8)));
             // Set before the count and the rows are asked for, so a failure during those reads is
             // heard.
             list->setDelegate(heard);
             Outcome out;
             for (std::int64_t row = 0; row < list->count(); ++row)
                 out.shown.push_back(idOf(list->objectForRowAtIndexPath({0, static_cast<std::uint64_t>(row)})));
             out.failed = heard->failures > 0;
             return out;
         },
         {}},
        {"paged list, its second page",
         [&] {
             auto heard = std::make_shared<ListReadFailures>();
             // The pages hold one row each, so page "0-0" is row 0 and page "0-1" is row 1. That
             // is the smallest list that needs a second page.
             auto list = tq::results::TQMSearchResultsSQLitePaginated::create(
                 grouped, std::string("t"), true, std::string("orderNo"), true, "Order", nullptr, false, 1, false,
                 std::nullopt, false);
             list->setDelegate(heard);
             // A failed page counts its failure before its delegate hears
             // it: an answer is a page read, or a failure the delegate heard.
             const auto answered = [&](const char* name) {
                 return waitFor([&] {
                     const auto page = list->pageNamed(name);
                     return page && (page->responded() || (page->failures() > 0 && heard->failures > 0));
                 });
             };
             Outcome out;
             if (!answered("0-0")) return out;
             out.shown.push_back(idOf(list->objectForRowAtIndexPath({0, 0})));
             // This call only requests the second page, so its result is ignored. The row is asked
             // for again once the page has answered, and the expected "-" shows that no row was
             // made up for it.
             list->objectForRowAtIndexPath({0, 1});
             if (!answered("0-1")) return out;
             out.shown.push_back(idOf(list->objectForRowAtIndexPath({0, 1})));
             out.failed = heard->failures > 0;
             return out;
         },
         {"A-1", "-"}},
        {"pivot drill-down",
         [&] {
             auto function = store->itemInstanceForTypeName("Function");
             function->header()->setClientId("L-F-UNION");
             function->header()->setId("F-UNION");
             function->header()->setRevisionId("r1");
             function->setValueForKey("functionId", fnd::Value("pivot-union"));
             function->setValueForKey("functionType", fnd::Value("/Function/functionType[SQLiteQuery]"));
             function->setValueForKey("itemType", fnd::Value("Order"));
             // The pivot's GROUP BY lands on the second select, which "where 0" keeps empty. The
             // first select is then an aggregate without grouping and gives exactly one row, hence
             // the single group expected at the top level.
             function->setValueForKey(
                 "function", fnd::Value(R"({"selectCore": "from _main_Order t where t.qty > 0 union all select )"
                                        R"(t.status, 0 from _main_Order t where 0", "containsWhere": true})"));
             EXPECT_TRUE(store->saveItemsFromArray({fnd::Value(function)}));
             auto pivot = tq::TQKPivotReportController::create(
                 pivotReportItem("pivot-union",
                                 {{"status", "value", "Ascending", nullptr}, {"customerNo", "value", "Ascending", nullptr}},
                                 {{"qty", "SUM"}}),
                 delegate);
             settle();
             Outcome out;
             // The top level reads the core as written.
             if (pivot->lastError() || shownGroups(*pivot).size() != 1U || !pivot->subGraph(0, 0, 0)) return out;
             settle();
             for (const auto& group : shownGroups(*pivot)) out.shown.push_back(group.first);
             // The error code is compared as well, so that only a failed local statement counts,
             // not an error of another kind.
             out.failed = pivot->lastError() &&
                          pivot->lastError()->code() == tq::TQKPivotReportController::kLocalStatementFailed;
             return out;
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder for each case, so that a message logged by an earlier read cannot satisfy
        // the count below.
        tqtest::RecordedLog log;
        const auto out = c.read();
        EXPECT_EQ(out.shown, c.shown);
        EXPECT_TRUE(out.failed);
        EXPECT_GE(log.countContaining("cannot take a condition: it has a clause after its own"), 1U);
    }
}

TEST_F(PivotReportOverSync, ServerPivotSendsTheCommunityTableAndMatchesTheLocalNumbers) {
    useServerStore();
    auto local = tq::TQKPivotReportController::create(orderPivotItem("pivot-local"), delegate);
    settle();
    const auto localDepth0 = shownGroups(*local);
    // Drills into the same group as the server pivot will below, so that both depths have local
    // numbers to be compared with.
    local->subGraph(0, 0, 1);
    settle();
    const auto localDepth1 = shownGroups(*local);

    // A fresh delegate starts at zero, so the updates of the local pivot do not satisfy the waits
    // for the server's answers.
    auto serverDelegate = std::make_shared<CountingPivotDelegate>();
    delegate = serverDelegate;
    server->clearRequests();
    auto pivot = tq::TQKPivotReportController::create(orderPivotItem("pivot-server"), delegate);
    // The clusters exist as soon as the pivot is created, one per value, but they hold no groups
    // until the answer is in.
    EXPECT_EQ(pivot->numberOfClusers(), 2U);
    EXPECT_EQ(pivot->maxNumberOfIndexes(), 0U);
    ASSERT_TRUE(waitForUpdates(1));
    EXPECT_EQ(delegate->updates, 1);  // once for the whole answer
    EXPECT_EQ(shownGroups(*pivot), localDepth0);
    ASSERT_EQ(sqlQueries().size(), 1U);
    EXPECT_NE(sqlQueries()[0].find("from Acme_main_Order t GROUP BY status"), std::string::npos);

    pivot->subGraph(0, 0, 1);
    ASSERT_TRUE(waitForUpdates(2));
    EXPECT_EQ(shownGroups(*pivot), localDepth1);
    EXPECT_FALSE(pivot->lastError());
}

TEST_F(PivotReportOverSync, AServerAnswerThatIsNotAListNotifiesOnceWithAnError) {
    useServerStore();
    // The request itself succeeds with status 200, so the error has to come from reading the body,
    // which is HTML and not a list.
    syncserver::FaultRule html;
    html.path = "/tz/api/data/sqlQuery";
    html.action = syncserver::FaultAction::Html200;
    server->addFault(html);
    auto pivot = tq::TQKPivotReportController::create(orderPivotItem("pivot-server"), delegate);
    ASSERT_TRUE(waitForUpdates(1));
    // Gives a second notification the chance to arrive before the count is compared. Without it, a
    // late one would go unnoticed.
    settle();
    EXPECT_EQ(delegate->updates, 1);
    EXPECT_TRUE(pivot->lastError());
    ASSERT_EQ(pivot->numberOfClusers(), 2U);
    EXPECT_EQ(pivot->maxNumberOfIndexes(), 0U);
}

// The demo prints a report once the engine has answered: a level whose
// statement or request failed says the list could not be read, as the list
// screens do, and one that was read shows its groups, never "no groups".
TEST_F(PivotReportOverSync, TheDemosPivotSaysAFailedReadCouldNotBeReadAndShowsAReadOnesGroups) {
    struct Case {
        const char* name;
        // A function and not a finished item, because the second case also switches the store and
        // adds a fault, and neither may happen before the first case has run.
        std::function<std::shared_ptr<tq::TQMItem>()> report;
        bool fails;
    };
    const std::vector<Case> cases = {
        {"a local statement that cannot run",
         [] {
             return pivotReportItem("pivot-local", {{"nosuchcolumn", "value", "Descending", nullptr}},
                                    {{"total", "SUM"}});
         },
         true},
        {"a server answer that is not a list",
         [this] {
             useServerStore();
             syncserver::FaultRule html;
             html.path = "/tz/api/data/sqlQuery";
             html.action = syncserver::FaultAction::Html200;
             server->addFault(html);
             return orderPivotItem("pivot-server");
         },
         true},
        {"a local statement that runs", [] { return orderPivotItem("pivot-local"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lines = demo::pivotReportLines(c.report());
        ASSERT_FALSE(lines.empty());
        const std::string all = ::testing::PrintToString(lines);
        // Compares two truth values: the notice must stand in the first line if the case fails,
        // and must be absent if it does not.
        EXPECT_EQ(lines[0].find(tq::TQKListNotReadNotice::kText) != std::string::npos, c.fails) << all;
        EXPECT_EQ(all.find("no groups"), std::string::npos) << all;
        if (!c.fails) {
            ASSERT_EQ(lines.size(), 2U) << all;
            // The labels are looked for with a space on either side, so that one cannot match
            // inside a longer word. All groups are expected in the first line.
            for (const auto& group : handGroups(kByStatus))
                EXPECT_NE(lines[0].find(" " + group.first + " "), std::string::npos) << all;
        }
        settle();
    }
}

TEST_F(PivotReportOverSync, AStalledTopLevelAnswerArrivingAfterADrillDownIsDropped) {
    useServerStore();
    // The first request is held back, fetchData sends a second that is answered, and the
    // drill-down sends a third. When the first answer is released at last, it belongs to a fetch
    // that has been replaced twice. Filing it would put the top-level groups under the drilled
    // level's title.
    syncserver::FaultRule stall;
    stall.path = "/tz/api/data/sqlQuery";
    stall.action = syncserver::FaultAction::Stall;
    server->addFault(stall);
    auto pivot = tq::TQKPivotReportController::create(orderPivotItem("pivot-server"), delegate);
    // Waits until the server has the first request, so that the stall is spent on that one and not
    // on the request from fetchData.
    ASSERT_TRUE(waitFor([&] { return sqlQueries().size() == 1; }));
    pivot->fetchData();
    ASSERT_TRUE(waitForUpdates(1));
    pivot->subGraph(0, 0, 1);
    ASSERT_TRUE(waitForUpdates(2));
    const auto drilled = shownGroups(*pivot);
    // Recording starts before the release, so the message about the dropped answer cannot be
    // missed.
    tqtest::RecordedLog log;
    server->releaseStalls();
    ASSERT_TRUE(waitFor([&] {
        fnd::testing::drainMainQueue();
        return log.countContaining("Pivot report: dropping the answer of an older fetch") == 1;
    }));
    settle();
    // The dropped answer must not notify either, so the count stays at two.
    EXPECT_EQ(delegate->updates, 2);
    EXPECT_EQ(shownGroups(*pivot), drilled);
    EXPECT_EQ(pivot->title(), "customerNo");
}

TEST_F(PivotReportOverSync, AConfigurationThatWouldChangeTheStatementRunsNothing) {
    struct Case {
        const char* name;
        std::vector<PivotLevelSpec> levels;
        std::vector<PivotValueSpec> values;
        const char* logged;
    };
    // Names that long once overflowed the stack of a recursive matcher.
    const std::string longName(60000, 'a');
    // The specs keep only pointers into longName, so it must outlive this table. The last text of
    // each row names the part that was refused, which shows that the refusal came for the expected
    // reason.
    const std::vector<Case> cases = {
        {"aggregate outside the list", {{"status", "value", "Descending", nullptr}}, {{"total", "SUM(1)); --"}},
         "summation"},
        {"row field of 60,000 letters", {{longName.c_str(), "value", "Descending", nullptr}}, {{"total", "SUM"}},
         "row field \"aaaa"},
        {"value field of 60,000 letters", {{"status", "value", "Descending", nullptr}}, {{longName.c_str(), "MAX"}},
         "value field \"aaaa"},
        {"field with a statement", {{"status; select", "value", "Descending", nullptr}}, {{"total", "SUM"}},
         "row field"},
        {"value field with a call", {{"status", "value", "Descending", nullptr}}, {{"total) from x --", "MAX"}},
         "value field"},
        {"no row levels", {}, {{"total", "SUM"}}, "without row levels"},
    };
    for (const char* functionId : {"pivot-local", "pivot-server"}) {
        // Both routes must refuse alike: lastStatement stays empty for the local one and no
        // request leaves for the server one.
        if (std::string(functionId) == "pivot-server") useServerStore();
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(functionId) + ": " + c.name);
            tqtest::RecordedLog log(16);
            server->clearRequests();
            auto counted = std::make_shared<CountingPivotDelegate>();
            auto pivot = tq::TQKPivotReportController::create(pivotReportItem(functionId, c.levels, c.values), counted);
            settle();
            // A refusal notifies once like any other result, so a screen that waits for an answer
            // gets one. The clusters are still there, one per value, and hold no groups.
            EXPECT_EQ(counted->updates, 1);
            ASSERT_TRUE(pivot->lastError());
            EXPECT_EQ(pivot->lastStatement(), "");
            EXPECT_TRUE(sqlQueries().empty());
            EXPECT_EQ(pivot->numberOfClusers(), c.values.size());
            EXPECT_EQ(pivot->maxNumberOfIndexes(), 0U);
            EXPECT_EQ(log.countContaining("Pivot report: refusing"), 1U);
            EXPECT_EQ(log.countContaining(c.logged), 1U);
            // Only the start of a long name may be logged: the expected text has four letters of
            // it, and a run of 100 must not occur.
            EXPECT_EQ(log.countContaining(std::string(100, 'a')), 0U);
        }
    }
}

TEST(PivotReportFieldNames, OnlyShortPlainNamesAreSafe) {
    using tq::TQKPivotReportController;
    const std::size_t limit = TQKPivotReportController::kMaxFieldNameLength;
    // A name is one part or two parts joined by a dot, each starting with a letter or an
    // underscore and going on with letters, digits or underscores. The limit is inclusive: a name
    // of exactly that length passes and one letter more fails.
    const struct {
        std::string name;
        bool safe;
    } cases[] = {
        {"status", true}, {"_x9", true}, {"t.status", true}, {"A_.b_1", true}, {std::string(limit, 'a'), true},
        {"", false}, {".", false}, {"a.", false}, {".a", false}, {"a.b.c", false}, {"1a", false}, {"a.1", false},
        {"a b", false}, {"a-b", false}, {"status;", false}, {"ä", false}, {std::string(limit + 1, 'a'), false},
        {std::string(60000, 'a'), false}, {"a." + std::string(60000, '9'), false},
    };
    for (const auto& c : cases) {
        // Cut to 40 characters so that the names of 60,000 letters do not flood a failure message.
        SCOPED_TRACE(c.name.substr(0, 40));
        EXPECT_EQ(TQKPivotReportController::isSafeFieldName(c.name), c.safe);
    }
}

TEST_F(PivotReportOverSync, AFailingLocalStatementIsToldApartFromNoRows) {
    struct Case {
        const char* name;
        const char* functionId;
        std::vector<PivotLevelSpec> levels;
        bool fails;
    };
    // Both cases end with one cluster and no groups, so a screen could not tell them apart by
    // their data. Only lastError separates a statement that failed from one that found nothing to
    // show.
    const std::vector<Case> cases = {
        {"no such column", "pivot-local", {{"nosuchcolumn", "value", "Descending", nullptr}}, true},
        // Open orders have no building: their one group has a NULL label and is skipped.
        {"only an unlabelled group", "pivot-open", {{"building", "value", "Descending", nullptr}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto counted = std::make_shared<CountingPivotDelegate>();
        auto pivot = tq::TQKPivotReportController::create(pivotReportItem(c.functionId, c.levels, {{"total", "SUM"}}),
                                                          counted);
        settle();
        EXPECT_EQ(counted->updates, 1);
        EXPECT_EQ(pivot->lastError().has_value(), c.fails);
        EXPECT_EQ(pivot->numberOfClusers(), 1U);
        EXPECT_EQ(pivot->maxNumberOfIndexes(), 0U);
    }
}

// Interrupts the given thread's reader when the work has not ended in time:
// a statement that runs on that thread then fails the test instead of
// holding it.
class ReaderWatchdog {
  public:
    // The lambda holds its own shared pointer to the reader, so the handle stays valid until the
    // thread has ended.
    ReaderWatchdog(std::shared_ptr<tq::SqlDatabase> reader, double seconds)
        : thread_([this, reader, seconds] {
              std::unique_lock<std::mutex> lock(mutex_);
              // The wait gives up the mutex while it sleeps, which lets the destructor set the
              // flag. With a predicate it ignores spurious wake-ups and returns false only if the
              // time has run out with the flag still unset, so finished work is never interrupted.
              if (!ended_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return done_; }))
                  sqlite3_interrupt(reader->handle());
          }) {}
    // Leaving the scope ends the watch. The flag is set under the mutex so that the change cannot
    // fall between the thread's check and its sleep, where the wake-up would be lost. The join
    // must come before the members are destroyed, because the thread uses them.
    ~ReaderWatchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    // Must stay the last member: members are initialised in order of declaration, and the thread
    // uses the mutex, the condition and the flag as soon as it starts.
    std::thread thread_;
};

// A synced select core that never ends (a recursive table without a limit):
// the statement runs off the calling thread, ends at the reader's time limit
// with an error, and the screen stays usable. Timed at two limits: the end
// follows the limit.
TEST_F(PivotReportOverSync, ASelectCoreThatNeverEndsEndsAtTheTimeLimitOffTheCallingThread) {
    auto function = store->itemInstanceForTypeName("Function");
    function->header()->setClientId("L-F-ENDLESS");
    function->header()->setId("F-ENDLESS");
    function->header()->setRevisionId("r1");
    function->setValueForKey("functionId", fnd::Value("pivot-endless"));
    function->setValueForKey("functionType", fnd::Value("/Function/functionType[SQLiteQuery]"));
    function->setValueForKey("itemType", fnd::Value("Order"));
    // The table r counts up from 1 without a bound, and grouping by status has to read all of it
    // before the first group is known. No row ever comes out, so something outside the statement
    // has to end it.
    function->setValueForKey(
        "function", fnd::Value(R"({"selectCore": "from (with recursive r(n) as (select 1 union all select n + 1 from r) )"
                               R"(select n as status, n as total from r) t"})"));
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(function)}));
    // The limit is a static setting that other tests would inherit. The destructor puts it back
    // even when a failed assertion leaves the test early.
    struct LimitRestore {
        double before = tq::SqlDatabase::readStatementTimeLimit();
        ~LimitRestore() { tq::SqlDatabase::setReadStatementTimeLimit(before); }
    } restore;
    // Each limit is waited out twice; the shorter stays well above the tens
    // of milliseconds the create takes on the calling thread.
    for (const double limit : {0.25, 1.0}) {
        SCOPED_TRACE(limit);
        tq::SqlDatabase::setReadStatementTimeLimit(limit);
        auto counted = std::make_shared<CountingPivotDelegate>();
        // Each round waits on a new count from zero, so updates from the round before do not
        // satisfy it.
        delegate = counted;
        const auto start = std::chrono::steady_clock::now();
        const auto since = [&start] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        std::shared_ptr<tq::TQKPivotReportController> pivot;
        double returned = 0;
        {
            // Ten seconds beyond the limit is long enough for the reader's own limit to act first.
            // The watchdog steps in only if create is still holding this thread by then.
            ReaderWatchdog watchdog(store->readOnlyDB(), limit + 10);
            pivot = tq::TQKPivotReportController::create(
                pivotReportItem("pivot-endless", {{"status", "value", "Descending", nullptr}}, {{"total", "SUM"}}),
                counted);
            // Taken inside the block, so that joining the watchdog's thread is not part of the
            // measured time.
            returned = since();
        }
        // The statement has no end of its own, so a create that ran it on this thread could not
        // return before the limit.
        EXPECT_LT(returned, limit) << "the statement ran on the calling thread";
        ASSERT_TRUE(waitForUpdates(1));
        const double ended = since();
        settle();
        EXPECT_EQ(counted->updates, 1);
        ASSERT_TRUE(pivot->lastError());
        EXPECT_EQ(pivot->lastError()->code(), tq::TQKPivotReportController::kLocalStatementFailed);
        // The clock starts before create, so an error that comes sooner than the limit was not
        // caused by it. No upper bound is checked, since a slow machine may add to the time.
        EXPECT_GE(ended, limit);
        std::printf("[ time ] time limit %.2f s: create returned after %.3f s, the error came after %.3f s\n", limit,
                    returned, ended);
        // The limit goes into the name in milliseconds, 0.25 giving endless_limit_250_ms, so the
        // two rounds record separate properties.
        RecordProperty("endless_limit_" + std::to_string(static_cast<int>(limit * 1000)) + "_ms",
                       static_cast<int>(ended * 1000));
        // Still usable: the same screen fetches again, and another report fills.
        {
            ReaderWatchdog watchdog(store->readOnlyDB(), limit + 10);
            // Starts the same endless statement again, which has to wait out the whole limit once
            // more and raise the same delegate's count to 2.
            pivot->fetchData();
        }
        ASSERT_TRUE(waitForUpdates(2));
        EXPECT_TRUE(pivot->lastError());
        auto other = std::make_shared<CountingPivotDelegate>();
        // Assigned before the other pivot is created, so the next wait counts that report's
        // updates and not those of the endless one.
        delegate = other;
        auto fine = tq::TQKPivotReportController::create(orderPivotItem("pivot-local"), other);
        ASSERT_TRUE(waitForUpdates(1));
        // A local pivot notifies once per result row, so the first update does not mean that all
        // groups are filed. They are compared only after the queues have run.
        settle();
        EXPECT_FALSE(fine->lastError());
        EXPECT_EQ(shownGroups(*fine), handGroups(kByStatus));
    }
}

// Levels named with their table alias drill down by the column they grouped
// by, and a server pivot grouped by a number or a Boolean files the labels
// the server sends as JSON numbers as their text: each level's groups equal
// the local pivot's, and a drilled level adds up to the tapped group.
TEST_F(PivotReportOverSync, AliasedNumberAndBooleanLevelsDrillDownLikeTheirTappedGroup) {
    useServerStore();
    // Sorted by the field and not by the value, because groups with equal counts could otherwise
    // come in a different order from the two databases, and the lists are compared in order.
    const std::vector<std::vector<PivotLevelSpec>> cases = {
        {{"t.status", "field", "Descending", nullptr}, {"t.customerNo", "field", "Ascending", nullptr}},
        {{"rush", "field", "Descending", nullptr}, {"t.status", "field", "Ascending", nullptr}},
        {{"qty", "field", "Ascending", nullptr}, {"customerNo", "field", "Ascending", nullptr}},
    };
    // Adds the first value of each group. COUNT is the only value in these reports, so the sum is
    // the number of orders counted on a level.
    const auto countOf = [](const std::vector<PivotGroup>& groups) {
        double sum = 0;
        for (const auto& group : groups) sum += group.second.at(0);
        return sum;
    };
    for (const auto& levels : cases) {
        SCOPED_TRACE(std::string(levels[0].field) + " > " + levels[1].field);
        std::vector<std::vector<PivotGroup>> shown[2];  // local, server: top level, drilled
        const char* functions[] = {"pivot-local", "pivot-server"};
        for (int where = 0; where < 2; ++where) {
            SCOPED_TRACE(functions[where]);
            auto counted = std::make_shared<CountingPivotDelegate>();
            delegate = counted;
            auto pivot = tq::TQKPivotReportController::create(
                pivotReportItem(functions[where], levels, {{"orderNo", "COUNT"}}), counted);
            ASSERT_TRUE(waitForUpdates(1));
            settle();
            ASSERT_FALSE(pivot->lastError());
            shown[where].push_back(shownGroups(*pivot));
            ASSERT_FALSE(shown[where][0].empty());
            // A local pivot has notified once per row by now and a server pivot once for its whole
            // answer. The wait below therefore asks for one more than this count, not for a fixed
            // number.
            const int before = counted->updates;
            ASSERT_TRUE(pivot->subGraph(0, 0, 0));
            ASSERT_TRUE(waitForUpdates(before + 1));
            settle();
            ASSERT_FALSE(pivot->lastError());
            shown[where].push_back(shownGroups(*pivot));
            // A tapped group that counted 3 orders must open into groups that add up to 3. A
            // condition on the wrong column or in the wrong type would lose rows or bring in
            // others.
            EXPECT_EQ(countOf(shown[where][1]), shown[where][0][0].second.at(0))
                << "the level below holds what the tapped group " << shown[where][0][0].first << " held";
        }
        // Compares labels, counts and order of both levels at once between the local and the
        // server pivot.
        EXPECT_EQ(shown[1], shown[0]);
    }
}

// A level named by a joined table's column (c.city over orders joined to
// their customers) groups at the top and drills down by that table's column,
// locally and in the server dialect: the drilled level adds up to the tapped
// group and both dialects show the same groups.
TEST_F(PivotReportOverSync, AJoinedTablesLevelDrillsDownLocallyAndOnTheServer) {
    useServerStore();
    // The same core is saved once for each type. Apart from the ids only functionType differs, and
    // it decides whether the statement runs on the local store or goes to the server.
    const char* types[] = {"SQLiteQuery", "RDSQuery"};
    std::vector<std::vector<PivotGroup>> shown[2];  // local, server: top level, drilled
    for (int where = 0; where < 2; ++where) {
        SCOPED_TRACE(types[where]);
        auto function = store->itemInstanceForTypeName("Function");
        // The index keeps the two functions apart, so each round finds the one it has just saved.
        const std::string id = std::string("F-JOINED-") + std::to_string(where);
        function->header()->setClientId("L-" + id);
        function->header()->setId(id);
        function->header()->setRevisionId("r1");
        function->setValueForKey("functionId", fnd::Value("pivot-" + id));
        function->setValueForKey("functionType", fnd::Value(std::string("/Function/functionType[") + types[where] + "]"));
        function->setValueForKey("itemType", fnd::Value("Order"));
        function->setValueForKey(
            "function", fnd::Value(R"({"selectCore": "from _main_Order t join _main_Customer c on c.customerNo = )"
                                   R"(t.customerNo"})"));
        ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(function)}));
        auto counted = std::make_shared<CountingPivotDelegate>();
        delegate = counted;
        auto pivot = tq::TQKPivotReportController::create(
            pivotReportItem("pivot-" + id,
                            {{"c.city", "field", "Ascending", nullptr}, {"t.status", "field", "Ascending", nullptr}},
                            {{"orderNo", "COUNT"}}),
            counted);
        ASSERT_TRUE(waitForUpdates(1));
        settle();
        ASSERT_FALSE(pivot->lastError()) << pivot->lastStatement();
        shown[where].push_back(shownGroups(*pivot));
        ASSERT_FALSE(shown[where][0].empty());
        const int before = counted->updates;
        ASSERT_TRUE(pivot->subGraph(0, 0, 0));
        ASSERT_TRUE(waitForUpdates(before + 1));
        settle();
        ASSERT_FALSE(pivot->lastError()) << pivot->lastStatement();
        shown[where].push_back(shownGroups(*pivot));
        // Checked before the sum, so that a drill condition that matches nothing is reported
        // together with its statement.
        ASSERT_FALSE(shown[where][1].empty()) << pivot->lastStatement();
        double sum = 0;
        for (const auto& group : shown[where][1]) sum += group.second.at(0);
        EXPECT_EQ(sum, shown[where][0][0].second.at(0))
            << "the level below holds what the tapped city " << shown[where][0][0].first << " held";
    }
    EXPECT_EQ(shown[1], shown[0]);
}

}  // namespace

// appendStackValue looks the stack up by name, creates it on first use, and appends label and
// value together, so values[i] belongs to labels[i]. "West" is given 1 and later 3: the lists keep
// both, while valuesByLabel keeps 3. The 4 goes to stack "b" and leaves the first stack's lookup
// alone.
TEST(PivotReportCluster, RepeatedLabelsAreKeptInOrderAndTheLastValueWinsByLabel) {
    tq::TQKPivotReportCluster cluster;
    cluster.appendStackValue("", "West", 1);
    cluster.appendStackValue("", "East", 2);
    cluster.appendStackValue("", "West", 3);
    cluster.appendStackValue("b", "West", 4);
    ASSERT_EQ(cluster.stacks.size(), 2U);
    // Stacks are numbered in order of first use, so the empty name is 0 and "b" is 1.
    EXPECT_EQ(cluster.stackIndexes.at("b"), 1);
    EXPECT_EQ(cluster.stacks[0].labels, (std::vector<std::string>{"West", "East", "West"}));
    EXPECT_EQ(cluster.stacks[0].values, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(cluster.stacks[0].valuesByLabel.at("West"), 3);
}

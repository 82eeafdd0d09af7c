// The collector walking an aggregate of a live list (the filtered-model kind
// over the store) and a local paged set whose pages wait until the test lets
// them run, while saves change the live list: an arrival before the walk's
// place is handed over once whatever comes with it, and a walk under
// arrivals reads each row a bounded number of times.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <set>
#include <vector>

#include "results/ResultsTestSupport.h"
#include "results/TQMFunctionRunner.h"
#include "results/TQMSearchResultsAggregated.h"
#include "results/TQMSearchResultsCollector.h"
#include "results/TQMSearchResultsFilteredItemModel.h"
#include "statements/TQMFunction.h"

using tq::results::Items;
using tq::results::TQMSearchResults;
using tq::results::TQMSearchResultsAggregated;
using tq::results::TQMSearchResultsCollector;
using tq::results::TQMSearchResultsFilteredItemModel;

namespace {

const char* kWalkOrder = R"({"type":"Order","category":"sales","community":"north",
  "supportedOperations":["Create","Update","Save","Delete"],"fields":[
  {"name":"orderNo","dataType":"string","primary":true},
  {"name":"status","dataType":"string"},
  {"name":"placedAt","dataType":"date"}]})";

// Counts the rows the walk reads.
class CountingAggregate : public TQMSearchResultsAggregated {
  public:
    using TQMSearchResultsAggregated::TQMSearchResultsAggregated;
    tq::results::ItemPtr objectForRowAtIndexPath(const fnd::IndexPath& path) override {
        ++reads;
        return TQMSearchResultsAggregated::objectForRowAtIndexPath(path);
    }
    std::atomic<long> reads{0};
};

class CollectorUnderChangesTest : public resultstest::ResultsStoreFixture {
  protected:
    CollectorUnderChangesTest() : ResultsStoreFixture(kWalkOrder) {}
    void SetUp() override {
        ResultsStoreFixture::SetUp();
        if (HasFatalFailure()) return;
        tq::results::registerFunctionRunner();
        sync->synced = true;  // saves are announced
    }
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(fnd::testing::waitUntilIdle());
            fnd::testing::drainMainQueue();
        }
    }
    // Order `id` placed on the `minute`-th minute of a day: the live list
    // shows the open orders, newest first.
    static std::shared_ptr<tq::TQMItem> order(const std::string& id, const std::string& status, int minute,
                                              const std::string& revision = "r1") {
        char date[32];
        std::snprintf(date, sizeof date, "2024-03-01T%02d:%02d:00Z", minute / 60, minute % 60);
        auto item = tq::TQMItem::initWithType(
            "Order", {{"orderNo", fnd::Value(id)}, {"status", fnd::Value(status)}, {"placedAt", fnd::Value(date)}},
            std::nullopt);
        item->header()->setClientId(id);
        item->header()->setRevisionId(revision);
        return item;
    }
    void save(const std::vector<std::shared_ptr<tq::TQMItem>>& items) {
        fnd::Array values;
        for (const auto& item : items) values.push_back(fnd::Value(item));
        ASSERT_TRUE(store->saveItemsFromArray(values, false));
    }
    // The live list of the open orders, loaded.
    std::shared_ptr<TQMSearchResultsFilteredItemModel> openOrders() {
        auto function = std::make_shared<tq::TQMFunction>();
        function->setDataDict(fnd::Dictionary{
            {"functionType", fnd::Value("/Function/functionType[FilteredItemModelSQLiteQuery]")},
            {"itemType", fnd::Value("Order")},
            {"function", fnd::Value(R"({"selectCore": "from north_sales_Order t", "tableAlias": "t"})")},
            {"filter", fnd::Value(fnd::Dictionary{{"field", fnd::Value("status")},
                                                  {"value", fnd::Value("open")},
                                                  {"comparison", fnd::Value("Equals")}})}});
        function->header()->setClientId("fn-open");
        std::shared_ptr<tq::TQMSearchResultsProtocol> made;
        tq::TQMFunction::allItemsFromFunctionItem(
            function, 0, std::string("placedAt"), false, nullptr, false,
            [&made](const tq::TQMFunction::Results& results) { made = results; }, nullptr);
        settle();
        return std::dynamic_pointer_cast<TQMSearchResultsFilteredItemModel>(made);
    }
    struct Walk {
        std::shared_ptr<resultstest::HeldPagesPaged> archive;
        std::shared_ptr<CountingAggregate> both;
        std::shared_ptr<TQMSearchResultsCollector> collector;
        std::shared_ptr<std::optional<Items>> done = std::make_shared<std::optional<Items>>();
        std::shared_ptr<int> calls = std::make_shared<int>(0);
    };
    // The collector over the live list and the archive, stopped at the
    // archive's second page.
    Walk startWalk(const std::shared_ptr<TQMSearchResultsFilteredItemModel>& live) {
        Walk walk;
        walk.archive = resultstest::HeldPagesPaged::make(store, "from north_sales_Order t where t.status = 'archived'",
                                                         true, "orderNo", "Order", 2, false);
        walk.archive->release(false);
        settle();
        walk.both = std::make_shared<CountingAggregate>(TQMSearchResultsAggregated::Members{live, walk.archive},
                                                        std::vector<std::string>{});
        walk.both->setup();
        auto done = walk.done;
        auto calls = walk.calls;
        walk.collector = TQMSearchResultsCollector::collect(
            walk.both, [done, calls](TQMSearchResultsCollector&, const std::optional<Items>& items) {
                ++*calls;
                *done = items;
            });
        settle();
        return walk;
    }
    static std::vector<std::string> sortedIds(const Items& items) {
        auto out = resultstest::ids(items);
        std::sort(out.begin(), out.end());
        return out;
    }
};

// One save takes an open order out of the live list (before the walk's
// place) and brings a new one in at its top: the walk's last row stands
// where it stood, and the new order still comes, once.
TEST_F(CollectorUnderChangesTest, AnArrivalThatComesWithADeletionBeforeThePlaceIsHandedOverOnce) {
    save({order("o1", "open", 1), order("o2", "open", 2), order("o3", "open", 3), order("a1", "archived", 0),
          order("a2", "archived", 0), order("a3", "archived", 0), order("a4", "archived", 0),
          order("a5", "archived", 0)});
    settle();
    auto live = openOrders();
    ASSERT_TRUE(live);
    ASSERT_EQ(live->count(), 3);
    auto walk = startWalk(live);
    ASSERT_EQ(resultstest::ids(walk.collector->allValues()),
              (std::vector<std::string>{"o3", "o2", "o1", "a1", "a2"}));

    save({order("o3", "closed", 3, "r2"), order("o4", "open", 9)});
    settle();
    ASSERT_EQ(resultstest::ids(live->model()->array()).front(), "o4");
    walk.archive->release(true);
    settle();
    ASSERT_EQ(*walk.calls, 1);
    ASSERT_TRUE(walk.done->has_value());
    EXPECT_EQ(sortedIds(**walk.done),
              (std::vector<std::string>{"a1", "a2", "a3", "a4", "a5", "o1", "o2", "o3", "o4"}));
}

// Orders arrive at the top of the live list while the walk waits for each
// page of the archive: every row comes once, and the rows read stay within
// a few times the rows there are (reading again from the first row after
// each arrival reads the live list once per page).
TEST_F(CollectorUnderChangesTest, AWalkUnderArrivalsReadsEachRowABoundedNumberOfTimes) {
    std::vector<std::shared_ptr<tq::TQMItem>> rows;
    for (int i = 0; i < 60; ++i) rows.push_back(order("o" + std::to_string(100 + i), "open", i));
    for (int i = 0; i < 20; ++i) rows.push_back(order("a" + std::to_string(10 + i), "archived", 0));
    save(rows);
    settle();
    auto live = openOrders();
    ASSERT_TRUE(live);
    ASSERT_EQ(live->count(), 60);
    auto walk = startWalk(live);
    ASSERT_EQ(walk.collector->allValues().size(), 62u);
    int arrived = 0;
    for (int page = 1; page < 10; ++page) {
        save({order("n" + std::to_string(100 + page), "open", 100 + page)});
        ++arrived;
        settle();
        walk.archive->release(false);
        settle();
    }
    walk.archive->release(true);
    settle();
    ASSERT_EQ(*walk.calls, 1);
    ASSERT_TRUE(walk.done->has_value());
    const auto got = resultstest::ids(**walk.done);
    EXPECT_EQ(got.size(), 60u + 20u + static_cast<std::size_t>(arrived));
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()).size(), got.size()) << "a row handed twice";
    EXPECT_LE(walk.both->reads.load(), 3 * static_cast<long>(got.size()));
}

}  // namespace

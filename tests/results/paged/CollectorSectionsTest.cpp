// The collector over a local paged search whose first-letter sections arrive
// after its first page: the rows it read while the first page stood as the
// only section are not handed over again once the sections are in.
#include <gtest/gtest.h>

#include <mutex>
#include <utility>
#include <vector>

#include "results/ResultsTestSupport.h"
#include "results/TQMSearchResultsCollector.h"
#include "results/TQMSearchResultsSQLitePaginated.h"
#include "support/CallbackRecorder.h"

using resultstest::ids;
using tq::results::Items;
using tq::results::TQMSearchResultsCollector;
using tq::results::TQMSearchResultsPaginated;
using tq::results::TQMSearchResultsSQLitePaginated;

namespace {

const char* kLateSectionsContact = R"({"type":"Contact","category":"sales","community":"north","fields":[
  {"name":"code","dataType":"string","primary":true},
  {"name":"name","dataType":"string"}]})";

// A local search whose section query waits until the test lets it run (on
// the real store), so that its first page is always in first.
class LateSectionsPaged : public TQMSearchResultsSQLitePaginated {
  public:
    explicit LateSectionsPaged(std::shared_ptr<tq::TQMDataManager> store)
        : TQMSearchResultsSQLitePaginated(std::move(store)) {}

    static std::shared_ptr<LateSectionsPaged> make(const std::shared_ptr<tq::TQMDataManager>& store,
                                                   int pageSize) {
        return TQMSearchResultsPaginated::create<LateSectionsPaged>(
            store, "from north_sales_Contact t", std::string("t"), false, std::string("name"), true,
            "Contact", nullptr, false, pageSize, false, 0u, std::string("h_clientId"), std::nullopt);
    }

    void releaseSections() {
        std::vector<std::pair<std::string, AuxCallback>> held;
        {
            std::lock_guard lock(heldMutex_);
            held.swap(held_);
        }
        for (auto& [sql, callback] : held)
            TQMSearchResultsSQLitePaginated::executeAuxQueryAsync(sql, callback);
    }

  protected:
    void executeAuxQueryAsync(const std::string& sql, AuxCallback callback) override {
        std::lock_guard lock(heldMutex_);
        held_.emplace_back(sql, std::move(callback));
    }

  private:
    std::mutex heldMutex_;
    std::vector<std::pair<std::string, AuxCallback>> held_;
};

// What the collector hands over when it ends, from whichever thread.
using CollectedRecorder = tqtest::CallbackRecorder<std::optional<Items>>;

class CollectorLateSectionsTest : public resultstest::ResultsStoreFixture {
  protected:
    CollectorLateSectionsTest() : ResultsStoreFixture(kLateSectionsContact) {}

    void SetUp() override {
        ResultsStoreFixture::SetUp();
        if (HasFatalFailure()) return;
        // Sections A, B, K, M (two rows) and Z; ids not in name order.
        const std::vector<std::pair<std::string, std::string>> rows = {{"Z9", "Zorn"},  {"M5", "Mohr"},
                                                                       {"B2", "Berg"},  {"K7", "Kranz"},
                                                                       {"A4", "Adler"}, {"M1", "Meyer"}};
        bool ok = store->writerQueue()->inTransaction([&](tq::SqlDatabase& db, bool&) {
            for (const auto& [id, name] : rows)
                ASSERT_TRUE(
                    db.executeUpdate("insert into north_sales_Contact (h_clientId, h_type, h_revisionId, "
                                     "code, name) values (?, 'Contact', 'r1', ?, ?)",
                                     {fnd::Value(id), fnd::Value(id), fnd::Value(name)}));
        });
        ASSERT_TRUE(ok);
    }
};

TEST_F(CollectorLateSectionsTest, RowsReadBeforeTheSectionsArriveAreHandedOverOnce) {
    const std::vector<std::string> expected = {"A4", "B2", "K7", "M1", "M5", "Z9"};
    // The first page holds every row, or just the first two (a full page).
    for (int pageSize : {250, 2}) {
        SCOPED_TRACE("page size " + std::to_string(pageSize));
        auto r = LateSectionsPaged::make(store, pageSize);
        CollectedRecorder done;
        r->collectItems([&](const std::optional<Items>& items) { done.record(items); });
        // The first page is in and the collector has walked it as the one section there is.
        ASSERT_TRUE(fnd::testing::waitUntilIdle());
        ASSERT_FALSE(r->hasSections());
        EXPECT_EQ(done.calls(), 0u);
        r->releaseSections();
        ASSERT_TRUE(done.waitForCalls());
        ASSERT_TRUE(fnd::testing::waitUntilIdle());
        EXPECT_EQ(resultstest::titles(*r), (std::vector<std::string>{"A", "B", "K", "M", "Z"}));
        EXPECT_EQ(done.calls(), 1u);
        const auto collected = done.last();
        ASSERT_TRUE(collected && collected->has_value());
        EXPECT_EQ(ids(**collected), expected);
    }
}

// A collector that starts once the full first page and then the sections
// are in: the first page's second row now belongs to the second section,
// whose page nobody has asked for, and the walk meets it on its second read.
// Those reports went to nobody, so a collector made directly for the result
// starts its walk as one made through the result does.
TEST_F(CollectorLateSectionsTest, ACollectorStartedAfterTheSectionsReadsTheRowsMovedOffTheFirstPage) {
    for (bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "collect()" : "collectItems()");
        auto r = LateSectionsPaged::make(store, 2);
        ASSERT_TRUE(fnd::testing::waitUntilIdle());
        r->releaseSections();
        ASSERT_TRUE(fnd::testing::waitUntilIdle());
        ASSERT_TRUE(r->hasSections());
        ASSERT_FALSE(r->didReceiveLastPage());
        ASSERT_EQ(r->pageNamed(TQMSearchResultsPaginated::pageNameForSection(1, 0)), nullptr);

        CollectedRecorder done;
        std::shared_ptr<TQMSearchResultsCollector> collector;
        if (direct)
            collector = TQMSearchResultsCollector::collect(
                r,
                [&](TQMSearchResultsCollector&, const std::optional<Items>& items) { done.record(items); });
        else
            r->collectItems([&](const std::optional<Items>& items) { done.record(items); });
        ASSERT_TRUE(done.waitForCalls());
        ASSERT_TRUE(fnd::testing::waitUntilIdle());
        EXPECT_EQ(done.calls(), 1u);
        const auto collected = done.last();
        ASSERT_TRUE(collected && collected->has_value());
        EXPECT_EQ(ids(**collected), (std::vector<std::string>{"A4", "B2", "K7", "M1", "M5", "Z9"}));
    }
}

// The section counts and the pages are separate reads: "Mohr" leaves the
// store between them. With two-row pages the M section's page is read after
// the count of two (its second row would be "Zorn", listed under Z as well);
// with one page of every row the page is read before the count of one (its
// "Mohr" would push "Zorn" out and stand under Z). Either way every row
// still in the store is listed once, under its own letter.
TEST_F(CollectorLateSectionsTest, ARowThatLeavesTheStoreBetweenTheCountsAndThePagesShiftsNoOtherRow) {
    struct Case {
        int pageSize;
        bool deleteBeforeTheCounts;
    };
    for (const Case& c : {Case{2, false}, Case{250, true}}) {
        SCOPED_TRACE("page size " + std::to_string(c.pageSize));
        auto r = LateSectionsPaged::make(store, c.pageSize);
        ASSERT_TRUE(fnd::testing::waitUntilIdle());
        auto removeMohr = [&] {
            ASSERT_TRUE(store->writerQueue()->inTransaction([&](tq::SqlDatabase& db, bool&) {
                ASSERT_TRUE(db.executeUpdate("delete from north_sales_Contact where h_clientId = 'M5'", {}));
            }));
        };
        if (c.deleteBeforeTheCounts) {
            ASSERT_NO_FATAL_FAILURE(removeMohr());
        }
        r->releaseSections();
        ASSERT_TRUE(fnd::testing::waitUntilIdle());
        ASSERT_TRUE(r->hasSections());
        if (!c.deleteBeforeTheCounts) {
            ASSERT_NO_FATAL_FAILURE(removeMohr());
        }

        CollectedRecorder done;
        auto collector = TQMSearchResultsCollector::collect(
            r, [&](TQMSearchResultsCollector&, const std::optional<Items>& items) { done.record(items); });
        ASSERT_TRUE(done.waitForCalls());
        ASSERT_TRUE(fnd::testing::waitUntilIdle());
        EXPECT_EQ(done.calls(), 1u);
        const auto collected = done.last();
        ASSERT_TRUE(collected && collected->has_value());
        EXPECT_EQ(ids(**collected), (std::vector<std::string>{"A4", "B2", "K7", "M1", "Z9"}));
        ASSERT_EQ(resultstest::titles(*r), (std::vector<std::string>{"A", "B", "K", "M", "Z"}));
        EXPECT_EQ(r->numberOfRowsInSection(3), 1);
        EXPECT_EQ(r->count(), 5);
        const auto zorn = r->objectForRowAtIndexPath(fnd::IndexPath{4, 0});
        ASSERT_TRUE(zorn);
        EXPECT_EQ(zorn->valueForKey("name").stringValue(), "Zorn");
        collector.reset();
        r.reset();
        ASSERT_TRUE(fnd::testing::waitUntilIdle());
        ASSERT_TRUE(store->writerQueue()->inTransaction([&](tq::SqlDatabase& db, bool&) {
            ASSERT_TRUE(
                db.executeUpdate("insert into north_sales_Contact (h_clientId, h_type, h_revisionId, code, "
                                 "name) values ('M5', 'Contact', 'r1', 'M5', 'Mohr')",
                                 {}));
        }));
    }
}

// A row limit ends the walk at the first rows, before the pages of the rest
// are read; the progress hears the rows taken so far while it goes on.
TEST_F(CollectorLateSectionsTest, ARowLimitStopsTheReadAtTheFirstRowsAndProgressShowsTheWayThere) {
    const std::vector<std::string> all = {"A4", "B2", "K7", "M1", "M5", "Z9"};
    struct Case {
        std::size_t limit;
        std::vector<std::string> collected;
    };
    for (const Case& c : {Case{TQMSearchResultsCollector::kNoRowLimit, all}, Case{3, {"A4", "B2", "K7"}}}) {
        SCOPED_TRACE("limit " + std::to_string(c.limit));
        auto r = TQMSearchResultsSQLitePaginated::create("from north_sales_Contact t", std::string("t"),
                                                         false, std::string("name"), true, "Contact", nullptr,
                                                         false, 2, false);
        CollectedRecorder done;
        tqtest::CallbackRecorder<std::vector<std::string>> progressed;
        auto collector = TQMSearchResultsCollector::collect(
            r, [&](TQMSearchResultsCollector&, const std::optional<Items>& items) { done.record(items); },
            c.limit, [&](TQMSearchResultsCollector&, const Items& soFar) { progressed.record(ids(soFar)); });
        collector->searchResultsDidAddNewRows(*r);
        ASSERT_TRUE(done.waitForCalls());
        ASSERT_TRUE(fnd::testing::waitUntilIdle());
        EXPECT_EQ(done.calls(), 1u);
        const auto collected = done.last();
        ASSERT_TRUE(collected && collected->has_value());
        EXPECT_EQ(ids(**collected), c.collected);
        const auto progress = progressed.all();
        // Two-row pages: the walk stopped at least once on the way, and each
        // report was a growing head of the rows it finished with.
        ASSERT_FALSE(progress.empty());
        for (std::size_t i = 0; i < progress.size(); ++i) {
            EXPECT_LT(progress[i].size(), c.collected.size());
            EXPECT_EQ(progress[i], std::vector<std::string>(c.collected.begin(),
                                                            c.collected.begin() + progress[i].size()));
            if (i > 0) {
                EXPECT_GT(progress[i].size(), progress[i - 1].size());
            }
        }
    }
    // How many pages a limited walk leaves unread is not checked here: the
    // result reads ahead of the rows asked for, and over six rows its
    // read-ahead can reach the last page before the walk stops. So this
    // checks what the walk hands over and reports, not how much was read.
}

}  // namespace

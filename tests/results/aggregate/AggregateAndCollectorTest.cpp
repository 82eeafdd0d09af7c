// Several result sets as one list, and the collector that turns a paged
// result set into the list of all its items.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "foundation/DispatchQueue.h"
#include "results/ResultsTestSupport.h"
#include "results/TQMSearchResultsAggregated.h"
#include "results/TQMSearchResultsCollector.h"
#include "results/TQMSearchResultsDynamic.h"
#include "results/TQMSearchResultsStatic.h"

using resultstest::idOf;
using tq::results::ItemPtr;
using tq::results::Items;
using tq::results::TQMSearchResults;
using tq::results::TQMSearchResultsAggregated;
using tq::results::TQMSearchResultsCollector;
using tq::results::TQMSearchResultsDynamic;
using tq::results::TQMSearchResultsStatic;

namespace {

// Checks an aggregate over real members and a collector over fakes. The aggregate's fixture puts
// three rows in memory beside two in the store, so five is the total its tests start from. The
// collector's fakes decide when a page arrives: it can be preloaded, held, failed or delivered
// from inside the read that asked for it. What the collector hands over is copied into a shared
// outcome under a mutex, because its callback may run on another thread. Tests with queued work
// therefore wait for the queues first, then take that lock and compare.
const char* kAccount = R"({"type":"Account","category":"sales","community":"north","fields":[
  {"name":"code","dataType":"string","primary":true},
  {"name":"name","dataType":"string"}]})";

// Records what reaches a delegate.
class RecordingDelegate : public tq::results::TQMSearchResultsDelegate {
  public:
    // Only the address is kept, so a test can tell whether the aggregate or one of its members was
    // named as the source.
    void searchResultsDidAddNewRows(TQMSearchResults& results) override { reported.push_back(&results); }
    bool implementsHandleFetchError() const override { return true; }
    void handleFetchError(const fnd::Error& error) override { errors.push_back(error.code()); }
    std::vector<TQMSearchResults*> reported;
    std::vector<long long> errors;
};

// Section 0 is the in-memory list c1, c2, c3 and section 1 the stored rows o1, o2. gtest builds a
// new fixture for each test, so one test's removals don't reach the next.
class SearchResultsAggregatedTest : public resultstest::ResultsStoreFixture {
  protected:
    SearchResultsAggregatedTest() : ResultsStoreFixture(kAccount) {}
    void SetUp() override {
        ResultsStoreFixture::SetUp();
        // A fatal assertion in the base's SetUp only leaves that function. Without this check the
        // code below would go on with a store that may not have been set up.
        if (HasFatalFailure()) return;
        // Each id doubles as code and name. The rows are written before the dynamic result over
        // the same table is created.
        for (const char* id : {"o1", "o2"}) {
            ASSERT_TRUE(
                write("insert into north_sales_Account (h_clientId, h_type, code, name) values (?, "
                      "'Account', ?, ?)",
                      {fnd::Value(id), fnd::Value(id), fnd::Value(id)}));
        }
        customers = std::make_shared<TQMSearchResultsStatic>(Items{item("c1"), item("c2"), item("c3")},
                                                             nullptr, store);
        orders = TQMSearchResultsDynamic::create("from north_sales_Account t", std::string("t"), false,
                                                 std::vector<tq::TQMSchemaFieldPtr>{}, "name", "Account",
                                                 false, store);
        aggregate = TQMSearchResultsAggregated::create({customers, orders}, {"Customers", "Orders"});
        aggregate->setDelegate(delegate);
    }
    // Builds a detached item that is not written to the store. Lookups are given such items to
    // show that the client id decides, not the object: item("o1") has to find the stored row.
    ItemPtr item(const std::string& clientId) {
        auto i = tq::TQMItem::initWithItemSchema(schema);
        i->header()->setClientId(clientId);
        i->header()->setType("Account");
        i->setValueForKey("code", fnd::Value(clientId));
        return i;
    }
    std::shared_ptr<TQMSearchResultsStatic> customers;
    std::shared_ptr<TQMSearchResultsDynamic> orders;
    std::shared_ptr<TQMSearchResultsAggregated> aggregate;
    // The fixture owns the delegate, since being set on a result doesn't keep a delegate alive:
    // ACollectorNobodyKeepsNeverCallsBack sees the pointer become null.
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(SearchResultsAggregatedTest, MembersAreSectionsRowsAndTitles) {
    EXPECT_EQ(aggregate->numberOfSections(), 2);
    EXPECT_EQ(aggregate->numberOfRowsInSection(0), 3);
    EXPECT_EQ(aggregate->numberOfRowsInSection(1), 2);
    // Index 2 is one past the last member. Such a section has zero rows, no title and no item
    // list, and its rows read as null.
    EXPECT_EQ(aggregate->numberOfRowsInSection(2), 0);
    EXPECT_EQ(aggregate->count(), 5);
    EXPECT_EQ(aggregate->titleForHeaderInSection(0), "Customers");
    EXPECT_EQ(aggregate->titleForHeaderInSection(1), "Orders");
    EXPECT_FALSE(aggregate->titleForHeaderInSection(2));

    auto second = aggregate->objectForRowAtIndexPath({1, 1});
    EXPECT_EQ(idOf(second), "o2");
    EXPECT_EQ(aggregate->objectForRowAtIndexPath({2, 0}), nullptr);
    EXPECT_EQ(aggregate->indexForItem(*second), (fnd::IndexPath{1, 1}));
    // A different object with the same client id is found as well, here in the second member, so
    // the path's section is the member's position.
    EXPECT_EQ(aggregate->indexForItem(*item("o1")), (fnd::IndexPath{1, 0}));
    EXPECT_EQ(aggregate->indexForItem(*item("c3")), (fnd::IndexPath{0, 2}));
    EXPECT_FALSE(aggregate->indexForItem(*item("none")));

    Items all = aggregate->items();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(idOf(all[0]), "c1");
    EXPECT_EQ(aggregate->itemsInSection(1)->size(), 2u);
    EXPECT_FALSE(aggregate->itemsInSection(2));
    EXPECT_EQ(aggregate->distinctValuesForField("code").value_or(fnd::Array{}).size(), 2u) << "one array per member";
    EXPECT_TRUE(aggregate->containsExactItem(*second));

    EXPECT_EQ(aggregate->sectionForSectionIndexTitle("Orders", 0), 1);
    // The aggregate goes by whole titles here. The base's alphabetical rule would put "Z" on the
    // last section, which is 1.
    EXPECT_EQ(aggregate->sectionForSectionIndexTitle("Z", 0), 0) << "no title matches";
    EXPECT_EQ(aggregate->sectionIndexTitles()->size(), 27u);
}

TEST_F(SearchResultsAggregatedTest, MembersReportThroughTheAggregate) {
    // Calls the aggregate in its role as the members' delegate, as a member with new rows would.
    // The outer delegate must then see the aggregate as the source, not orders.
    aggregate->searchResultsDidAddNewRows(*orders);
    ASSERT_EQ(delegate->reported.size(), 1u);
    EXPECT_EQ(delegate->reported[0], aggregate.get());
    aggregate->handleFetchError(fnd::Error("x", 7));
    EXPECT_EQ(delegate->errors, (std::vector<long long>{7}));
    // create() made the aggregate the delegate of its members, which is what lets their reports
    // pass through it.
    EXPECT_EQ(customers->delegate(), aggregate);

    aggregate->addSearchResult(std::make_shared<TQMSearchResultsStatic>(), "Empty");
    EXPECT_EQ(aggregate->titleForHeaderInSection(2), "Empty");
    // A member merged later keeps its own delegate and has no title.
    auto later = std::make_shared<TQMSearchResultsStatic>(Items{item("l1")}, nullptr, store);
    aggregate->mergeWith(*later, store);
    // Two original members, the added empty one and the merged one make four. A member without
    // rows still takes up a section.
    EXPECT_EQ(aggregate->numberOfSections(), 4);
    EXPECT_FALSE(aggregate->titleForHeaderInSection(3));
    EXPECT_EQ(later->delegate(), nullptr);

    // Dropping index 0 takes the title along with the member: "Orders" moves from section 1 to 0,
    // and four sections become three.
    fnd::IndexSet drop;
    drop.add(0);
    aggregate->removeSearchResultsAtIndexes(drop);
    EXPECT_EQ(aggregate->numberOfSections(), 3);
    EXPECT_EQ(aggregate->titleForHeaderInSection(0), "Orders");
}

TEST_F(SearchResultsAggregatedTest, ChangesAreIgnoredAndTheirCallbacksNeverRun) {
    int calls = 0;
    aggregate->updateItems(Items{item("c1"), item("o1")}, 3,
                           [&](const std::vector<fnd::IndexPath>&) { ++calls; });
    aggregate->updateItems(Items{item("c1")}, [&](const std::vector<fnd::IndexPath>&) { ++calls; });
    aggregate->updateItem(item("c1"), 0,
                          [&](const ItemPtr&, const std::optional<fnd::IndexPath>&, bool) { ++calls; });
    aggregate->removeItemByClientId("c1", [&](const std::optional<fnd::IndexPath>&) { ++calls; });
    // Waits before comparing, so that a callback put on a queue would be counted too and not just
    // one run at once.
    ASSERT_TRUE(fnd::testing::waitUntilIdle());
    EXPECT_EQ(calls, 0);
    // Removal by several ids is the exception: its callback does run, before the call returns,
    // with an empty list. The optional tells "called with nothing" from "not called".
    std::optional<std::vector<fnd::IndexPath>> removed;
    aggregate->removeItemsByClientIds({"c1", "o1"},
                                      [&](const std::vector<fnd::IndexPath>& p) { removed = p; });
    ASSERT_TRUE(removed);
    EXPECT_TRUE(removed->empty());
    EXPECT_FALSE(aggregate->updateResultsWithItems({item("c1")}));
    aggregate->mergeResults({item("n1")}, nullptr, store);
    EXPECT_EQ(aggregate->count(), 5);
    // Path {0, 0} is c1 in customers. The aggregate's count follows its members, so it falls from
    // 5 to 4.
    aggregate->removeObjectAtIndexPath({0, 0});
    EXPECT_EQ(aggregate->count(), 4) << "removal goes to the member";
}

TEST_F(SearchResultsAggregatedTest, EmptyOnlyWhenEveryMemberIs) {
    // An aggregate without members counts as empty too.
    EXPECT_TRUE(TQMSearchResultsAggregated::create({})->isEmpty());
    auto empty = TQMSearchResultsStatic::singleSection(std::nullopt);
    EXPECT_TRUE(TQMSearchResultsAggregated::create({empty})->isEmpty());
    EXPECT_FALSE(TQMSearchResultsAggregated::create({empty, customers})->isEmpty());
    // A single member wrapped this way becomes a section without a title.
    auto one = TQMSearchResultsAggregated::initWithResults(customers);
    EXPECT_EQ(one->numberOfSections(), 1);
    EXPECT_FALSE(one->titleForHeaderInSection(0));
}

// ---- the collector

const char* kRow =
    R"({"type":"Row","category":"c","community":"n","fields":[{"name":"n","dataType":"int"}]})";

// A paged result: exact row count, pages read on a queue of its own and
// reported to the delegate when they arrive. A row of a page not loaded
// reads as nil and starts that page's fetch.
class PagedFake : public TQMSearchResults {
  public:
    // All items exist from the start, with client ids r0, r1 and so on. A page being "loaded" only
    // means that its number is in loaded_, which lets the reads hand out its items.
    PagedFake(int rows, int pageSize) : rows_(rows), pageSize_(pageSize) {
        auto schema = tq::TQMItemSchema::initWithJSONString(kRow);
        for (int i = 0; i < rows; ++i) {
            auto item = tq::TQMItem::initWithItemSchema(schema);
            item->header()->setClientId("r" + std::to_string(i));
            items_.push_back(item);
        }
    }
    std::int64_t numberOfSections() const override { return 1; }
    std::int64_t numberOfRowsInSection(std::int64_t s) const override { return s == 0 ? rows_ : 0; }
    std::int64_t count() const override { return rows_; }
    // Looks at the last page only, so it can be true while earlier pages are missing.
    // LastPageLoadedFirstStillWaitsForTheMissingPages depends on that.
    bool didReceiveLastPage() const override { return loaded(pages() - 1); }
    // With 250 rows a page, row 260 is on page 1. The read that starts a fetch returns null even
    // if a synchronous fetch has loaded the page by then; the rows are announced through the
    // delegate. The row isn't checked against the count, so callers must stay below
    // numberOfRowsInSection().
    ItemPtr objectForRowAtIndexPath(const fnd::IndexPath& path) override {
        int page = static_cast<int>(path.row()) / pageSize_;
        if (loaded(page)) return items_[path.row()];
        fetch(page);
        return nullptr;
    }
    // Loads a page at once, as scrolling would have.
    void preload(int page) {
        // Marks the page as loaded without telling the delegate, so a test can set up its starting
        // state unnoticed by a collector.
        std::lock_guard lock(mutex_);
        loaded_.insert(page);
    }
    void fetch(int page) {
        {
            std::lock_guard lock(mutex_);
            // A page already on its way, or held, isn't requested again, so repeated reads of its
            // missing rows lead to one load and one report.
            if (!fetching_.insert(page).second) return;
            // Held pages wait for release(), as a slow server's would.
            if (hold) {
                held_.push_back(page);
                return;
            }
        }
        // Runs after the lock is released: a synchronous load takes mutex_ again, which a
        // std::mutex doesn't allow on the same thread.
        load(page);
    }
    void release() {
        std::vector<int> pages;
        {
            // Clears hold and takes the waiting pages in one locked step, so a page is either in
            // this batch or fetched without waiting. The loads follow outside the lock because
            // they need it themselves.
            std::lock_guard lock(mutex_);
            hold = false;
            pages.swap(held_);
        }
        for (int page : pages) load(page);
    }
    void load(int page) {
        // A queued load must not keep the result alive. It locks the weak pointer first and
        // touches members only if that succeeds, so the fake has to be owned by a shared_ptr;
        // otherwise a load does nothing.
        std::weak_ptr<TQMSearchResults> weak = weak_from_this();
        auto load = [this, weak, page] {
            auto self = weak.lock();
            if (!self) return;
            // Reads and clears the flag in one step, so setting it fails exactly one load.
            bool fail = failNext.exchange(false);
            {
                std::lock_guard lock(mutex_);
                // Done on failure as well. If the page stayed in fetching_, a second fetch() of it
                // would return at once and no retry could happen.
                fetching_.erase(page);
                if (!fail) loaded_.insert(page);
            }
            // The delegate is called with mutex_ released, because it may read rows from inside
            // the report and those reads lock it.
            auto d = delegate();
            if (!d) return;
            if (fail) {
                d->handleFetchError(fnd::Error("", 0));
            } else {
                d->searchResultsDidAddNewRows(*this);
            }
        };
        // A synchronous result reports the page from inside the read that asked for it.
        if (synchronous) {
            load();
        } else {
            queue_->async(load);
        }
    }
    bool synchronous = false;
    bool hold = false;  // guarded by mutex_ once the collector runs
    // Rounds up so that a partly filled last page counts: 600 rows by 250 give 849 / 250 = 3
    // pages, 300 rows give 2 and 10 rows give 1.
    int pages() const { return (rows_ + pageSize_ - 1) / pageSize_; }
    std::atomic<bool> failNext{false};

  private:
    // Takes the lock itself, so it must not be called with mutex_ held.
    bool loaded(int page) const {
        std::lock_guard lock(mutex_);
        return loaded_.count(page) > 0;
    }
    int rows_, pageSize_;
    // Filled in the constructor and not changed afterwards, which is why reads use it without the
    // lock.
    Items items_;
    mutable std::mutex mutex_;
    // loaded_ has the pages whose rows can be read; fetching_ has those requested and not yet
    // finished, held ones included.
    std::set<int> loaded_, fetching_;
    std::vector<int> held_;
    std::shared_ptr<fnd::DispatchQueue> queue_ = fnd::DispatchQueue::serial("paged-fake");
};

class SearchResultsCollectorTest : public ::testing::Test {
  protected:
    void SetUp() override { tq::TQMDataManager::sharedInstance(); }
    // Lets queued work finish before the next test, so a late callback can't run into it.
    void TearDown() override { ASSERT_TRUE(fnd::testing::waitUntilIdle()); }

    // Shared between the test and the callback, which keeps it alive if the callback runs after
    // the test body has ended. The mutex guards the other fields.
    struct Outcome {
        std::mutex mutex;
        int calls = 0;
        int nilCalls = 0;
        Items items;
        std::thread::id thread;
        bool onOnlineQueue = false;
    };
    TQMSearchResultsCollector::Callback recorder(std::shared_ptr<Outcome> out) {
        return [out](TQMSearchResultsCollector&, const std::optional<Items>& items) {
            std::lock_guard lock(out->mutex);
            // No list means a fetch error. It is counted apart and leaves the items alone, so an
            // error can't pass for an empty result.
            if (!items) {
                ++out->nilCalls;
                return;
            }
            ++out->calls;
            out->items = *items;
            out->thread = std::this_thread::get_id();
            out->onOnlineQueue = tq::TQMDataManager::sharedInstance()->asyncOnlineQueue()->isCurrent();
        };
    }
    // Compares length and every position with r0, r1 and so on, so a missing, doubled or misplaced
    // row fails alike.
    static bool inOrder(const Items& items, int n) {
        if (static_cast<int>(items.size()) != n) return false;
        for (int i = 0; i < n; ++i) {
            if (idOf(items[static_cast<std::size_t>(i)]) != "r" + std::to_string(i)) return false;
        }
        return true;
    }
};

TEST_F(SearchResultsCollectorTest, PagesAreWalkedAsTheyArriveAndTheCallbackRunsOnce) {
    // Three pages: rows 0 to 249, 250 to 499 and 500 to 599. The test fetches only page 0; pages 1
    // and 2 can come only from the collector reading a row in them.
    auto paged = std::make_shared<PagedFake>(600, 250);
    auto out = std::make_shared<Outcome>();
    auto collector = TQMSearchResultsCollector::collect(paged, recorder(out));
    // collect() makes the collector the result's delegate, and the page reports drive the walk
    // from there.
    EXPECT_EQ(paged->delegate(), collector);
    EXPECT_FALSE(collector->collectedAllData(*paged));
    paged->fetch(0);  // the result's own first page
    ASSERT_TRUE(fnd::testing::waitUntilIdle());
    std::lock_guard lock(out->mutex);
    EXPECT_EQ(out->calls, 1);
    EXPECT_TRUE(inOrder(out->items, 600));
    EXPECT_TRUE(collector->collectedAllData(*paged));
    // A further report calls nothing.
    collector->searchResultsDidAddNewRows(*paged);
    EXPECT_EQ(out->calls, 1);
}

TEST_F(SearchResultsCollectorTest, LastPageLoadedFirstStillWaitsForTheMissingPages) {
    auto paged = std::make_shared<PagedFake>(600, 250);
    // With only page 2 loaded the result says it has its last page, while rows 0 to 499 are still
    // missing. The collector must not take that answer as complete. No page is fetched by the
    // test, so the walk has to ask for 0 and 1 itself.
    paged->preload(2);
    ASSERT_TRUE(paged->didReceiveLastPage());
    auto out = std::make_shared<Outcome>();
    auto collector = TQMSearchResultsCollector::collect(paged, recorder(out));
    ASSERT_TRUE(fnd::testing::waitUntilIdle());
    std::lock_guard lock(out->mutex);
    EXPECT_EQ(out->calls, 1);
    EXPECT_TRUE(inOrder(out->items, 600)) << out->items.size() << " items";
}

TEST_F(SearchResultsCollectorTest, AStaticResultIsCollectedWholeOnce) {
    auto schema = tq::TQMItemSchema::initWithJSONString(kRow);
    Items rows;
    for (int i = 0; i < 3; ++i) {
        auto item = tq::TQMItem::initWithItemSchema(schema);
        item->header()->setClientId("r" + std::to_string(i));
        rows.push_back(item);
    }
    auto out = std::make_shared<Outcome>();
    // The result is passed as a temporary, so the test holds no reference of its own while the
    // collector works.
    auto collector = TQMSearchResultsCollector::collect(TQMSearchResultsStatic::singleSection(rows), recorder(out));
    ASSERT_TRUE(fnd::testing::waitUntilIdle());
    std::lock_guard lock(out->mutex);
    EXPECT_EQ(out->calls, 1);
    EXPECT_TRUE(inOrder(out->items, 3)) << out->items.size() << " items";
}

TEST_F(SearchResultsCollectorTest, FetchErrorCallsBackWithNone) {
    auto paged = std::make_shared<PagedFake>(600, 250);
    auto out = std::make_shared<Outcome>();
    auto collector = TQMSearchResultsCollector::collect(paged, recorder(out));
    // Fails just the next load, that of page 0. The second fetch(0) further down succeeds and the
    // walk then goes through all three pages.
    paged->failNext = true;
    paged->fetch(0);
    ASSERT_TRUE(fnd::testing::waitUntilIdle());
    {
        std::lock_guard lock(out->mutex);
        EXPECT_EQ(out->nilCalls, 1);
        EXPECT_EQ(out->calls, 0);
    }
    // The collector still waits: a later page can finish it.
    paged->fetch(0);
    ASSERT_TRUE(fnd::testing::waitUntilIdle());
    std::lock_guard lock(out->mutex);
    EXPECT_EQ(out->calls, 1);
    EXPECT_TRUE(inOrder(out->items, 600));
}

TEST_F(SearchResultsCollectorTest, CompleteResultIsWalkedOnTheOnlineQueue) {
    // 300 rows make two pages, both preloaded. No page report will come, so collect() must start
    // the walk by itself.
    auto paged = std::make_shared<PagedFake>(300, 250);
    paged->preload(0);
    paged->preload(1);
    auto out = std::make_shared<Outcome>();
    auto collector = TQMSearchResultsCollector::collect(paged, recorder(out));
    ASSERT_TRUE(fnd::testing::waitUntilIdle());
    std::lock_guard lock(out->mutex);
    EXPECT_EQ(out->calls, 1);
    EXPECT_TRUE(inOrder(out->items, 300));
    // Even with every row at hand the callback runs on another thread and not in the caller of
    // collect().
    EXPECT_NE(out->thread, std::this_thread::get_id());
    EXPECT_TRUE(out->onOnlineQueue);
}

TEST_F(SearchResultsCollectorTest, RowsReportedFromInsideAReadAreCollectedOnce) {
    auto paged = std::make_shared<PagedFake>(600, 250);
    // Each report now arrives while the read that caused it is still running: reading a row of
    // page 1 loads the page and calls the collector again from within. Rows taken by the inner
    // call must not be taken again by the outer one.
    paged->synchronous = true;
    auto out = std::make_shared<Outcome>();
    auto collector = TQMSearchResultsCollector::collect(paged, recorder(out));
    paged->fetch(0);
    // No wait is needed here, since fetch(0) returns only after the whole chain of nested reports.
    std::lock_guard lock(out->mutex);
    EXPECT_EQ(out->calls, 1);
    EXPECT_TRUE(inOrder(out->items, 600)) << out->items.size() << " items";
}

TEST_F(SearchResultsCollectorTest, ACollectorNobodyKeepsNeverCallsBack) {
    auto paged = std::make_shared<PagedFake>(10, 250);
    auto out = std::make_shared<Outcome>();
    // The returned pointer is dropped, so the collector is gone by the next line. The page still
    // loads but finds no delegate to tell.
    TQMSearchResultsCollector::collect(paged, recorder(out));
    EXPECT_EQ(paged->delegate(), nullptr);
    paged->fetch(0);
    ASSERT_TRUE(fnd::testing::waitUntilIdle());
    std::lock_guard lock(out->mutex);
    EXPECT_EQ(out->calls, 0);
}


// ---- aggregates under the collector

// A member whose rows leave the store ends the walk of the aggregate all the
// same, whatever kind stands beside it: the member holding the row decides.
TEST_F(SearchResultsAggregatedTest, ARowGoneFromADynamicMemberIsPassedOverBesideAnyKind) {
    // Page 0 is ready and page 1, rows 250 to 299, has to be fetched during the walk. The walk
    // must wait for that null row but not for the deleted one.
    auto paged = std::make_shared<PagedFake>(300, 250);
    paged->preload(0);
    struct Case {
        const char* name;
        std::shared_ptr<TQMSearchResults> beside;
        // Rows expected in the end: o2 alone from the dynamic member, plus all rows of the other
        // one, so 4 and 301.
        std::size_t rows;
    };
    const Case cases[] = {{"a list in memory", customers, 1 + 3}, {"a paged set", paged, 1 + 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous round deleted o1, so it is put back to give each case the same two rows.
        ASSERT_TRUE(write("insert or replace into north_sales_Account (h_clientId, h_type, code, name) values "
                          "('o1', 'Account', 'o1', 'o1')",
                          {}));
        auto dynamic = TQMSearchResultsDynamic::create("from north_sales_Account t", std::string("t"), false,
                                                       std::vector<tq::TQMSchemaFieldPtr>{}, "name", "Account",
                                                       false, store);
        ASSERT_EQ(dynamic->count(), 2);
        // o1 leaves the store after the dynamic member counted it.
        ASSERT_TRUE(write("delete from north_sales_Account where h_clientId = 'o1'", {}));
        auto both = TQMSearchResultsAggregated::create({dynamic, c.beside});
        auto done = std::make_shared<std::atomic<bool>>(false);
        auto kept = std::make_shared<Items>();
        auto collector = tq::results::TQMSearchResultsCollector::collect(
            both, [done, kept](TQMSearchResultsCollector&, const std::optional<Items>& items) {
                if (!items) return;
                *kept = *items;
                // Set after the list is stored, so the waiting test reads kept only once it is
                // complete.
                done->store(true);
            });
        // The test reports for the dynamic member, through the aggregate, to get the walk going.
        both->searchResultsDidAddNewRows(*dynamic);
        ASSERT_TRUE(fnd::testing::runUntil([&] { return done->load(); }, 10)) << "the walk never ended";
        EXPECT_EQ(kept->size(), c.rows);
        EXPECT_EQ(idOf(kept->front()), "o2");
    }
}

// A live list (rows in memory, changed on the main queue only) beside a
// paged set whose next page is slow.
class LiveListFake : public TQMSearchResults {
  public:
    explicit LiveListFake(const std::vector<std::string>& ids) {
        for (const auto& id : ids) rows_.push_back(row(id));
    }
    std::int64_t numberOfSections() const override { return 1; }
    // Counting rows is noted as a read just like fetching one, and count() comes through here as
    // well.
    std::int64_t numberOfRowsInSection(std::int64_t s) const override {
        noteRead();
        return s == 0 ? static_cast<std::int64_t>(rows_.size()) : 0;
    }
    std::int64_t count() const override { return numberOfRowsInSection(0); }
    bool didReceiveLastPage() const override { return true; }
    // Names the main queue as the place for reads. rows_ has no lock, so a reader has to go there.
    std::shared_ptr<fnd::DispatchQueue> readQueue() const override { return fnd::DispatchQueue::main(); }
    ItemPtr objectForRowAtIndexPath(const fnd::IndexPath& path) override {
        noteRead();
        return path.row() < rows_.size() ? rows_[path.row()] : nullptr;
    }
    // A new message, newest first, told as the live list tells it.
    void arrive(const std::string& id) {
        // Inserting at the front moves every present row down by one, so a position remembered by
        // a walk now points at another row.
        rows_.insert(rows_.begin(), row(id));
        reportNewRows();
    }
    void tell() { reportNewRows(); }
    // Atomic because the reads it is meant to catch come from other threads, and mutable because
    // const reads count too.
    mutable std::atomic<int> readsOffMain{0};

  private:
    static ItemPtr row(const std::string& id) {
        auto item = tq::TQMItem::initWithItemSchema(tq::TQMItemSchema::initWithJSONString(kRow));
        item->header()->setClientId(id);
        return item;
    }
    void noteRead() const {
        if (!fnd::DispatchQueue::main()->isCurrent()) ++readsOffMain;
    }
    Items rows_;
};

TEST_F(SearchResultsCollectorTest, AMessageArrivingDuringTheWalkIsHandedOnceAndTheLiveListIsReadOnMain) {
    auto live = std::make_shared<LiveListFake>(std::vector<std::string>{"m3", "m2", "m1"});
    auto paged = std::make_shared<PagedFake>(300, 250);
    paged->preload(0);
    // Set before the collector exists, since from then on hold may only be touched under mutex_.
    paged->hold = true;
    auto both = TQMSearchResultsAggregated::create({live, paged});
    live->tell();  // its load has ended
    auto out = std::make_shared<Outcome>();
    auto collector = TQMSearchResultsCollector::collect(both, recorder(out));
    // The first walk takes the live rows and the first page, then waits for page 1.
    ASSERT_TRUE(fnd::testing::runUntil([&] {
        // The live list is read on the main queue, which moves on only when this thread drains it.
        fnd::testing::drainMainQueue();
        return collector->allValues().size() == 253;
    }, 10));
    // m4 takes index 0 and m3 moves to 1, while the walk has already taken 3 + 250 = 253 rows and
    // waits for page 1.
    live->arrive("m4");
    fnd::testing::drainMainQueue();
    paged->release();
    ASSERT_TRUE(fnd::testing::runUntil([&] {
        fnd::testing::drainMainQueue();
        // The lock ends with each call of the condition, which leaves the callback room to store
        // its result between two checks.
        std::lock_guard lock(out->mutex);
        return out->calls == 1;
    }, 10));
    std::lock_guard lock(out->mutex);
    const auto got = resultstest::ids(out->items);
    // 253 rows from before, m4 and the 50 rows of page 1 make 304.
    EXPECT_EQ(got.size(), 304u);
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()).size(), got.size()) << "a row handed twice";
    EXPECT_EQ(std::count(got.begin(), got.end(), "m4"), 1) << "the new message";
    EXPECT_EQ(live->readsOffMain.load(), 0) << "the live list was read off the main queue";
}

// The same item may stand twice in one list (here in the live list and in
// the paged set's slow page): after the rows moved under the walk, the reread
// passes over each row as often as it was handed over, not every row of that
// identity, so the second one still comes.
TEST_F(SearchResultsCollectorTest, ARowWhoseIdentityWasHandedBeforeStillComesAfterTheRowsMoved) {
    // r260 is also row 260 of the paged set, on the held page 1. So it has been handed over once,
    // from the live list, when the rows move.
    auto live = std::make_shared<LiveListFake>(std::vector<std::string>{"m3", "r260", "m2"});
    auto paged = std::make_shared<PagedFake>(300, 250);
    paged->preload(0);
    paged->hold = true;
    auto both = TQMSearchResultsAggregated::create({live, paged});
    live->tell();
    auto out = std::make_shared<Outcome>();
    auto collector = TQMSearchResultsCollector::collect(both, recorder(out));
    ASSERT_TRUE(fnd::testing::runUntil([&] {
        fnd::testing::drainMainQueue();
        return collector->allValues().size() == 253;
    }, 10));
    live->arrive("m4");
    fnd::testing::drainMainQueue();
    paged->release();
    ASSERT_TRUE(fnd::testing::runUntil([&] {
        fnd::testing::drainMainQueue();
        std::lock_guard lock(out->mutex);
        return out->calls == 1;
    }, 10));
    std::lock_guard lock(out->mutex);
    const auto got = resultstest::ids(out->items);
    // Four live rows and 300 paged ones; r260 counts in both.
    EXPECT_EQ(got.size(), 304u);
    EXPECT_EQ(std::count(got.begin(), got.end(), "r260"), 2) << "the live row and the paged row";
    EXPECT_EQ(std::count(got.begin(), got.end(), "m4"), 1);
    // r0 was handed over before m4 came, so the reread must pass over it.
    EXPECT_EQ(std::count(got.begin(), got.end(), "r0"), 1);
}
}  // namespace

// Every kind of result set, told to a delegate that starts listening before
// or after the kind's rows, its answer of no rows or its failure are in: a
// collector (what the grids and the report use) or a screen (which reads what
// is there when it takes the result, then redraws on each report). Each ends
// with the rows or with the failure, exactly once. Answers that would come in
// by themselves are held back (their queue waits at a gate, or the main queue
// is not run) until the delegate listens. A collector also walks rows that
// change in the store between the answer and its walk.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "datamodel/TQMItemHeader.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/RunLoopTesting.h"
#include "net/Reachability.h"
#include "results/PagingServerFixture.h"
#include "results/TQMFunctionRunner.h"
#include "results/TQMSearchResultsAggregated.h"
#include "results/TQMSearchResultsCollector.h"
#include "results/TQMSearchResultsDynamic.h"
#include "results/TQMSearchResultsFilteredItemModel.h"
#include "results/TQMSearchResultsHTTP.h"
#include "results/TQMSearchResultsOnline.h"
#include "results/TQMSearchResultsRTFunction.h"
#include "results/TQMSearchResultsSQLitePaginated.h"
#include "results/TQMSearchResultsStatic.h"
#include "statements/TQMFunction.h"
#include "statements/TQMQueryFilter.h"

namespace {

using tq::results::TQMSearchResults;
using ResultsPtr = std::shared_ptr<TQMSearchResults>;

constexpr const char* kLateCustomer =
    R"({"type": "Customer", "name": "Customer", "category": "main", "community": "Acme",
        "fields": [{"name": "customerNo", "dataType": "string", "primary": true},
                   {"name": "name", "dataType": "string"}, {"name": "city", "dataType": "string"}]})";

// Holds queues back: each queue closed on runs nothing sent after close()
// until open().
class LateQueueGate : public std::enable_shared_from_this<LateQueueGate> {
  public:
    void close(const std::shared_ptr<fnd::DispatchQueue>& queue) {
        {
            std::lock_guard lock(mutex_);
            open_ = false;
        }
        // A barrier holds every later block of a concurrent queue; on a
        // serial queue any block does.
        queue->barrierAsync([self = shared_from_this()] {
            std::unique_lock lock(self->mutex_);
            self->changed_.wait(lock, [&] { return self->open_; });
        });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
};

// What the listener ended with.
struct LateHeard {
    std::mutex mutex;
    std::vector<std::optional<std::int64_t>> endings;  // rows counted, or none for a failure
    std::vector<bool> onMain;                          // each ending's thread
    std::int64_t countAtEnd = -1;                      // the result's count when the last ending came
    void record(std::optional<std::int64_t> ending, std::int64_t count = -1) {
        std::lock_guard lock(mutex);
        endings.push_back(ending);
        onMain.push_back(fnd::DispatchQueue::current() == fnd::DispatchQueue::main());
        countAtEnd = count;
    }
    std::vector<std::optional<std::int64_t>> all() {
        std::lock_guard lock(mutex);
        return endings;
    }
    std::vector<bool> threads() {
        std::lock_guard lock(mutex);
        return onMain;
    }
};

// A screen: takes the result, reads what is there when the result has all
// its rows, and reads again on each report; a failure ends it.
class LateScreen : public tq::results::TQMSearchResultsDelegate,
                   public std::enable_shared_from_this<LateScreen> {
  public:
    explicit LateScreen(std::shared_ptr<LateHeard> heard) : heard_(std::move(heard)) {}
    void listen(const ResultsPtr& results) {
        results_ = results;
        results->setDelegate(shared_from_this());
        if (results->didReceiveLastPage()) read(*results);
    }
    void searchResultsDidAddNewRows(TQMSearchResults& results) override { read(results); }
    bool implementsHandleFetchError() const override { return true; }
    void handleFetchError(const fnd::Error&) override { heard_->record(std::nullopt); }

  private:
    void read(TQMSearchResults& results) {
        // Only a complete list is an ending; a first page is not.
        if (results.didReceiveLastPage()) heard_->record(results.count());
    }
    std::shared_ptr<LateHeard> heard_;
    ResultsPtr results_;
};

enum class LateWhen { Before, After };
enum class LateAnswer {
    Rows,
    NoRows,  // a complete answer without rows
    Failure,
    Changed,  // rows, then the store changes before the collector walks them
};
enum class LateListener { Collector, Screen };

class LateDelegateTest : public resultstest::PagingServerFixture {
  public:
    LateDelegateTest() : PagingServerFixture(kLateCustomer) {}

  protected:
    void SetUp() override {
        PagingServerFixture::SetUp();
        if (HasFatalFailure()) return;
        tq::results::registerFunctionRunner();
        fnd::UserDefaults::standard().setObject("zelmoreLoginToken", fnd::Value(tokenSync->token));
        tq::results::Items customers;
        for (const char* id : {"c2", "c1", "c3"}) {
            auto item = tq::TQMItem::initWithType(
                "Customer", {{"customerNo", fnd::Value(id)}, {"name", fnd::Value(std::string("Name ") + id)}},
                std::nullopt);
            item->header()->setClientId(id);
            item->header()->setRevisionId("r1");
            customers.push_back(item);
        }
        fnd::Array values;
        for (const auto& item : customers) values.emplace_back(item);
        ASSERT_TRUE(store->saveItemsFromArray(values, false));
        localCustomers = customers;
        table = schema->tableName();
        settle();
    }
    void TearDown() override {
        if (server) server->releaseStalls();
        fnd::UserDefaults::standard().removeObjectForKey("zelmoreLoginToken");
        PagingServerFixture::TearDown();
    }
    static void settle() {
        for (int pass = 0; pass < 4; ++pass) {
            fnd::testing::waitUntilIdle();
            fnd::testing::drainMainQueue();
        }
    }

  public:
    // What the kinds are made of.
    std::shared_ptr<tq::TQMItem> filteredFunction() const {
        auto f = std::make_shared<tq::TQMFunction>();
        f->setDataDict(
            {{"functionType", fnd::Value("/Function/functionType[FilteredItemModelSQLiteQuery]")},
             {"itemType", fnd::Value("Customer")},
             {"function", fnd::Value(R"({"selectCore": "from )" + table + R"( t", "tableAlias": "t"})")}});
        f->header()->setClientId("fn-customers");
        return f;
    }
    std::shared_ptr<tq::TQMItem> emptyFilteredFunction() const {
        auto f = filteredFunction();
        f->setValueForKey("function", fnd::Value(R"({"selectCore": "from )" + table +
                                                 R"( t where t.city = 'Nowhere'", "tableAlias": "t"})"));
        return f;
    }
    void saveCustomers(int first, int count) {
        fnd::Array values;
        for (int n = first; n < first + count; ++n) {
            const std::string id = "m" + std::to_string(n);
            auto item = tq::TQMItem::initWithType(
                "Customer", {{"customerNo", fnd::Value(id)}, {"name", fnd::Value("More " + id)}},
                std::nullopt);
            item->header()->setClientId(id);
            item->header()->setRevisionId("r1");
            values.emplace_back(item);
        }
        ASSERT_TRUE(store->saveItemsFromArray(values, false));
        added.insert(added.end(), values.begin(), values.end());
    }
    // The three customers alone again, after a case changed them.
    void restoreCustomers() {
        if (!added.empty()) {
            ASSERT_TRUE(store->deleteItems(added));
        }
        added.clear();
        fnd::Array values;
        for (const auto& item : localCustomers) values.emplace_back(item);
        ASSERT_TRUE(store->saveItemsFromArray(values, false));
        settle();
    }
    ResultsPtr http() {
        return tq::results::TQMSearchResultsHTTP::initWithUrl(server->baseUrl() + "/ext/http/mixed",
                                                              tq::results::SearchResultsHTTPMethod::get,
                                                              std::nullopt, std::nullopt);
    }

    using PagingServerFixture::store;
    tq::results::Items localCustomers;
    fnd::Array added;  // customers a case added
    std::string table;
    std::string savedToken;  // the login token while a case runs without it
};

// How a kind's answer is held back until its delegate listens.
enum class LateHold {
    None,           // complete when made: there is no later answer
    MainQueue,      // the kind tells on the main queue: it is not run meanwhile
    CallbackQueue,  // the store's callback queue, where the server kinds answer
    PageQueue,      // the local paged kind's own queue
};

struct LateKind {
    const char* name;
    std::function<ResultsPtr(LateDelegateTest&)> make;
    LateHold hold;
    std::int64_t rows;
    bool canFail;  // a failure this test can bring about
    std::function<ResultsPtr(LateDelegateTest&)> makeEmpty =
        nullptr;  // the kind over no rows, where it can be
    // A change of the store made after the rows are in and before the
    // collector walks them, and the rows it ends with then (-1: as many as
    // the result counts when it ends).
    std::function<void(LateDelegateTest&)> change = nullptr;
    std::int64_t rowsAfterChange = 0;
    bool readOnMain = false;  // the kind is read on the main thread only
};

TEST_F(LateDelegateTest, EveryKindEndsItsDelegateWithTheRowsOrTheFailureExactlyOnce) {
    using namespace tq::results;
    const std::vector<LateKind> kinds = {
        {"static",
         [](LateDelegateTest& t) -> ResultsPtr {
             return std::make_shared<TQMSearchResultsStatic>(t.localCustomers, nullptr, t.store);
         },
         LateHold::None, 3, false,
         [](LateDelegateTest& t) -> ResultsPtr {
             return std::make_shared<TQMSearchResultsStatic>(Items{}, nullptr, t.store);
         }},
        {"dynamic",
         [](LateDelegateTest& t) -> ResultsPtr {
             return TQMSearchResultsDynamic::create("from " + t.table + " t", std::string("t"), false,
                                                    std::vector<tq::TQMSchemaFieldPtr>{}, std::string("name"),
                                                    std::string("Customer"), false, t.store);
         },
         LateHold::None, 3, false,
         [](LateDelegateTest& t) -> ResultsPtr {
             return TQMSearchResultsDynamic::create("from " + t.table + " t where t.city = 'Nowhere'",
                                                    std::string("t"), true,
                                                    std::vector<tq::TQMSchemaFieldPtr>{}, std::string("name"),
                                                    std::string("Customer"), false, t.store);
         },
         [](LateDelegateTest& t) {
             // The first row, read only when asked for, leaves the store.
             ASSERT_TRUE(t.store->deleteItems(fnd::Array{fnd::Value(t.localCustomers[1])}));
         },
         2},
        {"local paged",
         [](LateDelegateTest& t) -> ResultsPtr {
             return TQMSearchResultsSQLitePaginated::create("from " + t.table + " t", std::string("t"), false,
                                                            std::string("name"), true, "Customer", nullptr,
                                                            false, 100, false, std::nullopt, false);
         },
         LateHold::PageQueue, 3, false,
         [](LateDelegateTest& t) -> ResultsPtr {
             return TQMSearchResultsSQLitePaginated::create(
                 "from " + t.table + " t where t.city = 'Nowhere'", std::string("t"), true,
                 std::string("name"), true, "Customer", nullptr, false, 100, false, std::nullopt, false);
         }},
        {"filtered model",
         [](LateDelegateTest& t) -> ResultsPtr {
             return TQMSearchResultsFilteredItemModel::initWithFunction(t.filteredFunction(),
                                                                        std::string("name"), true);
         },
         LateHold::MainQueue, 3, false,
         [](LateDelegateTest& t) -> ResultsPtr {
             return TQMSearchResultsFilteredItemModel::initWithFunction(t.emptyFilteredFunction(),
                                                                        std::string("name"), true);
         },
         [](LateDelegateTest& t) {
             // The model inserts these on the main queue while the
             // collector's first walk is on its way.
             t.saveCustomers(0, 300);
         },
         -1, true},
        {"HTTP", [](LateDelegateTest& t) -> ResultsPtr { return t.http(); }, LateHold::MainQueue, 2, true},
        {"aggregated",
         [](LateDelegateTest& t) -> ResultsPtr {
             return TQMSearchResultsAggregated::create({t.http()}, {"People"});
         },
         LateHold::MainQueue, 2, true},
        {"real-time",
         [](LateDelegateTest& t) -> ResultsPtr {
             return TQMSearchResultsRTFunction::initWithWithParams(fnd::Dictionary{}, "customerFeed",
                                                                   "Customer", std::string("name"), true,
                                                                   5000, false, t.store);
         },
         LateHold::CallbackQueue, 1200, true},
        {"online",
         [](LateDelegateTest& t) -> ResultsPtr {
             return TQMSearchResultsOnline::initWithWithParams(fnd::Dictionary{}, std::string("customerList"),
                                                               nullptr, "Customer", std::nullopt, true, 50,
                                                               false, t.store);
         },
         LateHold::CallbackQueue, 50, true,
         [](LateDelegateTest& t) -> ResultsPtr {
             // The server finds nothing: its first page is the last, without items.
             return TQMSearchResultsOnline::initWithWithParams(
                 fnd::Dictionary{}, std::string("customerList"),
                 tq::TQMQueryFilter::withFilter(
                     tq::TQMFilter::initWithField("city", fnd::Value("Nowhere"), 8)),
                 "Customer", std::nullopt, true, 50, false, t.store);
         }},
    };
    for (const auto& kind : kinds) {
        for (const LateAnswer answer :
             {LateAnswer::Rows, LateAnswer::NoRows, LateAnswer::Failure, LateAnswer::Changed}) {
            if (answer == LateAnswer::Failure && !kind.canFail) continue;
            if (answer == LateAnswer::NoRows && !kind.makeEmpty) continue;
            if (answer == LateAnswer::Changed && !kind.change) continue;
            for (const LateWhen when : {LateWhen::Before, LateWhen::After}) {
                if (when == LateWhen::After && (kind.hold == LateHold::None || answer == LateAnswer::Changed))
                    continue;
                for (const LateListener listener : {LateListener::Collector, LateListener::Screen}) {
                    // The screen reads counts, not rows: a changed row is the collector's.
                    if (answer == LateAnswer::Changed && listener == LateListener::Screen) continue;
                    const char* answered = answer == LateAnswer::Rows      ? ", rows "
                                           : answer == LateAnswer::NoRows  ? ", no rows "
                                           : answer == LateAnswer::Failure ? ", a failure "
                                                                           : ", rows changed under the walk ";
                    SCOPED_TRACE(std::string(kind.name) + answered +
                                 (when == LateWhen::Before ? "before" : "after") + " the " +
                                 (listener == LateListener::Collector ? "collector" : "screen") + " listens");
                    // Offline, the server kinds fail at once; without a
                    // token the HTTP kind sends nothing and fails.
                    if (answer == LateAnswer::Failure) {
                        net::Reachability::configure(net::Reachability::kNotReachable);
                        tokenSync->token.swap(savedToken);
                    }
                    auto gate = std::make_shared<LateQueueGate>();
                    if (when == LateWhen::After && kind.hold == LateHold::CallbackQueue)
                        gate->close(store->asyncCallbackQueue());
                    if (when == LateWhen::After && kind.hold == LateHold::PageQueue)
                        gate->close(TQMSearchResultsSQLitePaginated::pageQueue());

                    auto results = answer == LateAnswer::NoRows ? kind.makeEmpty(*this) : kind.make(*this);
                    ASSERT_TRUE(results);
                    if (when == LateWhen::Before) {
                        if (answer != LateAnswer::Failure) {
                            ASSERT_TRUE(fnd::testing::runUntil(
                                [&] { return results->hasReportedRows() || results->didReceiveLastPage(); },
                                20));
                        }
                        settle();
                    }
                    if (answer == LateAnswer::Changed) {
                        ASSERT_NO_FATAL_FAILURE(kind.change(*this));
                    }

                    auto heard = std::make_shared<LateHeard>();
                    std::shared_ptr<TQMSearchResultsCollector> collector;
                    std::shared_ptr<LateScreen> screen;
                    if (listener == LateListener::Collector) {
                        std::weak_ptr<TQMSearchResults> weakResults = results;
                        collector = TQMSearchResultsCollector::collect(
                            results, [heard, weakResults](TQMSearchResultsCollector&,
                                                          const std::optional<Items>& rows) {
                                const auto held = weakResults.lock();
                                heard->record(rows ? std::optional<std::int64_t>(
                                                         static_cast<std::int64_t>(rows->size()))
                                                   : std::nullopt,
                                              held ? held->count() : -1);
                            });
                    } else {
                        screen = std::make_shared<LateScreen>(heard);
                        screen->listen(results);
                    }
                    gate->open();
                    if (answer != LateAnswer::Failure)
                        fnd::testing::runUntil([&] { return !heard->all().empty(); }, 20);
                    settle();

                    std::optional<std::int64_t> rows;
                    if (answer == LateAnswer::Rows) rows = kind.rows;
                    if (answer == LateAnswer::NoRows) rows = 0;
                    if (answer == LateAnswer::Changed)
                        rows = kind.rowsAfterChange >= 0 ? kind.rowsAfterChange : heard->countAtEnd;
                    EXPECT_EQ(heard->all(), std::vector<std::optional<std::int64_t>>{rows});
                    if (kind.readOnMain) {
                        for (const bool onMain : heard->threads())
                            EXPECT_TRUE(onMain) << "read off the main thread";
                    }

                    if (answer == LateAnswer::Failure) {
                        net::Reachability::configure(net::Reachability::kReachableViaWiFi);
                        tokenSync->token.swap(savedToken);
                    }
                    collector.reset();
                    screen.reset();
                    results.reset();
                    settle();
                    if (answer == LateAnswer::Changed) {
                        ASSERT_NO_FATAL_FAILURE(restoreCustomers());
                    }
                }
            }
        }
    }
}

}  // namespace

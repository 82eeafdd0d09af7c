// Online query results against the loopback server's data query endpoint
// ("paging" dataset, server function "customerList"), on the manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/ScopedManualClock.h"
#include "net/Reachability.h"
#include "results/PagingServerFixture.h"
#include "results/ResultsTestSupport.h"
#include "results/TQMSearchResultsCollector.h"
#include "results/TQMSearchResultsOnline.h"
#include "syncserver/SyncServer.h"
#include "syncserver/TestHttp.h"

namespace {

using tq::results::Items;
using tq::results::TQMSearchResultsCollector;
using tq::results::TQMSearchResultsOnline;

constexpr const char* kOnlineCustomer =
    R"({"type": "Customer", "name": "Customer", "category": "main", "community": "Acme",
        "fields": [{"name": "customerNo", "dataType": "string", "primary": true},
                   {"name": "name", "dataType": "string"}, {"name": "city", "dataType": "string"},
                   {"name": "region", "dataType": "string"}, {"name": "score", "dataType": "int"}]})";


class StateRecorder : public tq::results::TQMSearchResultsDelegate {
  public:
    void searchResultsDidAddNewRows(tq::results::TQMSearchResults&) override {
        std::lock_guard lock(mutex);
        ++newRows;
    }
    bool implementsDidChangeState() const override { return true; }
    void searchResultsDidChangeState(std::int64_t state, const fnd::Dictionary& data, std::int64_t) override {
        std::lock_guard lock(mutex);
        states.push_back(state);
        const auto reason = data.find("reason");
        reasons.push_back(reason == data.end() ? "" : reason->second.stringValue());
    }
    bool implementsHandleFetchError() const override { return true; }
    void handleFetchError(const fnd::Error& error) override {
        std::lock_guard lock(mutex);
        const auto reason = error.userInfo().find("reason");
        errors.push_back(reason == error.userInfo().end() ? error.localizedDescription() : reason->second.stringValue());
    }
    std::vector<std::int64_t> statesSeen() {
        std::lock_guard lock(mutex);
        return states;
    }
    std::vector<std::string> errorsSeen() {
        std::lock_guard lock(mutex);
        return errors;
    }
    std::mutex mutex;
    int newRows = 0;
    std::vector<std::int64_t> states;
    std::vector<std::string> reasons;
    std::vector<std::string> errors;
};

class OnlineResultsTest : public resultstest::PagingServerFixture {
  protected:
    OnlineResultsTest() : PagingServerFixture(kOnlineCustomer) {}
    std::shared_ptr<TQMSearchResultsOnline> customers(std::int64_t maxResults,
                                                      TQMSearchResultsOnline::Handlers handlers = {}) {
        return TQMSearchResultsOnline::initWithWithParams(fnd::Dictionary{}, std::string("customerList"), nullptr,
                                                          "Customer", std::nullopt, true, maxResults, false, store,
                                                          std::move(handlers));
    }
    std::size_t dataQueries() {
        std::size_t n = 0;
        for (const auto& record : server->requests()) n += record.path == "/tz/api/data/query" ? 1 : 0;
        return n;
    }
    // The row, asking again (as a list redrawing does) until its page is in.
    tq::results::ItemPtr rowWhenLoaded(TQMSearchResultsOnline& results, std::int64_t row) {
        tq::results::ItemPtr item;
        fnd::testing::runUntil([&] {
            item = results.objectForRowAtIndexPath(fnd::IndexPath::forRow(static_cast<std::uint64_t>(row), 0));
            return item != nullptr;
        }, 10);
        return item;
    }
    // The rows held once the page request the access to `row` started has
    // ended and the row is read again: a page that has just arrived is
    // emptied only by the next row access, so between the two a fourth page
    // is held by design.
    std::size_t rowsHeldAfterSettling(TQMSearchResultsOnline& results, std::int64_t row) {
        EXPECT_TRUE(fnd::testing::runUntil([&] { return !results.dataRetrivalInBG(); }, 10)) << "row " << row;
        results.objectForRowAtIndexPath(fnd::IndexPath::forRow(static_cast<std::uint64_t>(row), 0));
        return results.items().size();
    }

};

TEST_F(OnlineResultsTest, WaitingRepliesAreRetriedOnTheHintThenTheRowsArrive) {
    syncserver::DataQueryScript waiting;
    waiting.target = syncserver::DataQueryTarget::FirstRequest;
    waiting.waitingReplies = 3;
    waiting.retryHintMs = 2000;
    server->scriptDataQuery("customerList", waiting);
    auto recorder = std::make_shared<StateRecorder>();
    std::atomic<int> fetched{0};
    auto results = customers(1000, {recorder, [&](const auto&) { ++fetched; }, nullptr, nullptr, nullptr});

    for (std::size_t attempt = 1; attempt <= 3; ++attempt) {
        ASSERT_TRUE(fnd::testing::runUntil([&] { return recorder->statesSeen().size() == attempt; }, 10));
        EXPECT_EQ(recorder->statesSeen().back(), static_cast<std::int64_t>(attempt));
        clock->advance(1.9);
        ASSERT_TRUE(fnd::testing::waitUntilIdle());
        EXPECT_EQ(dataQueries(), attempt) << "nothing is sent before the hint has passed";
        clock->advance(0.1);
    }
    ASSERT_TRUE(fnd::testing::runUntil([&] { return fetched.load() == 1; }, 10));
    EXPECT_EQ(recorder->statesSeen(), (std::vector<std::int64_t>{1, 2, 3, -1}));
    EXPECT_EQ(results->count(), 100);
    EXPECT_FALSE(results->didReceiveLastPage());
    EXPECT_EQ(dataQueries(), 4u);
}

TEST_F(OnlineResultsTest, ScrollingToTheEndAndBackKeepsThreePagesAndAnExactCount) {
    std::atomic<int> fetched{0};
    auto results = customers(1037, {nullptr, [&](const auto&) { ++fetched; }, nullptr, nullptr, nullptr});
    ASSERT_TRUE(fnd::testing::runUntil([&] { return fetched.load() == 1; }, 10));

    std::vector<std::string> down;
    std::size_t mostHeld = 0;
    for (std::int64_t row = 0; row < 1037; ++row) {
        const auto item = rowWhenLoaded(*results, row);
        ASSERT_TRUE(item) << "row " << row << " count " << results->count() << " busy " << results->dataRetrivalInBG()
                          << " queries " << dataQueries() << " last " << results->didReceiveLastPage();
        down.push_back(item->header()->clientId());
        mostHeld = std::max(mostHeld, rowsHeldAfterSettling(*results, row));
    }
    EXPECT_TRUE(results->didReceiveLastPage());
    EXPECT_EQ(dataQueries(), 11u) << "the first request and each further page once";
    EXPECT_EQ(results->count(), 1037) << "emptied pages count the rows they held; the last page 37";
    EXPECT_LE(mostHeld, 300u);
    EXPECT_TRUE(std::is_sorted(down.begin(), down.end()));
    EXPECT_EQ(std::set<std::string>(down.begin(), down.end()).size(), 1037u);

    std::vector<std::string> up;
    for (std::int64_t row = 1036; row >= 0; --row) {
        const auto item = rowWhenLoaded(*results, row);
        ASSERT_TRUE(item) << "row " << row;
        up.push_back(item->header()->clientId());
        mostHeld = std::max(mostHeld, rowsHeldAfterSettling(*results, row));
    }
    std::reverse(up.begin(), up.end());
    EXPECT_EQ(up, down) << "emptied pages refill backward with the same rows";
    EXPECT_EQ(results->count(), 1037);
    EXPECT_LE(mostHeld, 300u);

    // And forward again over pages emptied on the way up.
    for (std::int64_t row = 0; row < 1037; row += 37) EXPECT_EQ(rowWhenLoaded(*results, row)->header()->clientId(), down[static_cast<std::size_t>(row)]);
}

TEST_F(OnlineResultsTest, ACollectorGetsEveryRowInOrderAndAnEmptyPageDoesNotStopPaging) {
    // The first rows wait for the clock, so the collector is in place first.
    syncserver::DataQueryScript script;
    script.target = syncserver::DataQueryTarget::FirstRequest;
    script.waitingReplies = 1;
    server->scriptDataQuery("customerList", script);
    auto recorder = std::make_shared<StateRecorder>();
    auto results = customers(1000, {recorder, nullptr, nullptr, nullptr, nullptr});
    ASSERT_TRUE(fnd::testing::runUntil([&] { return recorder->statesSeen().size() == 1; }, 10));
    struct Outcome {
        std::mutex mutex;
        int calls = 0;
        int nilCalls = 0;
        Items items;
    };
    auto out = std::make_shared<Outcome>();
    auto collector = TQMSearchResultsCollector::collect(results, [out](TQMSearchResultsCollector&, const std::optional<Items>& items) {
        std::lock_guard lock(out->mutex);
        if (!items) {
            ++out->nilCalls;
            return;
        }
        ++out->calls;
        out->items = *items;
    });
    // The first page request (page 1) is answered with an empty array once.
    syncserver::DataQueryScript empty;
    empty.target = syncserver::DataQueryTarget::PageRequest;
    empty.reply = syncserver::DataQueryReply::EmptyArray;
    server->scriptDataQuery("customerList", empty);
    clock->advance(2);
    ASSERT_TRUE(fnd::testing::runUntil([&] {
        std::lock_guard lock(out->mutex);
        return out->nilCalls == 1 || out->calls == 1;
    }, 10));
    // The empty reply ended its page request: the next row access past the
    // rows known asks again (the walk itself may already have done so).
    (void)results->objectForRowAtIndexPath(fnd::IndexPath::forRow(static_cast<std::uint64_t>(results->count()), 0));
    ASSERT_TRUE(fnd::testing::runUntil([&] {
        std::lock_guard lock(out->mutex);
        return out->calls == 1;
    }, 10));
    std::lock_guard lock(out->mutex);
    EXPECT_EQ(out->nilCalls, 1) << "the empty page was reported as a fetch error";
    ASSERT_EQ(out->items.size(), 1000u);
    std::vector<std::string> ids = resultstest::ids(out->items);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 1000u);
}

// A collector's walk ends at the page the server calls the last, and also at
// a page that repeats the one it was asked to move past ("last" false): it
// does not ask again for ever while the rows it holds grow.
TEST_F(OnlineResultsTest, AWalkEndsWhenTheServerRepeatsThePageItWasAskedToMovePast) {
    struct Case {
        const char* name;
        syncserver::DataQueryReply pages;
        std::size_t rows, queries;  // queries: the waiting reply, the first page, the page requests
    };
    const Case cases[] = {{"moves on", syncserver::DataQueryReply::Normal, 1000, 11},
                          {"repeats the page", syncserver::DataQueryReply::RepeatPage, 100, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->clearRequests();
        // The first rows wait for the clock, so the collector is in place first.
        syncserver::DataQueryScript first;
        first.target = syncserver::DataQueryTarget::FirstRequest;
        first.waitingReplies = 1;
        server->scriptDataQuery("customerList", first);
        auto recorder = std::make_shared<StateRecorder>();
        auto results = customers(1000, {recorder, nullptr, nullptr, nullptr, nullptr});
        ASSERT_TRUE(fnd::testing::runUntil([&] { return recorder->statesSeen().size() == 1; }, 10));
        auto done = std::make_shared<std::atomic<bool>>(false);
        auto kept = std::make_shared<std::size_t>(0);
        auto collector = TQMSearchResultsCollector::collect(
            results, [done, kept](TQMSearchResultsCollector&, const std::optional<Items>& items) {
                if (!items) return;
                *kept = items->size();
                done->store(true);
            });
        syncserver::DataQueryScript pages;
        pages.target = syncserver::DataQueryTarget::PageRequest;
        pages.reply = c.pages;
        pages.replyTimes = -1;
        server->scriptDataQuery("customerList", pages);
        clock->advance(2);
        ASSERT_TRUE(fnd::testing::runUntil([&] { return done->load(); }, 20));
        EXPECT_EQ(*kept, c.rows);
        EXPECT_TRUE(results->didReceiveLastPage());
        ASSERT_TRUE(fnd::testing::runUntil([&] { return !results->dataRetrivalInBG(); }, 10));
        EXPECT_EQ(dataQueries(), c.queries);
    }
}

TEST_F(OnlineResultsTest, OfflineTellsNotReachableAndAFetchError) {
    net::Reachability::configure(net::Reachability::kNotReachable);
    auto recorder = std::make_shared<StateRecorder>();
    std::atomic<int> fetched{0};
    auto results = customers(1000, {recorder, [&](const auto&) { ++fetched; }, nullptr, nullptr, nullptr});
    ASSERT_TRUE(fnd::testing::waitUntilIdle());
    EXPECT_EQ(recorder->statesSeen(), (std::vector<std::int64_t>{-1}));
    EXPECT_EQ(recorder->reasons, (std::vector<std::string>{"NotReachable"}));
    EXPECT_EQ(recorder->errorsSeen(), (std::vector<std::string>{"NotReachable"}));
    EXPECT_EQ(fetched.load(), 0);
    EXPECT_EQ(dataQueries(), 0u);
    EXPECT_EQ(results->count(), 0);
}

}  // namespace

// Every way an answer of the online set ends, heard through a collector (as
// the report, the sub-grid and the cells read it): a final failure ends the
// walk once with the rows read before it; a reply asking to wait, and an
// empty page that says it is the last, do not.
TEST_F(OnlineResultsTest, EachFinalAnswerEndsTheCollectorOnceAndOnlyAFailureIsAnError) {
    struct Case {
        const char* name;
        std::optional<syncserver::DataQueryScript> first;  // the first request's reply after one wait
        std::optional<syncserver::DataQueryScript> pages;  // the page requests' script
        int faultSkip;                                     // the failing page: answers given before it
        std::string faultBody;                             // empty: no fault rule; else every answer from there on
        int completions;
        bool fails;
        std::size_t rows;  // what the collector holds at the end
    };
    syncserver::DataQueryScript firstSystemError;
    firstSystemError.target = syncserver::DataQueryTarget::FirstRequest;
    firstSystemError.waitingReplies = 1;
    firstSystemError.reply = syncserver::DataQueryReply::SystemError;
    syncserver::DataQueryScript pagesWait;
    pagesWait.target = syncserver::DataQueryTarget::PageRequest;
    pagesWait.waitingReplies = 2;
    pagesWait.retryHintMs = 500;
    syncserver::DataQueryScript pagesRefresh = pagesWait;
    pagesRefresh.waitingReason = "RefreshIntervalElapsed";
    // Pages 1 to 9 do not say which is the last, so page 10 is asked for
    // and answered with no rows and "last": the end of the list.
    syncserver::DataQueryScript pagesNoLast;
    pagesNoLast.target = syncserver::DataQueryTarget::PageRequest;
    pagesNoLast.reply = syncserver::DataQueryReply::NoLast;
    pagesNoLast.replyTimes = 9;
    const std::string systemError = R"([{"status": "NoResult", "reason": "SystemError", "message": "down"}])";
    const std::string otherNoResult = R"([{"status": "NoResult", "reason": "QuotaExceeded"}])";
    const std::string lastWithoutItems = R"([{"status": "OK", "last": true}])";
    const std::string emptyNotLast = R"([{"status": "OK", "items": [], "last": false}])";
    const std::vector<Case> cases = {
        {"every page answered", std::nullopt, std::nullopt, 0, "", 1, false, 1000},
        {"a system error for the first request", firstSystemError, std::nullopt, 0, "", 0, true, 0},
        {"a system error for page 3", std::nullopt, std::nullopt, 3, systemError, 0, true, 300},
        {"another no-result for page 2", std::nullopt, std::nullopt, 2, otherNoResult, 0, true, 200},
        {"an empty page 4 that is not the last", std::nullopt, std::nullopt, 4, emptyNotLast, 0, true, 400},
        {"an empty last page", std::nullopt, pagesNoLast, 0, "", 1, false, 1000},
        // A page reply without "items" is no page: the last one failing so
        // still ends the walk.
        {"the last page without items", std::nullopt, std::nullopt, 9, lastWithoutItems, 0, true, 900},
        {"page 1 waits twice for its data", std::nullopt, pagesWait, 0, "", 1, false, 1000},
        {"page 1 waits twice for a refresh", std::nullopt, pagesRefresh, 0, "", 1, false, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->clearFaults();
        // The first rows wait for the clock, so the collector is in place first.
        syncserver::DataQueryScript first;
        first.target = syncserver::DataQueryTarget::FirstRequest;
        first.waitingReplies = 1;
        server->scriptDataQuery("customerList", c.first ? *c.first : first);
        auto recorder = std::make_shared<StateRecorder>();
        auto results = customers(1000, {recorder, nullptr, nullptr, nullptr, nullptr});
        ASSERT_TRUE(fnd::testing::runUntil([&] { return recorder->statesSeen().size() == 1; }, 10));
        struct Outcome {
            std::mutex mutex;
            int calls = 0, nilCalls = 0;
        };
        auto out = std::make_shared<Outcome>();
        auto collector = TQMSearchResultsCollector::collect(
            results, [out](TQMSearchResultsCollector&, const std::optional<Items>& items) {
                std::lock_guard lock(out->mutex);
                ++(items ? out->calls : out->nilCalls);
            });
        if (c.pages) server->scriptDataQuery("customerList", *c.pages);
        if (!c.faultBody.empty()) {
            syncserver::FaultRule rule;
            rule.method = "POST";
            rule.path = "/tz/api/data/query";
            rule.skip = c.faultSkip;  // the first answer, then the pages before the failing one
            rule.times = -1;
            rule.status = 200;
            rule.body = c.faultBody;
            server->addFault(rule);
        }
        // Every wait is a retry at most 2 s ahead on the clock, far short of a
        // request's time-out (a minute): once one is on the clock the clock
        // is moved to it, else the walk goes on in real time until it ends.
        const auto heardEnd = [&] {
            std::lock_guard lock(out->mutex);
            return out->calls + out->nilCalls > 0;
        };
        const auto retryAhead = [&]() -> std::optional<double> {
            const auto next = clock->nextDeadline();
            if (!next || *next - clock->monotonic() > 2) return std::nullopt;
            return std::max(*next - clock->monotonic(), 0.001);
        };
        bool ended = false;
        for (int wait = 0; wait < 10 && !ended; ++wait) {
            if (!fnd::testing::runUntil([&] { return heardEnd() || retryAhead(); }, 60)) break;
            ended = heardEnd();
            if (const auto ahead = retryAhead(); !ended && ahead) clock->advance(*ahead);
        }
        EXPECT_TRUE(ended) << "the walk never ended";
        if (!ended) continue;
        // Nothing more comes of it.
        for (int n = 0; n < 6; ++n) {
            ASSERT_TRUE(fnd::testing::waitUntilIdle());
            clock->advance(0.5);
        }
        ASSERT_TRUE(fnd::testing::waitUntilIdle());
        std::lock_guard lock(out->mutex);
        EXPECT_EQ(out->calls, c.completions);
        // A failed page may be asked for again by the walk's own read ahead
        // and fail again: each failure is heard, none finishes the walk.
        if (c.fails) {
            EXPECT_GE(out->nilCalls, 1);
        } else {
            EXPECT_EQ(out->nilCalls, 0);
        }
        const Items held = collector->allValues();
        EXPECT_EQ(held.size(), c.rows);
        const std::vector<std::string> ids = resultstest::ids(held);
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
        EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), c.rows);
    }
}

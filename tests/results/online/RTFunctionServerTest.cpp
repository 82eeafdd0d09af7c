// Real-time function results against the loopback server's own data query
// endpoint ("paging" dataset, realtime function "customerFeed" over the
// replica's Customers ordered by name): pages continue from their seed rows
// across NULL and 600 equal names, a dropped page comes back after its
// back-off, and a page asked for backward holds the rows before its seed.
#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "foundation/UserDefaults.h"
#include "results/PagingServerFixture.h"
#include "results/ResultsTestSupport.h"
#include "results/TQMSearchResultsRTFunction.h"
#include "syncserver/SyncServer.h"

namespace {

using tq::results::TQMSearchResultsRTFunction;

constexpr const char* kFeedCustomer =
    R"({"type": "Customer", "name": "Customer", "category": "main", "community": "Acme",
        "fields": [{"name": "customerNo", "dataType": "string", "primary": true},
                   {"name": "name", "dataType": "string"}, {"name": "city", "dataType": "string"}]})";

class RTFunctionServerTest : public resultstest::PagingServerFixture {
  protected:
    RTFunctionServerTest() : PagingServerFixture(kFeedCustomer) {}
    void SetUp() override {
        PagingServerFixture::SetUp();
        if (HasFatalFailure()) return;
        // The real-time kind sends the signed-in session's token.
        fnd::UserDefaults::standard().setObject("zelmoreLoginToken", fnd::Value(tokenSync->token));
    }
    void TearDown() override {
        if (server) server->releaseStalls();
        fnd::UserDefaults::standard().removeObjectForKey("zelmoreLoginToken");
        PagingServerFixture::TearDown();
    }

    TQMSearchResultsRTFunction::Ptr feed(std::int64_t pageSize,
                                         const std::shared_ptr<resultstest::FetchRecorder>& recorder) {
        auto r = TQMSearchResultsRTFunction::initWithWithParams(fnd::Dictionary{}, "customerFeed", "Customer",
                                                                std::string("name"), true, pageSize, false, store);
        r->setDelegate(recorder);
        return r;
    }
    // The row's server id once its page is in (asking again as a list redrawing does).
    std::string rowId(TQMSearchResultsRTFunction& r, int row, double seconds = 10,
                      const std::function<bool()>& stop = {}) {
        return serverId(resultstest::readRealTimeRow(r, row, seconds, stop));
    }
    static std::string serverId(const fnd::Value& value) {
        if (value.isNil()) return "<nil>";
        const fnd::Value id = value["h_id"];
        return id.isNil() ? value["headers"]["id"].stringValue() : id.stringValue();
    }
    std::size_t dataQueries() {
        std::size_t n = 0;
        for (const auto& record : server->requests()) n += record.path == "/tz/api/data/query";
        return n;
    }
    // Every customer in the function's order, from one page large enough for
    // all; or only the first `first` of them, from a first page of that size
    // (a first page continues from no seed row).
    std::vector<std::string> wholeFeed(std::optional<int> first = std::nullopt) {
        auto recorder = std::make_shared<resultstest::FetchRecorder>();
        auto all = feed(first ? *first : 5000, recorder);
        rowId(*all, 0);
        if (!first) {
            EXPECT_TRUE(fnd::testing::runUntil([&] { return all->didReceiveLastPage(); }, 10));
        }
        // The first page holds them all: its rows are read at once, the
        // expected side of the comparison apart from the row reads under test.
        const auto page = all->pageRecord(0);
        const auto rows = page ? page->data().value_or(fnd::Array{}) : fnd::Array{};
        EXPECT_EQ(static_cast<std::int64_t>(rows.size()), first.value_or(all->count()));
        std::vector<std::string> ids;
        for (const auto& row : rows) ids.push_back(serverId(row));
        return ids;
    }
};

TEST_F(RTFunctionServerTest, PagesContinueFromTheirSeedRowsAndOnlyAShortPageEndsTheResult) {
    const auto expected = wholeFeed();
    ASSERT_EQ(expected.size(), 1200u);
    auto recorder = std::make_shared<resultstest::FetchRecorder>();
    auto r = feed(100, recorder);
    std::vector<std::string> walked;
    for (int i = 0; i < static_cast<int>(expected.size()); ++i) {
        walked.push_back(rowId(*r, i));
        if (i == 999) { EXPECT_FALSE(r->didReceiveLastPage()) << "full pages do not end the result"; }
    }
    EXPECT_EQ(walked, expected);
    EXPECT_EQ(std::set<std::string>(walked.begin(), walked.end()).size(), walked.size());
    ASSERT_TRUE(fnd::testing::runUntil([&] { return r->didReceiveLastPage(); }, 10));
    EXPECT_EQ(r->count(), 1200);
    EXPECT_EQ(recorder->errorCount(), 0u);
}

TEST_F(RTFunctionServerTest, ADroppedPageIsReportedKeepsThePlaceholdersAndArrivesAfterTheBackOff) {
    const auto expected = wholeFeed(30);
    ASSERT_EQ(expected.size(), 30u);
    auto recorder = std::make_shared<resultstest::FetchRecorder>();
    auto r = feed(10, recorder);
    for (int i = 0; i < 10; ++i) rowId(*r, i);
    ASSERT_TRUE(fnd::testing::runUntil([&] { return r->pageRecord(1) && r->pageRecord(1)->responded(); }, 10));
    syncserver::FaultRule drop;
    drop.path = "/tz/api/data/query";
    drop.action = syncserver::FaultAction::Drop;
    server->addFault(drop);
    for (int i = 10; i < 20; ++i) EXPECT_EQ(rowId(*r, i), expected[static_cast<std::size_t>(i)]);
    EXPECT_EQ(rowId(*r, 20, 10, [&] { return recorder->errorCount() > 0; }), "<nil>");
    ASSERT_EQ(recorder->errorCount(), 1u);
    EXPECT_FALSE(r->didReceiveLastPage());
    EXPECT_EQ(r->count(), 30) << "the placeholders stay";

    const auto sent = dataQueries();
    rowId(*r, 20, 0.3);
    fnd::testing::waitUntilIdle(10);
    EXPECT_EQ(dataQueries(), sent) << "nothing inside the back-off";
    clock->advance(1.0);
    EXPECT_EQ(rowId(*r, 20), expected[20]);
    EXPECT_EQ(rowId(*r, 29), expected[29]);
}

TEST_F(RTFunctionServerTest, APageAskedForBackwardHoldsTheRowsBeforeItsSeed) {
    const auto expected = wholeFeed(12);
    ASSERT_EQ(expected.size(), 12u);
    auto recorder = std::make_shared<resultstest::FetchRecorder>();
    auto r = feed(2, recorder);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(rowId(*r, i), expected[static_cast<std::size_t>(i)]);
    ASSERT_TRUE(r->pageRecord(0));
    EXPECT_FALSE(r->pageRecord(0)->responded()) << "page 0 is more than two pages away";
    for (int i = 11; i >= 0; --i) EXPECT_EQ(rowId(*r, i), expected[static_cast<std::size_t>(i)]);
    bool backward = false;
    for (const auto& record : server->requests())
        if (record.path == "/tz/api/data/query" && record.json.isArray())
            backward = backward || record.json[0]["direction"].stringValue() == "backward";
    EXPECT_TRUE(backward);
    EXPECT_EQ(recorder->errorCount(), 0u);
}

}  // namespace

// HTTP results over the loopback server's "/ext/http/<name>" rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/TQCLog.h"
#include "datamodel/TQMItemHeader.h"
#include "foundation/testing/RunLoopTesting.h"
#include "results/PagingServerFixture.h"
#include "results/TQMFunctionRunner.h"
#include "results/TQMSearchResultsHTTP.h"
#include "results/live/LiveTestSupport.h"
#include "statements/TQMFunction.h"
#include "support/RecordedLog.h"
#include "syncserver/FaultRules.h"

namespace {

using tq::results::SearchResultsHTTPMethod;
using tq::results::TQMSearchResultsHTTP;

// The base fixture takes this schema through its constructor. Order goes in separately during
// SetUp, because the mixed answer holds rows of both types.
constexpr const char* kHttpCustomer =
    R"({"type": "Customer", "name": "Customer", "category": "main", "community": "Acme",
        "fields": [{"name": "customerNo", "dataType": "string", "primary": true},
                   {"name": "name", "dataType": "string"}, {"name": "city", "dataType": "string"}]})";
constexpr const char* kHttpOrder =
    R"({"type": "Order", "name": "Order", "category": "main", "community": "Acme",
        "fields": [{"name": "orderNo", "dataType": "string", "primary": true},
                   {"name": "customer", "dataType": "string"}, {"name": "total", "dataType": "decimal"}]})";

// Each test starts a fetch, pumps the main queue until something observable happens, then compares
// what the delegate heard with what the server recorded.
class HttpResultsTest : public resultstest::PagingServerFixture {
  protected:
    HttpResultsTest() : PagingServerFixture(kHttpCustomer) {}
    void SetUp() override {
        PagingServerFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the next line could use a store that was never set up.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(store->processItemSchema(tq::TQMItemSchema::initWithJSONString(kHttpOrder), kHttpOrder));
        tq::results::registerFunctionRunner();
    }
    // The delegate is attached after the result is made. That is in time because the report comes
    // on the main queue, which runs only once the test pumps it. It uses whatever heard points to
    // at the call, so a test that wants a new listener must replace it first.
    std::shared_ptr<TQMSearchResultsHTTP> fetch(const std::string& path,
                                                SearchResultsHTTPMethod method = SearchResultsHTTPMethod::get,
                                                std::optional<TQMSearchResultsHTTP::StringMap> post = std::nullopt) {
        auto results = TQMSearchResultsHTTP::initWithUrl(server->baseUrl() + path, method, std::nullopt, post);
        results->setDelegate(heard);
        return results;
    }
    std::vector<syncserver::RequestRecord> requestsTo(const std::string& path) {
        return livetest::requestsTo(*server, path);
    }
    static std::string header(const syncserver::RequestRecord& record, const std::string& name) {
        return livetest::headerOf(record, name);
    }
    std::shared_ptr<livetest::NewRowsHeard> heard = std::make_shared<livetest::NewRowsHeard>();
};

TEST_F(HttpResultsTest, KnownRecordsBecomeRowsInOrderAndTheDelegateHearsOnce) {
    auto results = fetch("/ext/http/mixed");
    EXPECT_EQ(results->numberOfSections(), 0);  // until the answer is read
    EXPECT_EQ(results->count(), 0);
    ASSERT_TRUE(fnd::testing::runUntil([&] { return !heard->counts.empty(); }, 10));
    // The wait above ends at the first report. Letting the remaining work finish gives a second
    // one the chance to arrive, so the comparison with {3} proves exactly one report and not at
    // least one.
    ASSERT_TRUE(fnd::testing::waitUntilIdle());
    fnd::testing::drainMainQueue();
    EXPECT_EQ(heard->counts, (std::vector<std::int64_t>{3}));
    EXPECT_EQ(heard->onMain, (std::vector<bool>{true}));
    EXPECT_EQ(results->numberOfSections(), 1);
    // There is one section, yet section 5 answers 3 as well: the section number does not matter
    // for the row count, nor for the row lookup with section 7 below.
    EXPECT_EQ(results->numberOfRowsInSection(5), 3);
    EXPECT_FALSE(results->titleForHeaderInSection(0));
    std::vector<std::string> rows;
    for (std::uint64_t row = 0; row < 3; ++row) {
        const auto item = results->itemForRowAtIndexPath({7, row});
        ASSERT_TRUE(item);
        rows.push_back(item->header()->clientId() + ":" + item->itemSchema()->type());
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"h-c1:Customer", "h-o1:Order", "h-c2:Customer"}));
    // Rows run from 0 to 2, so row 3 is the first past the end and gives null.
    EXPECT_FALSE(results->itemForRowAtIndexPath({0, 3}));
    const auto sent = requestsTo("/ext/http/mixed");
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].method, "GET");
    EXPECT_EQ(header(sent[0], "Content-Type"), "application/json");
    // rfind limited to position 0 is a prefix test: it returns 0 only if the header starts with
    // this text, and what follows the # is left open.
    EXPECT_EQ(header(sent[0], "Authorization").rfind("Bearer session#", 0), 0U);
}

TEST_F(HttpResultsTest, HTTPQueryFunctionsRunThroughTheRunner) {
    auto function = std::make_shared<tq::TQMFunction>();
    function->setDataDict(fnd::Dictionary{
        {"functionType", fnd::Value("/Function/functionType[HTTPQuery]")},
        {"itemType", fnd::Value("Customer")},
        {"function", fnd::Value(R"({"url": ")" + server->baseUrl() + R"(/ext/http/mixed"})")}});
    std::shared_ptr<tq::TQMSearchResultsProtocol> made;
    // The callback must run before this call returns, since made is read right after it without
    // pumping any queue. Only the rows come later, hence the wait for a count of 3.
    tq::TQMFunction::allItemsFromFunctionItem(
        function, 0, nullptr, false, [&made](const tq::TQMFunction::Results& results) { made = results; }, nullptr);
    auto results = std::dynamic_pointer_cast<TQMSearchResultsHTTP>(made);
    ASSERT_TRUE(results);
    ASSERT_TRUE(fnd::testing::runUntil([&] { return results->count() == 3; }, 10));
}

TEST_F(HttpResultsTest, FailedFetchesLeaveTheResultEmptyWithOneVerboseLine) {
    struct Case {
        const char* name;
        syncserver::FaultAction action;
        int status;
        std::string body;
        const char* reason;
    };
    // The 404 body is a well-formed array with a known type, so only the status can be what
    // rejects it.
    const std::vector<Case> cases = {
        {"dropped", syncserver::FaultAction::Drop, 0, "", "transport error"},
        {"not JSON", syncserver::FaultAction::Html200, 200, "", "not an array"},
        {"an object", syncserver::FaultAction::Status, 200, R"({"rows": []})", "not an array"},
        {"404 with an array", syncserver::FaultAction::Status, 404, R"([{"h_type": "Customer"}])", "status 404"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tqtest::RecordedLog log(tq::kTQCLogFlagVerbose);
        // Every case uses the same path, so the previous case's rule has to go before the new one
        // is added.
        server->clearFaults();
        server->clearRequests();
        syncserver::FaultRule rule;
        rule.path = "/ext/http/mixed";
        rule.action = c.action;
        rule.status = c.status;
        rule.body = c.body;
        server->addFault(rule);
        heard = std::make_shared<livetest::NewRowsHeard>();
        auto results = fetch("/ext/http/mixed");
        // A failed fetch tells the delegate nothing, so the log line is the only sign that it has
        // ended.
        ASSERT_TRUE(fnd::testing::runUntil([&] { return log.countContaining("HTTP results from") > 0; }, 10));
        ASSERT_TRUE(fnd::testing::waitUntilIdle());
        fnd::testing::drainMainQueue();
        EXPECT_EQ(log.countContaining("HTTP results from"), 1U);
        EXPECT_EQ(log.countContaining(c.reason), 1U);
        EXPECT_EQ(results->count(), 0);
        EXPECT_EQ(results->numberOfSections(), 0);
        EXPECT_TRUE(heard->counts.empty());
    }
}

TEST_F(HttpResultsTest, AnEmptyArrayIsStillAnAnswer) {
    syncserver::FaultRule empty;
    empty.path = "/ext/http/mixed";
    empty.status = 200;
    empty.body = "[]";
    server->addFault(empty);
    auto results = fetch("/ext/http/mixed");
    ASSERT_TRUE(fnd::testing::runUntil([&] { return !heard->counts.empty(); }, 10));
    // A report of 0 is what tells an empty answer from a failed one. The section count cannot, as
    // it is 0 in both cases.
    EXPECT_EQ(heard->counts, (std::vector<std::int64_t>{0}));
    EXPECT_EQ(results->numberOfSections(), 0);
}

TEST_F(HttpResultsTest, MethodsPostValuesAndTheMissingToken) {
    auto posted = fetch("/ext/http/mixed", SearchResultsHTTPMethod::post,
                        TQMSearchResultsHTTP::StringMap{{"kept", "not sent"}});
    ASSERT_TRUE(fnd::testing::runUntil([&] { return requestsTo("/ext/http/mixed").size() == 1; }, 10));
    const auto sent = requestsTo("/ext/http/mixed");
    EXPECT_EQ(sent[0].method, "POST");
    // The client's own default for a POST may stand there, but not ours.
    EXPECT_NE(header(sent[0], "Content-Type"), "application/json");
    // The post values are accepted by the initializer, but the request goes out without a body.
    EXPECT_EQ(sent[0].bodyKind, syncserver::BodyKind::None);
    // The POST has to finish before the records are cleared below, so that nothing of it mixes
    // with the check that no request was sent.
    ASSERT_TRUE(fnd::testing::waitUntilIdle());
    fnd::testing::drainMainQueue();

    EXPECT_EQ(tq::results::searchResultsHTTPMethodFromRaw(1), SearchResultsHTTPMethod::post);
    EXPECT_EQ(tq::results::searchResultsHTTPMethodFromRaw(0), SearchResultsHTTPMethod::get);
    // Only 0 and 1 map to a method; another raw value such as 2 gives an empty optional.
    EXPECT_FALSE(tq::results::searchResultsHTTPMethodFromRaw(2));

    server->clearRequests();
    tokenSync->token.clear();
    auto unsent = fetch("/ext/http/mixed");
    // With no token nothing is sent, so there is no event to wait for. The test runs all pending
    // work to its end and then looks for requests on any path.
    ASSERT_TRUE(fnd::testing::waitUntilIdle());
    fnd::testing::drainMainQueue();
    EXPECT_TRUE(server->requests().empty());
    EXPECT_EQ(unsent->count(), 0);
}

}  // namespace

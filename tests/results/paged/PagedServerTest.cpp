// Keyset-paged results over the loopback server's relational replica: a walk
// equals the replica's own ordered query across equal names, faults mid-walk
// lose and repeat nothing, a failed segment query recovers, a stored
// procedure's section ends at its last page however late a fetch past it
// starts, and the server relational reads of the data manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "foundation/Json.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/ScopedManualClock.h"
#include "net/HttpClient.h"
#include "net/HttpRequest.h"
#include "net/testing/ScriptedTransport.h"
#include "results/ResultsTestSupport.h"
#include "results/StoreMakers.h"
#include "results/TQMDataManagerRDS.h"
#include "results/TQMSearchResultsCollector.h"
#include "results/TQMSearchResultsRDSPaginated.h"
#include "datamodel/TQMRelationshipSchema.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"
#include "support/CallbackRecorder.h"
#include "syncserver/SyncServer.h"
#include "zelmore/TZCSyncController.h"

using resultstest::idOf;
using tq::results::ItemPtr;
using tq::results::Items;
using tq::results::TQMDataManagerRDS;
using tq::results::TQMSearchResultsRDSPaginated;

namespace {

const char* kServerCustomer = R"({"type":"Customer","name":"Customer","category":"main","community":"Acme",
 "fields":[{"name":"customerNo","dataType":"string","primary":true,"cloneAction":"generate"},{"name":"name","dataType":"string"},
 {"name":"city","dataType":"string"},{"name":"region","dataType":"dimension","dimensionType":"Region"},
 {"name":"score","dataType":"int"},{"name":"since","dataType":"date"},
 {"name":"tags","dataType":"list","listElementType":"string"}]})";

const char* kServerOrder = R"({"type":"Order","name":"Order","category":"main","community":"Acme",
 "fields":[{"name":"orderNo","dataType":"string","primary":true},{"name":"customer","dataType":"string"},
 {"name":"total","dataType":"decimal"},{"name":"placedAt","dataType":"date"},
 {"name":"lines","dataType":"list","listElementType":"block","blockType":"OrderLine"}]})";
const char* kServerOrderLine = R"({"type":"OrderLine","category":"block","community":"Acme",
 "fields":[{"name":"sku","dataType":"string"},{"name":"quantity","dataType":"int"}]})";
// A customer's orders, and one order every customer is shown beside them.
const char* kCustomerOrders = R"({"name":"customerOrders","fromType":"Customer","fromField":["customerNo"],
 "toType":"Order","toField":["customer"]})";
const char* kFeaturedOrder = R"({"name":"featuredOrder","fromType":"Customer","fromField":["\"O-050\""],
 "toType":"Order","toField":["orderNo"]})";

const char* kHandOrder = "select h_clientId from Acme_main_Customer t ORDER BY t.name ASC NULLS FIRST, "
                         "t.h_clientId ASC NULLS FIRST";

class PagedServerTest : public storetest::StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
        if (HasFatalFailure()) return;
        sync->community = "Acme";
        ASSERT_TRUE(open());
        // The header schema lets flat server rows load their "h_" columns.
        std::ifstream headerFile(std::string(TQ_FIXTURES_DIR) + "/syncserver/paging/global/schemas/SchemaHeader.json");
        const std::string header((std::istreambuf_iterator<char>(headerFile)), std::istreambuf_iterator<char>());
        ASSERT_TRUE(storetest::registerSchemas(*store, {header.c_str(), kServerCustomer, kServerOrder, kServerOrderLine}));
        for (const char* relationship : {kCustomerOrders, kFeaturedOrder})
            ASSERT_TRUE(store->processRelationshipSchema(tq::TQMRelationshipSchema::initWithJSONString(relationship),
                                                         relationship));
        tq::StoreServices::setShared(store);
        tq::results::registerStoreMakers();

        syncserver::SyncServerOptions options;
        options.datasetFolder = std::string(TQ_FIXTURES_DIR) + "/syncserver/paging";
        server = std::make_unique<syncserver::SyncServer>(options);
        std::string error;
        ASSERT_TRUE(server->start(&error)) << error;

        auto& defaults = fnd::UserDefaults::standard();
        defaults.setObject("zelmoreServerHost", fnd::Value("http://127.0.0.1"));
        defaults.setObject("zelmoreServerPort", fnd::Value(std::to_string(server->port())));
        auto& controller = tq::TZCSyncController::sharedInstance();
        controller.resetForTesting();
        controller.setLoginToken(logIn());
        controller.setCommunityName(std::string("Acme"));
        ASSERT_TRUE(controller.loginToken().has_value());
    }
    void TearDown() override {
        if (server) server->releaseStalls();
        ASSERT_TRUE(fnd::testing::waitUntilIdle(10));
        tq::TZCSyncController::sharedInstance().resetForTesting();
        fnd::UserDefaults::standard().removeObjectForKey("zelmoreServerHost");
        fnd::UserDefaults::standard().removeObjectForKey("zelmoreServerPort");
        server.reset();
        tq::StoreServices::setShared(nullptr);
        StoreFixture::TearDown();
    }

    std::optional<std::string> logIn() {
        auto token = net::HttpRequest::create(server->baseUrl() + "/tz/api/oauth2/token", "POST");
        token->addFormField("client_id", "TarvexQuorvelin");
        token->addFormField("grant_type", "password");
        token->addFormField("username", "alice");
        token->addFormField("password", "alice-pw");
        token->addFormField("scope", "community=Acme deviceId=device-1");
        auto answer = token->startSync();
        if (!answer.response || answer.response->status != 200) return std::nullopt;
        return fnd::Json::parse(answer.response->text())["access_token"].stringValue();
    }

    std::size_t sqlRequests() {
        std::size_t n = 0;
        for (const auto& r : server->requests()) n += r.path == "/tz/api/data/sqlQuery";
        return n;
    }

    // The name of the one page asked for and not answered yet; empty when
    // there is none or more than one.
    static std::string onlyUnansweredPage(const tq::results::TQMSearchResultsPaginated& r) {
        std::string found;
        int unanswered = 0;
        for (std::int64_t s = 0; s < r.numberOfSections(); ++s)
            for (std::int64_t p = 0; p * r.pageSize() < std::max<std::int64_t>(1, r.numberOfRowsInSection(s)); ++p) {
                const auto name = tq::results::TQMPageData::pageNameFor(static_cast<int>(s), static_cast<int>(p));
                const auto page = r.pageNamed(name);
                if (page && page->requested() && !page->responded()) {
                    ++unanswered;
                    found = name;
                }
            }
        return unanswered == 1 ? found : std::string();
    }

    // Page queries the client sent.
    std::size_t pageSends() {
        std::size_t n = 0;
        for (const auto& line : log->lines()) n += line.rfind("requesting data for page ", 0) == 0;
        return n;
    }

    // The server's rows of one statement, through the data manager.
    fnd::Array serverRows(const std::string& sql) {
        // Shared with the callback: a reply after a failed wait must not
        // write into this frame.
        auto answer = std::make_shared<tqtest::CallbackRecorder<std::optional<fnd::Array>>>();
        TQMDataManagerRDS::executeRDSQuery(
            store, sql, [answer](const std::optional<fnd::Array>& rows, bool, const auto&) { answer->record(rows); });
        EXPECT_TRUE(answer->waitForCalls(1, 10));
        return answer->last().value_or(std::nullopt).value_or(fnd::Array{});
    }
    std::vector<std::string> handList() {
        std::vector<std::string> ids;
        for (const auto& row : serverRows(kHandOrder)) ids.push_back(row["h_clientId"].stringValue());
        return ids;
    }

    // The next relational queries get an HTML error page.
    void failSqlQueries(int times) {
        syncserver::FaultRule rule;
        rule.path = "/tz/api/data/sqlQuery";
        rule.times = times;
        rule.status = 503;
        rule.body = "<html>unavailable</html>";
        rule.contentType = "text/html";
        server->addFault(rule);
    }
    TQMSearchResultsRDSPaginated::Ptr customers(const std::shared_ptr<resultstest::FetchRecorder>& recorder) {
        auto r = TQMDataManagerRDS::searchItemsFromRDSOfType(store, "Customer", nullptr, std::string("name"), false);
        r->setDelegate(recorder);
        return r;
    }

    // Reads one row as a list does, reading it again until its page has
    // arrived, the stop condition holds or the time is up.
    ItemPtr readRow(tq::results::TQMSearchResultsPaginated& r, std::uint64_t section, std::uint64_t row,
                    double seconds = 10, const std::function<bool()>& stop = {}) {
        ItemPtr item;
        fnd::testing::runUntil(
            [&] {
                // The stop condition first: a page arriving between a read
                // that found nothing and a stop that holds would end the wait
                // without the row it brought.
                const bool stopping = stop && stop();
                item = r.objectForRowAtIndexPath(fnd::IndexPath{section, row});
                return item || stopping;
            },
            seconds);
        return item;
    }

    // Every row of a result in order, reading each as a list does.
    std::vector<std::string> walk(tq::results::TQMSearchResultsPaginated& r) {
        std::vector<std::string> ids;
        for (std::int64_t s = 0; s < r.numberOfSections(); ++s)
            for (std::int64_t i = 0; i < r.numberOfRowsInSection(s); ++i)
                ids.push_back(idOf(readRow(r, static_cast<std::uint64_t>(s), static_cast<std::uint64_t>(i))));
        return ids;
    }
    std::vector<syncserver::RequestRecord> sqlQueries() {
        std::vector<syncserver::RequestRecord> out;
        for (const auto& r : server->requests())
            if (r.path == "/tz/api/data/sqlQuery") out.push_back(r);
        return out;
    }
    static std::string formField(const syncserver::RequestRecord& record, const std::string& name) {
        for (const auto& [field, value] : record.form)
            if (field == name) return value;
        return "<none>";
    }

    std::unique_ptr<syncserver::SyncServer> server;
};

TEST_F(PagedServerTest, AServerWalkEqualsTheReplicasOrderWithoutRepeatsAcrossEqualNames) {
    const auto expected = handList();
    ASSERT_EQ(expected.size(), 1200u);
    auto recorder = std::make_shared<resultstest::FetchRecorder>();
    auto r = customers(recorder);
    ASSERT_TRUE(fnd::testing::runUntil([&] { return r->hasSections(); }, 10));
    fnd::testing::waitUntilIdle(10);
    EXPECT_EQ(r->count(), 1200);

    std::vector<std::string> walked;
    for (std::int64_t s = 0; s < r->numberOfSections(); ++s)
        for (std::int64_t i = 0; i < r->numberOfRowsInSection(s); ++i) {
            auto item = readRow(*r, static_cast<std::uint64_t>(s), static_cast<std::uint64_t>(i));
            walked.push_back(idOf(item));
            if (item) {
                EXPECT_EQ(item->itemSource(), 1u);
                EXPECT_EQ(item->header()->category(), "main");
            }
        }
    EXPECT_EQ(walked, expected);
    EXPECT_EQ(std::set<std::string>(walked.begin(), walked.end()).size(), walked.size());
    EXPECT_EQ(recorder->errorCount(), 0u);
    EXPECT_TRUE(r->didReceiveLastPage());
    // Only the two fields without block values.
    for (const auto& request : server->requests())
        if (request.path == "/tz/api/data/sqlQuery") {
            ASSERT_EQ(request.form.size(), 2u);
            EXPECT_EQ(request.form[0].first, "query");
            EXPECT_EQ(request.form[1].first, "community");
        }
}

// A page's reply is made into items as it is taken apart: each item holds
// what the same row gives an item made from a copy of it (data, converted
// dates and lists, and header).
TEST_F(PagedServerTest, PagedServerItemsHoldWhatTheirRowsGiveACopiedRow) {
    auto r = customers(std::make_shared<resultstest::FetchRecorder>());
    ASSERT_TRUE(fnd::testing::runUntil([&] { return r->hasSections(); }, 10));
    std::map<std::string, fnd::Value> fromRows;
    for (const auto& row : serverRows("select t.* from Acme_main_Customer t")) {
        const Items made = r->dataToItems(fnd::Array{row});
        ASSERT_EQ(made.size(), 1u);
        fromRows[idOf(made[0])] = made[0]->toJSONSeralizableObject();
    }
    ASSERT_EQ(fromRows.size(), 1200u);
    std::size_t compared = 0;
    for (std::int64_t s = 0; s < r->numberOfSections(); ++s)
        for (std::int64_t i = 0; i < r->numberOfRowsInSection(s); ++i) {
            auto item = readRow(*r, static_cast<std::uint64_t>(s), static_cast<std::uint64_t>(i));
            ASSERT_NE(item, nullptr);
            const auto expected = fromRows.find(idOf(item));
            ASSERT_NE(expected, fromRows.end());
            EXPECT_EQ(item->toJSONSeralizableObject(), expected->second) << idOf(item);
            EXPECT_EQ(item->itemSource(), 1u);
            ++compared;
        }
    EXPECT_EQ(compared, 1200u);
}

// Counts the sequence numbers asked for: a new item's "generate" fields take one each.
class SequenceCountingSync : public storetest::FakeSync {
  public:
    std::atomic<int> numbersTaken{0};
    std::optional<std::string> nextValueBase36String(const std::string&) override {
        ++numbersTaken;
        return std::string("K") + std::to_string(numbersTaken.load());
    }
};

// Rows read from the server are items that exist already: making them takes
// no sequence number (the device's block of numbers is not used up by reads)
// and gives them no identity of the device's own.
TEST_F(PagedServerTest, ServerRowsBecomeItemsWithoutTakingSequenceNumbersOrNewIds) {
    auto counting = std::make_shared<SequenceCountingSync>();
    counting->community = "Acme";
    tq::SyncServices::setShared(counting);
    // A new item takes a number for its generated key.
    ASSERT_NE(store->itemInstanceForItemSchema(store->itemSchemaByNameForItemType("Customer")), nullptr);
    ASSERT_EQ(counting->numbersTaken.load(), 1);

    const auto expected = handList();
    auto r = customers(std::make_shared<resultstest::FetchRecorder>());
    ASSERT_TRUE(fnd::testing::runUntil([&] { return r->hasSections(); }, 10));
    std::vector<std::string> walked;
    for (std::int64_t s = 0; s < r->numberOfSections(); ++s)
        for (std::int64_t i = 0; i < r->numberOfRowsInSection(s); ++i)
            walked.push_back(idOf(readRow(*r, static_cast<std::uint64_t>(s), static_cast<std::uint64_t>(i))));
    EXPECT_EQ(walked, expected);
    EXPECT_EQ(counting->numbersTaken.load(), 1);

    // The same for all items of a type read in one go.
    // Shared with the callback: a reply after a failed wait must not write
    // into this frame. Making 1200 items takes long on a loaded machine.
    auto all = std::make_shared<tqtest::CallbackRecorder<Items>>();
    TQMDataManagerRDS::allItemsFromRDSofType(store, "Customer", nullptr, {"h_clientId"}, false,
                                             [all](const Items& got, bool, const auto&) { all->record(got); });
    ASSERT_TRUE(all->waitForCalls(1, 60));
    std::vector<std::string> read;
    const Items allItems = *all->last();
    for (const auto& item : allItems) read.push_back(idOf(item));
    std::vector<std::string> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(read, sorted);
    EXPECT_EQ(counting->numbersTaken.load(), 1);
    ASSERT_TRUE(fnd::testing::waitUntilIdle(10));
    tq::SyncServices::setShared(sync);
}

struct FaultCase {
    const char* name;
    syncserver::FaultAction action;
    int status;
    const char* body;
    const char* contentType;
};

TEST_F(PagedServerTest, AFaultMidWalkIsReportedRetriedAfterTheBackOffAndLosesNothing) {
    fnd::testing::ScopedManualClock clock;
    const auto expected = handList();
    const FaultCase cases[] = {
        {"500 with HTML", syncserver::FaultAction::Status, 500, "<html><body>down</body></html>", "text/html"},
        {"a JSON object", syncserver::FaultAction::Status, 200, R"({"error":"busy"})", "application/json"},
        {"dropped connection", syncserver::FaultAction::Drop, 0, "", ""},
        {"stall past 120 s", syncserver::FaultAction::Stall, 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto recorder = std::make_shared<resultstest::FetchRecorder>();
        auto r = customers(recorder);
        // The first page's query is counted by the server before it answers:
        // with its reply in, the fault below counts only queries of the walk.
        ASSERT_TRUE(fnd::testing::runUntil(
            [&] { return r->hasSections() && r->pageNamed("0-0") && r->pageNamed("0-0")->responded(); }, 10));
        fnd::testing::waitUntilIdle(10);
        // The third page query from here fails.
        syncserver::FaultRule rule;
        rule.path = "/tz/api/data/sqlQuery";
        rule.skip = 2;
        rule.action = c.action;
        if (c.status) rule.status = c.status;
        rule.body = c.body;
        if (*c.contentType) rule.contentType = c.contentType;
        const auto sqlBefore = sqlRequests();
        server->addFault(rule);

        std::vector<std::string> walked;
        bool faulted = false;
        for (std::int64_t s = 0; s < r->numberOfSections(); ++s)
            for (std::int64_t i = 0; i < r->numberOfRowsInSection(s); ++i) {
                const fnd::IndexPath path{static_cast<std::uint64_t>(s), static_cast<std::uint64_t>(i)};
                const bool stall = c.action == syncserver::FaultAction::Stall;
                // The stalled query has reached the server, and the row's page
                // is the only one asked for and still unanswered: the server
                // answers every other query at once, so a page that is only
                // slow (a loaded machine) is still unanswered beside it.
                const auto stalledHere = [&] {
                    return stall && sqlRequests() >= sqlBefore + 3 &&
                           onlyUnansweredPage(*r) == tq::results::TQMPageData::pageNameFor(static_cast<int>(s),
                                                                           static_cast<int>(i) / r->pageSize());
                };
                auto item = readRow(*r, path.section(), path.row(), 30.0,
                                    [&] { return !faulted && (recorder->errorCount() > 0 || stalledHere()); });
                if (!item && stall && !faulted) {
                    // Idle time on the clock: the request gives up after 120 s.
                    // The step stops short of the 1 s back-off after that:
                    // the time-out may run while the clock still stands at
                    // its deadline, and a step past deadline + back-off would
                    // let the retry out before the row is read.
                    clock->advance(120.5);
                    ASSERT_TRUE(fnd::testing::runUntil([&] { return recorder->errorCount() > 0; }, 10));
                    item = readRow(*r, path.section(), path.row(), 0);
                }
                if (!item && !faulted) {
                    faulted = true;
                    ASSERT_GE(recorder->errorCount(), 1u);
                    const auto sent = pageSends();
                    r->objectForRowAtIndexPath(path);
                    fnd::testing::waitUntilIdle(10);
                    EXPECT_EQ(pageSends(), sent) << "sent inside the back-off";
                    clock->advance(1.0);
                    item = readRow(*r, path.section(), path.row());
                    // A stalled query's own answer may still come in after the
                    // client gave up on it; then nothing needs sending again.
                    if (stall)
                        EXPECT_LE(pageSends(), sent + 1) << "the failed page is sent at most once";
                    else
                        EXPECT_EQ(pageSends(), sent + 1) << "the failed page is sent once";
                }
                walked.push_back(idOf(item));
            }
        EXPECT_TRUE(faulted);
        EXPECT_EQ(walked, expected);
        EXPECT_TRUE(r->didReceiveLastPage());
        server->clearFaults();
        server->releaseStalls();
    }
}

TEST_F(PagedServerTest, FailuresBeforeTheCollectorReachItAndNothingOutlivesTheCollector) {
    fnd::testing::ScopedManualClock clock;
    failSqlQueries(2);  // the segment query and the first page

    // Both fail while the result has no delegate.
    auto r = TQMDataManagerRDS::searchItemsFromRDSOfType(store, "Customer", nullptr, std::string("name"), false);
    ASSERT_TRUE(fnd::testing::runUntil(
        [&] { return r->segmentQueryFailed() && r->pageNamed("0-0") && r->pageNamed("0-0")->failures() > 0; }, 10));
    fnd::testing::waitUntilIdle(10);

    auto calls = std::make_shared<tqtest::CallbackRecorder<std::optional<Items>>>();
    auto collector = tq::results::TQMSearchResultsCollector::collect(
        r, [calls](tq::results::TQMSearchResultsCollector&, const std::optional<Items>& items) {
            calls->record(items);
        });
    ASSERT_EQ(calls->calls(), 1u) << "the earlier failure reaches the collector";
    EXPECT_FALSE(calls->all().front().has_value());
    // A delegate set after that hears of nothing old.
    auto recorder = std::make_shared<resultstest::FetchRecorder>();
    r->setDelegate(recorder);
    EXPECT_EQ(recorder->errorCount(), 0u);

    // Neither keeps the other alive once the caller lets both go.
    std::weak_ptr<tq::results::TQMSearchResults> result = r;
    std::weak_ptr<tq::results::TQMSearchResultsCollector> heldCollector = collector;
    r.reset();
    collector.reset();
    fnd::testing::waitUntilIdle(10);
    EXPECT_TRUE(result.expired());
    EXPECT_TRUE(heldCollector.expired());
}

TEST_F(PagedServerTest, AFailedSegmentQueryRecoversAndCollectorsGetNilThenEveryRow) {
    fnd::testing::ScopedManualClock clock;
    const auto expected = handList();
    failSqlQueries(2);  // the segment query and the first page

    auto recorder = std::make_shared<resultstest::FetchRecorder>();
    auto r = customers(recorder);
    // Both fail (the delegate may be set after quick replies: the result's own state says so).
    ASSERT_TRUE(fnd::testing::runUntil(
        [&] { return r->segmentQueryFailed() && r->pageNamed("0-0") && r->pageNamed("0-0")->failures() > 0; }, 10));
    EXPECT_FALSE(r->hasSections());
    EXPECT_EQ(r->numberOfSections(), 1);
    EXPECT_FALSE(r->didReceiveLastPage());

    auto during = std::make_shared<tqtest::CallbackRecorder<std::optional<Items>>>();
    r->collectItems([during](const std::optional<Items>& items) { during->record(items); });
    const auto sent = sqlRequests();
    during->waitForCalls(1, 1);
    fnd::testing::waitUntilIdle(10);
    EXPECT_EQ(sqlRequests(), sent) << "nothing inside the back-off";

    clock->advance(1.0);
    r->objectForRowAtIndexPath(fnd::IndexPath{0, 0});
    ASSERT_TRUE(fnd::testing::runUntil([&] { return r->hasSections(); }, 10));
    EXPECT_EQ(r->count(), 1200);

    auto after = std::make_shared<tqtest::CallbackRecorder<std::optional<Items>>>();
    r->collectItems([after](const std::optional<Items>& items) { after->record(items); });
    ASSERT_TRUE(after->waitForCalls(1, 20));
    const auto collected = *after->last();
    ASSERT_TRUE(collected.has_value());
    std::vector<std::string> got;
    for (const auto& item : *collected) got.push_back(idOf(item));
    EXPECT_EQ(got, expected);
}

TEST_F(PagedServerTest, ServerReadsGiveItemsAndLeaveTheCallersFilterLocal) {
    // All items with a query filter.
    auto filter = tq::TQMQueryFilter::withFilter(tq::TQMFilter::initWithField("city", fnd::Value("Oslo"), 8));
    const std::string local = filter->copy()->toSql(store->itemSchemaByNameForItemType("Customer"));
    auto read = std::make_shared<tqtest::CallbackRecorder<std::pair<Items, bool>>>();
    TQMDataManagerRDS::allItemsFromRDSofType(
        store, "Customer", filter, {"h_clientId"}, false,
        [read](const Items& got, bool success, const auto&) { read->record({got, success}); });
    ASSERT_TRUE(read->waitForCalls(1, 10));
    const auto [items, ok] = *read->last();
    EXPECT_TRUE(ok);
    const auto oslo = serverRows("select h_clientId from Acme_main_Customer where city = 'Oslo' order by h_clientId");
    ASSERT_EQ(items.size(), oslo.size());
    ASSERT_FALSE(items.empty());
    for (std::size_t k = 0; k < items.size(); ++k) {
        EXPECT_EQ(idOf(items[k]), oslo[k]["h_clientId"].stringValue());
        EXPECT_EQ(items[k]->itemSource(), 1u);
        EXPECT_EQ(items[k]->header()->category(), "main");
    }
    EXPECT_EQ(filter->toSql(store->itemSchemaByNameForItemType("Customer")), local);

    // One item by client id, server id and primary value.
    const auto first = serverRows("select h_clientId, h_id, customerNo from Acme_main_Customer order by h_clientId "
                                  "limit 1")[0];
    for (const char* key : {"h_clientId", "h_id", "customerNo"}) {
        SCOPED_TRACE(key);
        auto found = std::make_shared<tqtest::CallbackRecorder<ItemPtr>>();
        TQMDataManagerRDS::itemFromRDSofType(store, "Customer", first[key].stringValue(), false,
                                             [found](const ItemPtr& item, bool, const auto&) { found->record(item); });
        ASSERT_TRUE(found->waitForCalls(1, 10));
        EXPECT_EQ(idOf(*found->last()), first["h_clientId"].stringValue());
    }

    // Without a statement, or a schema: one asynchronous failure each.
    auto failures = std::make_shared<tqtest::CallbackRecorder<bool>>();
    TQMDataManagerRDS::executeRDSQuery(store, "", [failures](const auto& rows, bool success, const auto& error) {
        failures->record(!rows && !success && error &&
                         (*error).userInfo().at("message").stringValue() == "No SQL statement");
    });
    TQMDataManagerRDS::allItemsFromRDSofType(
        store, "Nothing", nullptr, {}, false, [failures](const Items& got, bool success, const auto& error) {
            failures->record(got.empty() && !success && error &&
                             (*error).userInfo().at("message").stringValue() == "No schema for item type Nothing");
        });
    ASSERT_TRUE(failures->waitForCalls(2, 10));
    EXPECT_EQ(failures->all(), (std::vector<bool>{true, true}));
}

TEST_F(PagedServerTest, AskedForBlockValuesTheFormNamesTheTypeAndTheItemsArriveWithTheirBlocks) {
    auto recorder = std::make_shared<resultstest::FetchRecorder>();
    auto r = TQMSearchResultsRDSPaginated::create(store, "from Acme_main_Order t", std::string("t"), false,
                                                  std::string("orderNo"), true, "Order", nullptr, true, 25, false);
    r->setDelegate(recorder);
    ASSERT_TRUE(fnd::testing::runUntil([&] { return r->hasSections(); }, 10));
    fnd::testing::waitUntilIdle(10);
    const auto ids = walk(*r);
    const auto hand = serverRows("select h_clientId from Acme_main_Order order by orderNo");
    ASSERT_EQ(ids.size(), hand.size());
    ASSERT_FALSE(ids.empty());
    for (std::size_t k = 0; k < ids.size(); ++k) EXPECT_EQ(ids[k], hand[k]["h_clientId"].stringValue());
    EXPECT_EQ(recorder->errorCount(), 0u);

    // Every page query carries the type, its category and the block request.
    std::size_t pages = 0;
    for (const auto& record : sqlQueries()) {
        if (formField(record, "query").rfind("SELECT", 0) != 0) continue;
        ++pages;
        EXPECT_EQ(formField(record, "itemType"), "Order");
        EXPECT_EQ(formField(record, "itemCategory"), "main");
        EXPECT_EQ(formField(record, "faultBlocks"), "true");
    }
    EXPECT_GE(pages, 3u);
    auto first = readRow(*r, 0, 0);
    ASSERT_TRUE(first);
    const auto serverCopy = server->item("Acme", "Order", idOf(first));
    ASSERT_TRUE(serverCopy);
    const fnd::Array lines = first->valueForKey("lines").array();
    ASSERT_EQ(lines.size(), (*serverCopy)["data"]["lines"].array().size());
    ASSERT_FALSE(lines.empty());
    auto line = lines[0].objectAs<tq::TQMItem>();
    const std::string sku = line ? line->valueForKey("sku").stringValue() : lines[0]["sku"].stringValue();
    EXPECT_EQ(sku, (*serverCopy)["data"]["lines"][0]["sku"].stringValue());
}

// The seed's procedure over its 250 orders, newest first.
const char* kRecentOrders = "from recent_orders(%MAXRESULTS, '%SORTFIELD', '%LASTKEY', '%LASTID', %ASC) t";

TEST_F(PagedServerTest, AStoredProcedureIsFilledWithTheSeedAndItsOneSectionGrowsToAnExactCount) {
    auto recorder = std::make_shared<resultstest::FetchRecorder>();
    auto r = TQMSearchResultsRDSPaginated::create(store, kRecentOrders, std::string("t"), false,
                                                  std::string("orderNo"), false, "Order", nullptr, false, 100, true);
    r->setDelegate(recorder);
    ASSERT_EQ(r->numberOfSections(), 1);
    std::vector<std::string> ids;
    std::vector<std::int64_t> counts;
    for (std::int64_t i = 0; i < r->numberOfRowsInSection(0); ++i) {
        auto item = readRow(*r, 0, static_cast<std::uint64_t>(i), 10, [&] { return r->didReceiveLastPage(); });
        if (!item) break;  // the placeholder beyond the last row
        ids.push_back(idOf(item));
        if (i % 100 == 0) counts.push_back(r->numberOfRowsInSection(0));
    }
    ASSERT_TRUE(fnd::testing::runUntil([&] { return r->didReceiveLastPage(); }, 10));
    EXPECT_EQ(r->count(), 250);
    EXPECT_EQ(r->numberOfRowsInSection(0), 250);
    ASSERT_EQ(ids.size(), 250u);
    EXPECT_EQ(ids.front(), "ro250");
    EXPECT_EQ(ids[100], "ro150");
    EXPECT_EQ(ids.back(), "ro001");
    // Unknown in size, the section grows page by page.
    ASSERT_GE(counts.size(), 2u);
    EXPECT_LT(counts.front(), counts.back());
    EXPECT_EQ(recorder->errorCount(), 0u);

    std::vector<std::string> sent;
    for (const auto& record : sqlQueries()) sent.push_back(formField(record, "query"));
    ASSERT_GE(sent.size(), 3u) << ::testing::PrintToString(sent);
    EXPECT_NE(sent[0].find("recent_orders(100, 'orderNo', '', '', FALSE)"), std::string::npos) << sent[0];
    EXPECT_NE(sent[1].find("recent_orders(100, 'orderNo', 'R-0151', 'ro151', FALSE)"), std::string::npos) << sent[1];
    EXPECT_NE(sent[2].find("recent_orders(100, 'orderNo', 'R-0051', 'ro051', FALSE)"), std::string::npos) << sent[2];
}

// Server results whose fetches, started by row access, wait until the test
// runs them: a fetch that starts late.
class HeldFetchRDSPaginated : public TQMSearchResultsRDSPaginated {
  public:
    explicit HeldFetchRDSPaginated(Manager manager) : TQMSearchResultsRDSPaginated(std::move(manager)) {}

    // Runs the fetches held so far on this thread; answers how many ran.
    std::size_t runHeldFetches() {
        std::vector<std::function<void()>> works;
        {
            std::lock_guard<std::mutex> lock(heldMutex_);
            works.swap(held_);
        }
        for (auto& work : works) work();
        return works.size();
    }

  protected:
    void dispatchFetchWork(std::function<void()> work) override {
        std::lock_guard<std::mutex> lock(heldMutex_);
        held_.push_back(std::move(work));
    }

  private:
    std::mutex heldMutex_;
    std::vector<std::function<void()>> held_;
};

TEST_F(PagedServerTest, AFetchStartingAfterTheLastPageArrivedSendsNothingAndTheCountStaysExact) {
    struct Case {
        const char* what;
        int pageSize;
    };
    const Case cases[] = {
        {"a short last page: 250 rows in pages of 100", 100},
        {"an empty last page: 250 rows in pages of 125", 125},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto sqlBefore = sqlRequests();
        auto r = tq::results::TQMSearchResultsPaginated::create<HeldFetchRDSPaginated>(
            store, kRecentOrders, std::string("t"), false, std::string("orderNo"), false, "Order", nullptr, false,
            c.pageSize, true, 1u, "h_clientId", std::nullopt);
        const auto responded = [&](int page) {
            auto p = r->pageNamed(TQMSearchResultsRDSPaginated::pageNameForSection(0, page));
            return p && p->responded();
        };
        const auto readRows = [&](int from, int to) {
            for (int row = from; row < to; ++row)
                r->objectForRowAtIndexPath(fnd::IndexPath{0, static_cast<std::uint64_t>(row)});
        };
        const int size = c.pageSize;
        ASSERT_TRUE(fnd::testing::runUntil([&] { return responded(0); }, 10));
        readRows(0, size);
        ASSERT_EQ(r->runHeldFetches(), 1u);  // page 0-1
        ASSERT_TRUE(fnd::testing::runUntil([&] { return responded(1); }, 10));

        // Page 0-2, the last, stays on its way while the list reads on into
        // it; that read queues the fetch of the page after it.
        syncserver::FaultRule stall;
        stall.path = "/tz/api/data/sqlQuery";
        stall.times = 1;
        stall.action = syncserver::FaultAction::Stall;
        server->addFault(stall);
        readRows(size, 2 * size);
        ASSERT_EQ(r->runHeldFetches(), 1u);  // page 0-2
        ASSERT_TRUE(fnd::testing::runUntil([&] { return sqlRequests() == sqlBefore + 3; }, 10));
        readRows(2 * size, 2 * size + 1);
        server->releaseStalls();
        ASSERT_TRUE(fnd::testing::runUntil([&] { return responded(2); }, 10));
        ASSERT_TRUE(r->didReceiveLastPage());

        // The fetch of the page after the last starts only now.
        EXPECT_EQ(r->runHeldFetches(), 1u);
        ASSERT_TRUE(fnd::testing::waitUntilIdle(10));
        // A query that fetch sent has its answer before the checks (and
        // before the next case's stall could catch it).
        ASSERT_TRUE(fnd::testing::runUntil(
            [&] {
                auto late = r->pageNamed("0-3");
                return !late || late->responded();
            },
            10));
        EXPECT_EQ(sqlRequests(), sqlBefore + 3);
        EXPECT_EQ(r->pageNamed("0-3"), nullptr);
        EXPECT_EQ(r->count(), 250);
        EXPECT_EQ(idOf(r->objectForRowAtIndexPath(fnd::IndexPath{0, 249})), "ro001");
        server->clearFaults();
    }
}

TEST_F(PagedServerTest, ARelationSearchOverTwoPathsGivesBothPathsRows) {
    const auto mine = serverRows("select h_clientId from Acme_main_Order where customer = 'C0008'");
    const auto featured = serverRows("select h_clientId, customer from Acme_main_Order where orderNo = 'O-050'");
    ASSERT_FALSE(mine.empty());
    ASSERT_EQ(featured.size(), 1u);
    ASSERT_NE(featured[0]["customer"].stringValue(), "C0008");
    std::set<std::string> expected;
    for (const auto& row : mine) expected.insert(row["h_clientId"].stringValue());
    expected.insert(featured[0]["h_clientId"].stringValue());

    auto customer = tq::TQMItem::initWithType("Customer", {{"customerNo", fnd::Value("C0008")}}, std::nullopt);
    customer->header()->setClientId("c-local");
    auto recorder = std::make_shared<resultstest::FetchRecorder>();
    auto r = TQMDataManagerRDS::itemsFromRDSWithRelationNamed(store, "customerOrders,featuredOrder", customer, nullptr,
                                                              std::string("orderNo"), false, false);
    ASSERT_TRUE(r);
    r->setDelegate(recorder);
    ASSERT_TRUE(fnd::testing::runUntil([&] { return r->hasSections() || r->segmentQueryFailed(); }, 10));
    fnd::testing::waitUntilIdle(10);
    const auto ids = walk(*r);
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()), expected);
    EXPECT_EQ(ids.size(), expected.size());
    EXPECT_EQ(recorder->errorCount(), 0u);
}


// A login that lands between the relational query's check of the token and
// its send: the token checked is the one sent, so none reaches a plain-http
// host.
TEST_F(PagedServerTest, ALoginDuringAQuerySendsNoUncheckedTokenToAPlainHttpHost) {
    auto& defaults = fnd::UserDefaults::standard();
    defaults.setObject("zelmoreServerHost", fnd::Value("http://rds.example.test"));
    defaults.setObject("zelmoreServerPort", fnd::Value("8080"));
    auto& controller = tq::TZCSyncController::sharedInstance();
    controller.resetForTesting();
    controller.setLoginToken(std::nullopt);
    const auto testThread = std::this_thread::get_id();
    int reads = 0;
    controller.setLoginTokenReadHookForTesting([&] {
        if (std::this_thread::get_id() == testThread && ++reads == 2)
            controller.setLoginToken(std::string("tok-late-2"));
    });
    auto transport = net::testing::ScriptedTransport::install();
    transport->answer("", net::testing::ScriptedAnswer::ok("[]"));

    std::atomic<bool> done{false};
    TQMDataManagerRDS::executeRDSQuery(store, "select 1",
                                       [&](const auto&, bool, const auto&) { done = true; });
    ASSERT_TRUE(fnd::testing::runUntil([&] { return done.load(); }, 10));
    controller.setLoginTokenReadHookForTesting(nullptr);
    const auto sent = transport->requests();
    net::HttpClient::shared().resetForTesting();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].headers.get("Authorization"), "Bearer ");
}

}  // namespace

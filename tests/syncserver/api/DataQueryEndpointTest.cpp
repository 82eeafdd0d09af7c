// "POST /tz/api/data/query" over the "paging" dataset: cached queries paged
// by 1-based keys, real-time functions paged by keyset, the scripted replies
// the client's retry paths need, and fault rules on both data paths.
#include <gtest/gtest.h>

#include <set>

#include "syncserver/TestServer.h"

namespace syncserver::testing {
namespace {

// Checks the data query endpoint on a server whose dataset is large enough to need many pages. A
// cached query starts with a function name and is continued by the queryId of its first reply and
// a row key. A real-time function returns bare rows and is continued by the last row's sort value
// and server id, sent in the body. ask() gives the raw reply and element() unwraps the one object
// of a cached reply; both use the login that SetUp stores in token_. Scripts and fault rules must
// be set on the server before the request they are to affect.
class DataQueryEndpointTest : public LoopbackServerTest {
  protected:
    void SetUp() override {
        SyncServerOptions options;
        options.datasetFolder = fixtureDataset("paging");
        ASSERT_NO_FATAL_FAILURE(startServer(options));
        token_ = loginToken(port(), "alice", "alice-pw", "D1");
        ASSERT_FALSE(token_.empty());
    }
    // An empty token stands for alice's login, so a request without any token cannot be made
    // through this helper.
    TestResponse ask(const std::string& params, const std::string& body = "[{}]", const std::string& token = {}) {
        return request(port(), "POST", "/tz/api/data/query?" + params,
                       {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + (token.empty() ? token_ : token)}},
                       body);
    }
    // Element 0 of the reply.
    fnd::Value element(const std::string& params, const std::string& body = "[{}]") {
        // Only for replies with status 200, which includes query errors, as those are reported
        // inside the element. The checks are EXPECTs, so a test goes on after a bad reply.
        const auto reply = ask(params, body);
        EXPECT_EQ(reply.status, 200) << reply.body;
        const fnd::Value parsed = fnd::Json::parse(reply.body);
        EXPECT_TRUE(parsed.isArray() && parsed.count() == 1) << reply.body;
        return parsed[0];
    }
    static std::vector<std::string> ids(const fnd::Value& rows) {
        std::vector<std::string> out;
        for (const auto& row : rows.array()) out.push_back(row["h_clientId"].stringValue());
        return out;
    }
    std::string token_;
};

// Limits the result to 1037 rows in pages of 100, which makes ten full pages and a last one of 37.
const char* const kFirst = "responseType=Customer&cached=false&function=customerList&maxResults=1037&pageSize=100";

TEST_F(DataQueryEndpointTest, CachedQueriesHandOutPagesByOneBasedKeys) {
    const fnd::Value first = element(kFirst);
    EXPECT_EQ(first["status"].stringValue(), "OK");
    EXPECT_EQ(first["reason"].stringValue(), "Success");
    EXPECT_FALSE(first["last"].boolValue());
    EXPECT_EQ(first["firstKey"].integerValue(), 1);
    EXPECT_EQ(first["lastKey"].integerValue(), 100);
    // A time in seconds has ten digits and would fail this bound.
    EXPECT_GT(first["timestamp"].integerValue(), 1000000000000LL) << "milliseconds";
    const std::string queryId = first["queryId"].stringValue();
    ASSERT_FALSE(queryId.empty());

    std::vector<std::string> walked = ids(first["items"]);
    std::vector<std::int64_t> pageSizes{static_cast<std::int64_t>(first["items"].count())};
    fnd::Value page = first;
    // Eleven pages are expected; the bound of 20 ends the loop should "last" never come.
    while (!page["last"].boolValue() && pageSizes.size() < 20) {
        // The function is not named again, as the queryId stands for it. Keys are inclusive, so
        // the page after 1 to 100 starts with 101.
        page = element("queryId=" + queryId + "&maxResults=1037&pageSize=100&startWith=" +
                       std::to_string(page["lastKey"].integerValue() + 1));
        for (const auto& id : ids(page["items"])) walked.push_back(id);
        pageSizes.push_back(static_cast<std::int64_t>(page["items"].count()));
    }
    ASSERT_EQ(walked.size(), 1037u);
    EXPECT_EQ(pageSizes.back(), 37);
    EXPECT_EQ(page["lastKey"].integerValue(), 1037);
    EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end())) << "the statement orders by h_clientId";
    // As many distinct ids as rows: no row was served on two pages.
    EXPECT_EQ(std::set<std::string>(walked.begin(), walked.end()).size(), 1037u);

    // "endWith" k: the page that ends with key k.
    const fnd::Value previous = element("queryId=" + queryId + "&maxResults=1037&pageSize=100&endWith=200");
    // 200 - 100 + 1 = 101. Key k is at index k - 1 of the walked ids, so keys 101 to 200 are the
    // indexes 100 to 199 compared next.
    EXPECT_EQ(previous["firstKey"].integerValue(), 101);
    EXPECT_EQ(ids(previous["items"]), std::vector<std::string>(walked.begin() + 100, walked.begin() + 200));
    EXPECT_FALSE(previous["last"].boolValue());
    // Beyond the end: "items" is still there, empty.
    const fnd::Value beyond = element("queryId=" + queryId + "&pageSize=100&startWith=5000");
    EXPECT_TRUE(beyond["items"].isArray());
    EXPECT_EQ(beyond["items"].count(), 0u);
    // A page past the end also says "last", so a client that overshoots stops there.
    EXPECT_TRUE(beyond["last"].boolValue());

    // Unknown functions and queries of other users are server errors.
    const fnd::Value unknown = element("responseType=Customer&function=nothing");
    EXPECT_EQ(unknown["reason"].stringValue(), "SystemError");
    EXPECT_EQ(unknown["message"].stringValue(), "Unknown function nothing");
    const std::string clerk = loginToken(port(), "clerk", "clerk-pw", "D2");
    // The clerk's token is valid, but the query was started by alice, and it is reported as
    // unknown. Only a bad token, as in the next request, changes the HTTP status.
    const auto foreign = fnd::Json::parse(ask("queryId=" + queryId + "&startWith=1", "[{}]", clerk).body);
    EXPECT_EQ(foreign[0]["message"].stringValue(), "Unknown query");
    EXPECT_EQ(ask(kFirst, "[{}]", "not-a-token").status, 401);
}

TEST_F(DataQueryEndpointTest, CachedQueriesFilterAndSortTheirRows) {
    // The comma in a filter value separates alternatives, so a row matches with either city. The
    // JSON has to be form-encoded because its quotes and braces cannot stand in a URL.
    const fnd::Value first = element(
        "responseType=Customer&cached=false&function=customerList&filters=" +
        fnd::urlEncodeForm(R"({"city":"Oslo,Lima"})") + "&sortBy=customerNo&sortOrder=Descending&pageSize=100");
    const fnd::Value& items = first["items"];
    // A full page is required first, as the loop below would pass on an empty one.
    ASSERT_EQ(items.count(), 100u);
    std::vector<std::string> numbers;
    for (const auto& row : items.array()) {
        EXPECT_TRUE(row["city"].stringValue() == "Oslo" || row["city"].stringValue() == "Lima") << row["city"].stringValue();
        numbers.push_back(row["customerNo"].stringValue());
    }
    // The rows are sorted before they are cut into pages, so the highest number opens the first
    // page.
    EXPECT_EQ(numbers.front(), "C1200");
    // Read from the back the numbers must ascend, which means descending from the front.
    EXPECT_TRUE(std::is_sorted(numbers.rbegin(), numbers.rend()));
}

TEST_F(DataQueryEndpointTest, RealtimeFunctionsPageByTheSortColumnThenTheServerId) {
    const std::string params = "responseType=Customer&cached=false&function=customerFeed&sortBy=score&sortOrder=Ascending&pageSize=250";
    // The reply is the array of rows itself, with no status or "last" around it, so element() does
    // not fit here.
    auto page = [&](const std::string& body) {
        const auto reply = ask(params, body);
        EXPECT_EQ(reply.status, 200);
        return fnd::Json::parse(reply.body);
    };
    // "lastId" takes the sort column's value and "lastKey" the server id, not the other way round
    // as the names suggest. Both are needed: the score alone cannot tell where to go on among rows
    // with equal scores.
    auto seedBody = [](const fnd::Value& seed, bool backward) {
        fnd::Value body = fnd::Dictionary{};
        body.set("sortKey", "score");
        body.set("lastId", seed["score"]);
        body.set("lastKey", seed["h_id"]);
        if (backward) body.set("direction", "backward");
        return fnd::Json::write(fnd::Value(fnd::Array{body})).value_or("");
    };
    std::vector<fnd::Value> pages{page(R"([{"sortKey": "score"}])")};
    // Only a full page has a row 249 to continue from. 1200 rows make four pages of 250 and one of
    // 200, which ends the loop; the bound of 10 is for a server that never sends a short page.
    while (pages.back().count() == 250 && pages.size() < 10)
        pages.push_back(page(seedBody(pages.back()[249], false)));
    std::vector<std::pair<std::int64_t, std::string>> walked;
    for (const auto& p : pages) {
        for (const auto& row : p.array()) walked.emplace_back(row["score"].integerValue(), row["h_id"].stringValue());
    }
    ASSERT_EQ(walked.size(), 1200u);
    EXPECT_EQ(pages.size(), 5u) << "only a short page ends the result";
    // Pairs compare by score and then by h_id, so this also checks the order among equal scores
    // across page borders.
    EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end()));
    const std::set<std::pair<std::int64_t, std::string>> distinct(walked.begin(), walked.end());
    EXPECT_EQ(distinct.size(), 1200u);

    // Backward from the first row of page 3 gives page 2 again, in order.
    const fnd::Value before = page(seedBody(pages[2][0], true));
    // The seed row itself is left out: it is row 501, so the 250 rows before it are 251 to 500.
    ASSERT_EQ(before.count(), 250u);
    EXPECT_EQ(before[0]["h_id"].stringValue(), pages[1][0]["h_id"].stringValue());
    EXPECT_EQ(before[249]["h_id"].stringValue(), pages[1][249]["h_id"].stringValue());
}

TEST_F(DataQueryEndpointTest, ScriptedRepliesForTheClientsWaitingAndFailurePaths) {
    DataQueryScript waiting;
    waiting.target = DataQueryTarget::FirstRequest;
    // The script answers three first requests with NoResult; the fourth, after the loop, gets the
    // real page.
    waiting.waitingReplies = 3;
    waiting.waitingReason = "RefreshIntervalElapsed";
    server_->scriptDataQuery("customerList", waiting);
    for (int i = 0; i < 3; ++i) {
        const fnd::Value wait = element(kFirst);
        EXPECT_EQ(wait["status"].stringValue(), "NoResult");
        EXPECT_EQ(wait["reason"].stringValue(), "RefreshIntervalElapsed");
        EXPECT_EQ(wait["retryHint"].integerValue(), 2000);
    }
    const fnd::Value answered = element(kFirst);
    EXPECT_EQ(answered["items"].count(), 100u);
    const std::string queryId = answered["queryId"].stringValue();

    struct Case {
        DataQueryReply reply;
        DataQueryTarget target;
        std::string expectedBody;  // "" : checked by the element below
        std::string params;
    };
    // This names no function, yet scripts set for "customerList" apply to it, since the server
    // knows which function the queryId came from.
    const std::string page = "queryId=" + queryId + "&pageSize=100&startWith=101";
    const std::vector<Case> cases{
        {DataQueryReply::EmptyArray, DataQueryTarget::PageRequest, "[]", page},
        {DataQueryReply::Object, DataQueryTarget::Any, R"({"status":"OK"})", kFirst},
        {DataQueryReply::NotJson, DataQueryTarget::Any, "<html><body>Proxy error</body></html>", page},
    };
    // Each script is used up by one matching request. The second request in the loop proves that,
    // and leaves nothing pending for the next case.
    for (const auto& c : cases) {
        DataQueryScript script;
        script.target = c.target;
        script.reply = c.reply;
        server_->scriptDataQuery("customerList", script);
        // ask() is needed here, as element() would report the empty array and the HTML page as
        // failures.
        EXPECT_EQ(ask(c.params).body, c.expectedBody) << c.expectedBody;
        EXPECT_EQ(element(page)["items"].count(), 100u) << "once only";
    }
    DataQueryScript failing;
    failing.reply = DataQueryReply::SystemError;
    failing.message = "Query timed out";
    server_->scriptDataQuery("customerList", failing);
    const fnd::Value error = element(kFirst);
    EXPECT_EQ(error["reason"].stringValue(), "SystemError");
    EXPECT_EQ(error["message"].stringValue(), "Query timed out");

    DataQueryScript noItems;
    noItems.target = DataQueryTarget::PageRequest;
    noItems.reply = DataQueryReply::NoItems;
    server_->scriptDataQuery("customerList", noItems);
    // A request that is not the target leaves the script in place, so it still applies to the page
    // request that follows.
    EXPECT_EQ(element(kFirst)["items"].count(), 100u) << "first requests are not the target";
    const fnd::Value bare = element(page);
    // The key is missing here, unlike the empty array of a page past the end. The other fields are
    // still filled: keys 101 to 200.
    EXPECT_FALSE(bare.contains("items"));
    EXPECT_EQ(bare["lastKey"].integerValue(), 200);
}

TEST_F(DataQueryEndpointTest, FaultRulesApplyToBothDataPaths) {
    FaultRule html;
    html.path = "/tz/api/data/query";
    html.status = 500;
    html.body = "<html><body>Internal error</body></html>";
    html.contentType = "text/html";
    // With no action set, the rule answers with its own status and body, for one request.
    server_->addFault(html);
    const auto failed = ask(kFirst);
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.body, html.body);
    EXPECT_EQ(element(kFirst)["items"].count(), 100u) << "the rule was used up";

    FaultRule drop;
    drop.path = "/tz/api/data/sqlQuery";
    drop.action = FaultAction::Drop;
    server_->addFault(drop);
    const std::string form = "query=" + fnd::urlEncodeForm("select count(*) as n from Acme_main_Customer") + "&community=Acme";
    // A dropped connection gives no full response, so completeness is checked and not a status.
    // The same form then succeeds, as the rule applied once.
    EXPECT_FALSE(formPost(port(), "/tz/api/data/sqlQuery", form, token_).complete);
    EXPECT_EQ(formPost(port(), "/tz/api/data/sqlQuery", form, token_).status, 200);
}

}  // namespace
}  // namespace syncserver::testing

// The data manager's online requests against the loopback server's
// configured endpoints ("/ext/...") and data query, on the manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/TQMJsonSerialization.h"
#include "datamodel/TQMItemHeader.h"
#include "foundation/Console.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "foundation/testing/ConsoleCapture.h"
#include "foundation/testing/RunLoopTesting.h"
#include "results/PagingServerFixture.h"
#include "results/TQMDataManagerSearchAsync.h"
#include "results/TQMFunctionRunner.h"
#include "results/TQMSearchResultsOnline.h"
#include "results/TQMSearchResultsRTFunction.h"
#include "results/live/LiveTestSupport.h"
#include "statements/TQMContext.h"
#include "statements/TQMFunction.h"
#include "statements/TQMFunctionRunnerRegistry.h"
#include "support/LoopbackServer.h"
#include "syncserver/FaultRules.h"
#include "zelmore/TZCLoginFence.h"

namespace {

using tq::results::TQMDataManagerSearchAsync;
using tq::results::TQMSearchResultsOnline;

// Sends the data manager's online requests to a loopback server and checks both ends: what the
// server logged and what the completion heard. Completions write into a shared, locked recorder,
// which the test polls from its own thread. The fixture points the document endpoints at the
// server, builds function items from JSON text and steps a manual clock through the download
// retries. Tests that expect silence, or exactly one call, first let pending work end, because a
// count taken too early would prove nothing.
constexpr const char* kLiveCustomer =
    R"({"type": "Customer", "name": "Customer", "category": "main", "community": "Acme",
        "fields": [{"name": "customerNo", "dataType": "string", "primary": true},
                   {"name": "name", "dataType": "string"}, {"name": "city", "dataType": "string"},
                   {"name": "region", "dataType": "string"}, {"name": "score", "dataType": "int"}]})";

// What a completion heard, from whichever thread it ran on.
template <class T>
struct Heard {
    // Guards `calls`: a completion may add on one thread while the test polls the count on
    // another.
    std::mutex mutex;
    std::vector<T> calls;
    void add(T value) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(value));
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return calls.size();
    }
    // Hands out a copy, so the caller can use it after the lock is gone. Wait for a count above
    // zero first, because front() of an empty vector is undefined.
    T first() {
        std::lock_guard lock(mutex);
        return calls.front();
    }
};

// The three arguments of a redirect completion. A failure has `error` and no `url`, a success the
// reverse, and `external` repeats the function's "externalBrowser" in both.
struct Redirect {
    std::optional<std::string> error;
    std::optional<std::string> url;
    bool external = false;
};

// The answer to a document request. An empty `path` means that no document was kept, and this is
// how a given-up download is told apart from a finished one.
struct Download {
    std::optional<std::string> path;
    std::string url;
    bool onMain = false;
};

class SearchAsyncTest : public resultstest::PagingServerFixture {
  protected:
    SearchAsyncTest() : PagingServerFixture(kLiveCustomer) {}
    void SetUp() override {
        PagingServerFixture::SetUp();
        // After a fatal failure in the base set-up, `server` and `tokenSync` may not exist, and
        // the lines below dereference both.
        if (HasFatalFailure()) return;
        tq::results::registerFunctionRunner();
        // The document requests look up their address by these names, and the server's address is
        // known only once the base fixture has run.
        tokenSync->endpoints["quoteShare"] = server->baseUrl() + "/ext/quoteShare";
        tokenSync->endpoints["quotePreview"] = server->baseUrl() + "/ext/quotePreview";
    }

    // Builds a function item in memory, without storing it. The type goes into a path, so
    // "QueryAPI" becomes "/Function/functionType[QueryAPI]", and the JSON is kept as text. An
    // empty `params` leaves "functionParams" out altogether instead of adding an empty list.
    std::shared_ptr<tq::TQMItem> functionItem(const std::string& type, const std::string& json,
                                              fnd::Array params = {}) {
        auto function = std::make_shared<tq::TQMFunction>();
        fnd::Dictionary data{{"functionType", fnd::Value("/Function/functionType[" + type + "]")},
                             {"itemType", fnd::Value("Customer")},
                             {"function", fnd::Value(json)}};
        if (!params.empty()) data["functionParams"] = fnd::Value(std::move(params));
        function->setDataDict(std::move(data));
        function->header()->setClientId("fn-" + type);
        return function;
    }

    // The records are copies, so they stay valid when a test clears the server's log afterwards.
    std::vector<syncserver::RequestRecord> requestsTo(const std::string& path) {
        return livetest::requestsTo(*server, path);
    }

    static std::string header(const syncserver::RequestRecord& record, const std::string& name) {
        const std::string value = livetest::headerOf(record, name);
        return value == "<none>" ? std::string() : value;
    }

    // Unlike header(), this keeps a field that was not sent (nullopt) apart from one sent empty.
    // With a repeated name the first value wins.
    static std::optional<std::string> form(const syncserver::RequestRecord& record, const std::string& name) {
        for (const auto& [key, value] : record.form)
            if (key == name) return value;
        return std::nullopt;
    }

    // Starts the request and returns the recorder without waiting for an answer. The completion
    // holds its own reference, so an answer that arrives after the test has let go still writes
    // into live memory.
    std::shared_ptr<Heard<Redirect>> redirect(const std::string& json) {
        auto heard = std::make_shared<Heard<Redirect>>();
        TQMDataManagerSearchAsync::onlinePostRedirectGetForFunctionItem(
            store, functionItem("PostRedirectGet", json), nullptr,
            [heard](const std::optional<std::string>& error, const std::optional<std::string>& url, bool external) {
                heard->add(Redirect{error, url, external});
            });
        return heard;
    }

    std::shared_ptr<Heard<Download>> cartShare(const std::string& cartId) {
        auto heard = std::make_shared<Heard<Download>>();
        TQMDataManagerSearchAsync::onlineRequestForCartShare(
            store, fnd::Value(fnd::Dictionary{{"cartId", fnd::Value(cartId)}}),
            [heard](const std::optional<std::string>& path, const std::string& url) {
                // The queue is read inside the completion, because that is the one place where it
                // tells which queue the call came on.
                heard->add(Download{path, url, fnd::DispatchQueue::current() == fnd::DispatchQueue::main()});
            });
        return heard;
    }

    std::string downloads() { return TQMDataManagerSearchAsync::cacheDirectory(); }

    // Moves the clock on in retry steps until `done`; a step taken before the
    // retry was scheduled only delays it to the next step.
    bool advanceUntil(const std::function<bool()>& done, int steps = 40) {
        // `done` is tested before each step, so a condition that already holds moves the clock not
        // at all. The step limit ends the loop when it never comes true.
        for (int step = 0; step < steps && !done(); ++step) {
            // Gives the attempt in flight 0.3 seconds of real time to fail and schedule its retry
            // before the clock moves.
            fnd::testing::runUntil(done, 0.3);
            if (done()) break;
            // One retry delay per step, not one big jump, so that the attempts come due one after
            // another.
            clock->advance(TQMDataManagerSearchAsync::kDownloadRetryDelaySeconds);
        }
        // The last step may have set off an attempt whose answer is still on its way, so real time
        // is given once more. The return value says whether `done` came true.
        return fnd::testing::runUntil(done, 5);
    }

    // The server's times of the attempts are at least one retry delay apart.
    void expectSpacedAttempts(const std::string& path) {
        const auto seen = requestsTo(path);
        // Starts at the second attempt and compares it with the one before. With fewer than two
        // attempts nothing is checked, so callers assert the number of requests themselves.
        for (std::size_t i = 1; i < seen.size(); ++i)
            EXPECT_GE(seen[i].time - seen[i - 1].time, TQMDataManagerSearchAsync::kDownloadRetryDelaySeconds) << i;
    }
};

// ---- Post-redirect-get ------------------------------------------------------------------

TEST_F(SearchAsyncTest, PostRedirectGetAnswersTheRedirectTargetAsTheFunctionSays) {
    // One function definition and what should come of it. `tokenAndValues` covers two things that
    // go together: the Authorization header and the form fields made from "postParams".
    struct Case {
        const char* name;
        std::string json;
        bool expectRequest;
        std::optional<std::string> method;  // what the server saw
        bool tokenAndValues;
    };
    const std::string url = server->baseUrl() + "/ext/prg";
    // The `)" + url + R"(` pieces close the raw string, insert the address and open it again. Of
    // the methods, upper-case "POST", which is also the default, carries the token and the values.
    // "post" goes out as written and, like "GET", carries neither.
    const std::vector<Case> cases = {
        {"post", R"({"url": ")" + url + R"(", "postParams": {"quote": "Q-7", "mode": "a b"}, "externalBrowser": true})",
         true, "POST", true},
        {"default method", R"({"url": ")" + url + R"(", "postParams": {"quote": "Q-8"}})", true, "POST", true},
        {"lower-case post", R"({"url": ")" + url + R"(", "requestMethod": "post", "postParams": {"quote": "Q-9"}})",
         true, "post", false},
        {"get", R"({"url": ")" + url + R"(", "requestMethod": "GET", "postParams": {"quote": "Q-10"}})", true, "GET",
         false},
        {"debug", R"({"url": ")" + url + R"(", "debug": true, "externalBrowser": true})", false, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is shared by the cases, so it is emptied for the count of one request below to
        // mean this case.
        server->clearRequests();
        const auto heard = redirect(c.json);
        ASSERT_TRUE(fnd::testing::runUntil([&] { return heard->count() > 0; }, 30));
        // A second call could still be queued on the main queue. It is let through before the
        // count is taken, so that exactly one call is proved.
        fnd::testing::drainMainQueue();
        ASSERT_EQ(heard->count(), 1U);
        const auto answer = heard->first();
        EXPECT_FALSE(answer.error) << answer.error.value_or("");
        if (c.expectRequest) {
            // The log takes the status once the reply has gone out, which
            // may be after the client has read it.
            ASSERT_TRUE(fnd::testing::runUntil(
                [&] {
                    const auto sent = requestsTo("/ext/prg");
                    return !sent.empty() && sent[0].status != 0;
                },
                30));
        }
        const auto seen = requestsTo("/ext/prg");
        if (!c.expectRequest) {
            EXPECT_TRUE(seen.empty());
            // With "debug" the function's own address is the answer, and nothing is sent to it.
            EXPECT_EQ(answer.url, url);
            EXPECT_TRUE(answer.external);
            continue;
        }
        ASSERT_EQ(seen.size(), 1U);
        // The debug case is the one without a method and has left through `continue`, so the
        // optional holds a value here.
        EXPECT_EQ(seen[0].method, *c.method);
        EXPECT_EQ(seen[0].status, 303);
        ASSERT_TRUE(answer.url);
        // The relative "Location" is made absolute against the request's URL,
        // and the redirect is not followed.
        EXPECT_EQ(answer.url->rfind(server->baseUrl() + "/ext/prg/landing?ticket=T-", 0), 0U) << *answer.url;
        // A client that followed the redirect would have left a request for the landing page in
        // the log.
        EXPECT_TRUE(requestsTo("/ext/prg/landing").empty());
        // Compares presence with the expected flag, so the same line fails for a missing token and
        // for one sent where it should not be.
        EXPECT_EQ(!header(seen[0], "Authorization").empty(), c.tokenAndValues);
        EXPECT_EQ(form(seen[0], "quote").has_value(), c.tokenAndValues);
        if (c.tokenAndValues) {
            EXPECT_EQ(header(seen[0], "Authorization").rfind("Bearer session#", 0), 0U);
            // The fallback equals the expected text because the "default method" case sends no
            // "mode". Where it is sent, "a b" checks that the blank survives the form encoding.
            EXPECT_EQ(form(seen[0], "mode").value_or("a b"), "a b");
        }
    }
}

TEST_F(SearchAsyncTest, PostRedirectGetWithoutARedirectCallsBackOnceWithTheStatus) {
    syncserver::FaultRule ok;
    // This rule replaces the endpoint's usual 303 with a plain 200, a successful reply that has
    // nowhere to redirect to.
    ok.path = "/ext/prg";
    ok.action = syncserver::FaultAction::Status;
    ok.status = 200;
    ok.body = "{}";
    server->addFault(ok);
    const auto heard = redirect(R"({"url": ")" + server->baseUrl() + R"(/ext/prg", "externalBrowser": true})");
    ASSERT_TRUE(fnd::testing::runUntil([&] { return heard->count() > 0; }, 30));
    fnd::testing::drainMainQueue();
    ASSERT_EQ(heard->count(), 1U);
    EXPECT_EQ(heard->first().error, "The server answered 200 without a redirect");
    EXPECT_FALSE(heard->first().url);
    // The browser flag is passed on even with an error, so a completion must look at `error`
    // before it acts on the flag.
    EXPECT_TRUE(heard->first().external);

    // A transport failure gives its description.
    syncserver::FaultRule drop;
    drop.path = "/ext/prg";
    drop.action = syncserver::FaultAction::Drop;
    // The rule for the 200 matches the same path, so it is removed before the one that drops the
    // connection is added.
    server->clearFaults();
    server->addFault(drop);
    const auto failed = redirect(R"({"url": ")" + server->baseUrl() + R"(/ext/prg"})");
    ASSERT_TRUE(fnd::testing::runUntil([&] { return failed->count() > 0; }, 30));
    // Only the presence of an error is checked, as its wording comes from the transport.
    EXPECT_TRUE(failed->first().error);
    EXPECT_FALSE(failed->first().url);
}

TEST_F(SearchAsyncTest, TheRedirectLineShowsNoCookieOrToken) {
    // Created before the request, so that the line written when the redirect arrives is captured.
    fnd::testing::ConsoleCapture console;
    const auto heard = redirect(R"({"url": ")" + server->baseUrl() + R"(/ext/prg", "postParams": {"a": "1"}})");
    ASSERT_TRUE(fnd::testing::runUntil([&] { return heard->count() > 0; }, 30));
    const auto lines = console.lines(fnd::Console::Channel::SystemLog);
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0].rfind("Reponse headers for redirect ", 0), 0U) << lines[0];
    EXPECT_NE(lines[0].find("Set-Cookie"), std::string::npos);
    // The header's name stays readable in the line while its value is replaced. The checks that
    // follow look for the cookie's value, the ticket of the redirect address and the session
    // token, none of which may appear.
    EXPECT_NE(lines[0].find("<redacted>"), std::string::npos);
    EXPECT_EQ(lines[0].find("prg-cookie-secret"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find("ticket=T-"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[0].find(tokenSync->token), std::string::npos);
}

// ---- Function items through the runner ---------------------------------------------------

// A value written into the function's JSON arrives as it is, inside a JSON
// string or in place of a value: no quote, backslash or line of it ends the
// string, adds a key or makes the JSON unreadable.
TEST_F(SearchAsyncTest, AParameterArrivesAsItIsWhereverItStandsInTheJson) {
    // Pasted in raw, the double quotes would end a JSON string, the backslash would start an
    // escape, and the line break is not allowed inside a string at all.
    const std::string tricky = "O'Brien \"Jr\" \\ [x] */ --\nnext";
    auto customer = store->itemInstanceForTypeName("Customer");
    ASSERT_TRUE(customer);
    customer->setValueForKey("customerNo", fnd::Value(tricky));
    // Digits with leading zeros: set into the JSON without quotes this would no longer be the text
    // "0042", so it shows that a string field stays a string.
    customer->setValueForKey("name", fnd::Value("0042"));
    // The placeholders take the parameters in order. Each parameter names a field of the context
    // item, so customerNo fills "quoted" and "plain", and name fills "text". The first stands
    // inside a longer string, the other two in place of a whole value.
    const auto function = functionItem(
        "QueryAPI", R"({"functionId": "customerList", "postParams": [{"quoted": "no %?", "plain": %?, "text": %?}]})",
        fnd::Array{fnd::Value("customerNo"), fnd::Value("customerNo"), fnd::Value("name")});
    auto made = TQMDataManagerSearchAsync::onlineQueryFromFunctionItem(store, function, nullptr, std::string(), true,
                                                                       tq::TQMContext::contextWithItem(customer));
    ASSERT_TRUE(made);
    ASSERT_TRUE(fnd::testing::runUntil([&] { return !requestsTo("/tz/api/data/query").empty(); }, 30));
    const auto sent = requestsTo("/tz/api/data/query").front();
    ASSERT_TRUE(sent.json.isArray());
    EXPECT_EQ(sent.json[0]["quoted"].stringValue(), "no " + tricky);
    EXPECT_EQ(sent.json[0]["plain"].stringValue(), tricky);
    EXPECT_EQ(sent.json[0]["text"].stringValue(), "0042");
    // Three keys went in and three must come out; a value that broke out of its string could have
    // added another.
    EXPECT_EQ(sent.json[0].dictionary().size(), 3u);
    // Lets the request finish while the fixture and its server are still there.
    ASSERT_TRUE(fnd::testing::waitUntilIdle());
}

TEST_F(SearchAsyncTest, QueryApiFunctionsSendTheirResolvedBodyAndOrder) {
    auto customer = store->itemInstanceForTypeName("Customer");
    ASSERT_TRUE(customer);
    customer->setValueForKey("customerNo", fnd::Value("C0042"));
    customer->setValueForKey("score", fnd::Value(42));
    const auto context = tq::TQMContext::contextWithItem(customer);
    // "maxResults" is written as a string here and must reach the server as the query field 40,
    // next to the order taken from "orderCol".
    const auto function = functionItem(
        "QueryAPI", R"({"functionId": "customerList", "orderCol": "name", "maxResults": "40",
                        "postParams": [{"score": %?, "fixed": 3}]})",
        fnd::Array{fnd::Value("score")});

    std::shared_ptr<tq::TQMSearchResultsProtocol> made;
    tq::TQMFunction::allItemsFromFunctionItem(
        function, 0, std::string(), true, nullptr, false,
        [&made](const tq::TQMFunction::Results& results) { made = results; }, context);
    // No wait comes before this check: the results object is handed over before the call returns,
    // and the request's effect is awaited only afterwards.
    ASSERT_TRUE(std::dynamic_pointer_cast<TQMSearchResultsOnline>(made));
    ASSERT_TRUE(fnd::testing::runUntil([&] { return !requestsTo("/tz/api/data/query").empty(); }, 30));
    const auto first = requestsTo("/tz/api/data/query").front();
    auto field = [](const syncserver::RequestRecord& r, const std::string& name) {
        for (const auto& [key, value] : r.queryFields)
            if (key == name) return value;
        return std::string("<none>");
    };
    EXPECT_EQ(field(first, "function"), "customerList");
    EXPECT_EQ(field(first, "responseType"), "Customer");
    EXPECT_EQ(field(first, "sortBy"), "name");
    EXPECT_EQ(field(first, "maxResults"), "40");
    ASSERT_TRUE(first.json.isArray());
    EXPECT_EQ(first.json[0]["score"].integerValue(), 42);
    EXPECT_EQ(first.json[0]["fixed"].integerValue(), 3);

    // A caller's order overrides "orderCol".
    server->clearRequests();
    // The flag after the order means ascending, so false is sent as "Descending". The local
    // searches use the opposite sense in that place.
    auto ordered = TQMDataManagerSearchAsync::onlineQueryFromFunctionItem(store, function, nullptr,
                                                                          std::string("city"), false, context);
    ASSERT_TRUE(ordered);
    ASSERT_TRUE(fnd::testing::runUntil([&] { return !requestsTo("/tz/api/data/query").empty(); }, 30));
    const auto second = requestsTo("/tz/api/data/query").front();
    EXPECT_EQ(field(second, "sortBy"), "city");
    EXPECT_EQ(field(second, "sortOrder"), "Descending");
    ASSERT_TRUE(fnd::testing::waitUntilIdle());
}

TEST_F(SearchAsyncTest, RealTimeFunctionsGoThroughTheRealTimeKind) {
    const auto function = functionItem("RTFunction", R"({"functionId": "customerFeed", "orderCol": "name",
                                                         "postParams": [{"region": "East"}]})");
    std::shared_ptr<tq::TQMSearchResultsProtocol> made;
    tq::TQMFunction::allItemsFromFunctionItem(
        function, 0, std::string(), true, nullptr, false,
        [&made](const tq::TQMFunction::Results& results) { made = results; }, nullptr);
    // The function type decides the class of the results: "RTFunction" gives this one, where
    // "QueryAPI" gave TQMSearchResultsOnline. Both post to the same data query address.
    ASSERT_TRUE(std::dynamic_pointer_cast<tq::results::TQMSearchResultsRTFunction>(made));
    ASSERT_TRUE(fnd::testing::runUntil([&] { return !requestsTo("/tz/api/data/query").empty(); }, 30));
    const auto first = requestsTo("/tz/api/data/query").front();
    ASSERT_TRUE(first.json.isArray());
    EXPECT_EQ(first.json[0]["region"].stringValue(), "East");
    ASSERT_TRUE(fnd::testing::waitUntilIdle());
}

TEST_F(SearchAsyncTest, PostRedirectGetFunctionsGiveAnItemWithTheAddress) {
    const auto function = functionItem("PostRedirectGet", R"({"url": ")" + server->baseUrl() +
                                                              R"(/ext/prg", "postParams": {"q": "1"}})");
    // Here the results are made from the server's answer, so they arrive later and go through a
    // recorder, unlike the online kinds that are handed over at once.
    auto made = std::make_shared<Heard<std::shared_ptr<tq::TQMSearchResultsProtocol>>>();
    tq::TQMFunction::allItemsFromFunctionItem(
        function, 0, std::string(), true, nullptr, false,
        [made](const tq::TQMFunction::Results& results) { made->add(results); }, nullptr);
    ASSERT_TRUE(fnd::testing::runUntil([&] { return made->count() > 0; }, 30));
    const auto items = made->first()->allItems();
    // The redirect is wrapped as a result list with a single item, whose "url" field holds the
    // address to open.
    ASSERT_EQ(items.size(), 1U);
    const auto item = items[0].objectAs<tq::TQMItem>();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->valueForKey("url").stringValue().rfind(server->baseUrl() + "/ext/prg/landing?ticket=", 0), 0U);
    // The function's JSON does not mention "externalBrowser", and leaving it out must read as
    // false.
    EXPECT_FALSE(item->valueForKey("externalBrowser").boolValue());
}

// A synced function names its own address: the token goes there only when
// it is the sync server's; another host gets the request without it.
TEST_F(SearchAsyncTest, ASyncedFunctionCarriesTheTokenOnlyToTheSyncServer) {
    // A second server at another address plays the foreign host. It answers a redirect for the one
    // path and an empty JSON list for the rest, so that both kinds of function get a reply they
    // can finish with.
    nettest::LoopbackServer elsewhere([](const nettest::RecordedRequest& request) {
        nettest::Reply reply;
        if (request.target.rfind("/ext/prg", 0) == 0) {
            reply.status = 303;
            reply.headers = {{"Location", "/landing"}};
        } else {
            reply.chunks = {"[]"};
        }
        return reply;
    });
    struct Case {
        const char* kind;
        const char* path;
        bool toSyncServer;
    };
    // Each kind runs twice with the same path, so the host is the only difference between the
    // paired cases.
    const Case cases[] = {
        {"HTTPQuery", "/ext/http/mixed", true},
        {"HTTPQuery", "/ext/http/mixed", false},
        {"PostRedirectGet", "/ext/prg", true},
        {"PostRedirectGet", "/ext/prg", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.toSyncServer ? " to the sync server" : " to another host"));
        server->clearRequests();
        // This server's log is not cleared between the cases, so the count is noted and a rise is
        // awaited. The newest record is then the one of this case.
        const std::size_t before = elsewhere.requestCount();
        const std::string url = (c.toSyncServer ? server->baseUrl() : elsewhere.url("")) + c.path;
        auto made = std::make_shared<Heard<std::shared_ptr<tq::TQMSearchResultsProtocol>>>();
        tq::TQMFunction::allItemsFromFunctionItem(
            functionItem(c.kind, R"({"url": ")" + url + R"(", "postParams": {"q": "1"}})"), 0, std::string(), true,
            nullptr, false, [made](const tq::TQMFunction::Results& results) { made->add(results); }, nullptr);
        std::string authorization;
        if (c.toSyncServer) {
            ASSERT_TRUE(fnd::testing::runUntil([&] { return !requestsTo(c.path).empty(); }, 30));
            authorization = header(requestsTo(c.path).front(), "Authorization");
            EXPECT_EQ(authorization.rfind("Bearer session#", 0), 0U) << authorization;
        } else {
            ASSERT_TRUE(fnd::testing::runUntil([&] { return elsewhere.requestCount() > before; }, 30));
            authorization = elsewhere.requests().back().header("Authorization");
            // The header comes back empty when it was not sent. The next check ties that to the
            // right request by its path.
            EXPECT_EQ(authorization, "");
            EXPECT_EQ(elsewhere.requests().back().target, c.path);
        }
        // Ends this round's request and completion before the next round clears the log, and the
        // last one before `elsewhere` goes out of scope.
        ASSERT_TRUE(fnd::testing::waitUntilIdle());
        fnd::testing::drainMainQueue();
    }
}

// ---- Plain requests ---------------------------------------------------------------------

TEST_F(SearchAsyncTest, TheDeltaHistoryIsHandedBackAtOnceAndFilledLater) {
    const std::string cartSchema =
        R"({"type": "Cart", "name": "Cart", "category": "main", "community": "Acme",
            "fields": [{"name": "field", "dataType": "string"}, {"name": "oldValue", "dataType": "string"},
                       {"name": "newValue", "dataType": "string"}]})";
    // The fixture's own schema describes Customer, so the store is given one for Cart before the
    // history is requested.
    ASSERT_TRUE(store->processItemSchema(tq::TQMItemSchema::initWithJSONString(cartSchema), cartSchema));
    // The item has no schema and gets nothing but a client id, which is what the request sends as
    // "clientId".
    auto cart = std::make_shared<tq::TQMItem>(nullptr);
    cart->header()->setClientId("cart-1");
    auto recorder = std::make_shared<resultstest::FetchRecorder>();
    std::shared_ptr<TQMSearchResultsOnline> handed;
    TQMDataManagerSearchAsync::onlineRequestForDeltaHistoryForItem(
        store, cart, {"status", "total"}, nullptr, [&](const std::shared_ptr<TQMSearchResultsOnline>& results) {
            handed = results;
            // Set within the callback, so the recorder is already in place when the call returns
            // and the rows come in.
            results->setDelegate(recorder);
        });
    ASSERT_TRUE(handed);  // before returning, on this thread
    ASSERT_TRUE(fnd::testing::runUntil([&] { return recorder->added.load() > 0; }, 30));
    EXPECT_EQ(handed->count(), 2);
    const auto sent = requestsTo("/tz/api/data/query");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].json[0]["clientId"].stringValue(), "cart-1");
    // The field names are sent as the text of a JSON array, in the order they were given.
    EXPECT_EQ(sent[0].json[0]["deltaFields"].stringValue(), R"(["status","total"])");

    // Without fields nothing happens.
    bool called = false;
    TQMDataManagerSearchAsync::onlineRequestForDeltaHistoryForItem(
        store, cart, {}, nullptr, [&](const std::shared_ptr<TQMSearchResultsOnline>&) { called = true; });
    // Needs no wait: the first part showed that the callback runs before the call returns, so a
    // call would have been seen by now.
    EXPECT_FALSE(called);
    ASSERT_TRUE(fnd::testing::waitUntilIdle());
}

TEST_F(SearchAsyncTest, ThePlainDataQueryAnswersTheFirstElementOrNothing) {
    auto heard = std::make_shared<Heard<fnd::Value>>();
    TQMDataManagerSearchAsync::performOnlineQueryUrlParams(
        store, fnd::Dictionary{{"function", fnd::Value("customerList")}, {"responseType", fnd::Value("Customer")}},
        fnd::Dictionary{}, [heard](const std::optional<fnd::Error>& error, const fnd::Value& element) {
            // An error is folded into a string, so the isDictionary() check below fails for it as
            // well.
            heard->add(error ? fnd::Value("error") : element);
        });
    ASSERT_TRUE(fnd::testing::runUntil([&] { return heard->count() > 0; }, 30));
    EXPECT_TRUE(heard->first().isDictionary());
    // The request is a POST even though the dictionary of parameters passed with it is empty.
    EXPECT_EQ(requestsTo("/tz/api/data/query").front().method, "POST");

    // A server still computing ("NoCachedData") calls nothing.
    syncserver::DataQueryScript waiting;
    // Has the server answer one query as still being computed.
    waiting.waitingReplies = 1;
    server->scriptDataQuery("customerList", waiting);
    server->clearRequests();
    auto silent = std::make_shared<Heard<fnd::Value>>();
    TQMDataManagerSearchAsync::performOnlineQueryUrlParams(
        store, fnd::Dictionary{{"function", fnd::Value("customerList")}}, std::nullopt,
        [silent](const std::optional<fnd::Error>&, const fnd::Value& element) { silent->add(element); });
    // Silence counts only once the request has reached the server, the work has ended and the main
    // queue is empty. Before that, a count of zero could just mean that the answer was not there
    // yet.
    ASSERT_TRUE(fnd::testing::runUntil([&] { return !requestsTo("/tz/api/data/query").empty(); }, 30));
    ASSERT_TRUE(fnd::testing::waitUntilIdle());
    fnd::testing::drainMainQueue();
    EXPECT_EQ(silent->count(), 0U);
}

TEST_F(SearchAsyncTest, TheExternalServiceSendsBasicCredentials) {
    struct Case {
        const char* name;
        std::string password;
        bool drop;
    };
    // The right password, a wrong one, and the right one over a dropped connection, so that a
    // refusal by the service can be told from a failure to reach it.
    for (const auto& c : std::vector<Case>{{"good", "alice-pw", false}, {"wrong", "nope", false},
                                           {"dropped", "alice-pw", true}}) {
        SCOPED_TRACE(c.name);
        // Removes the rule of an earlier round, so that the connection is dropped in the case that
        // asks for it and no other.
        server->clearFaults();
        if (c.drop) {
            syncserver::FaultRule drop;
            drop.path = "/ext/service";
            drop.action = syncserver::FaultAction::Drop;
            server->addFault(drop);
        }
        struct Reply {
            fnd::Value reply;
            std::optional<fnd::Error> error;
            std::optional<std::string> url;
        };
        auto heard = std::make_shared<Heard<Reply>>();
        TQMDataManagerSearchAsync::onlineRequestForExternalService(
            store, server->baseUrl() + "/ext/service",
            fnd::Value(fnd::Dictionary{{"username", fnd::Value("alice")}, {"password", fnd::Value(c.password)}}),
            fnd::Value(fnd::Dictionary{{"ask", fnd::Value("ping")}}), true,
            [heard](const fnd::Value& reply, const std::optional<fnd::Error>& error,
                    const std::optional<std::string>& url) { heard->add(Reply{reply, error, url}); });
        ASSERT_TRUE(fnd::testing::runUntil([&] { return heard->count() > 0; }, 30));
        const auto answer = heard->first();
        if (c.drop) {
            // A lost connection gives an error, a nil reply and no address, so the reply must not
            // be read before the error is checked.
            EXPECT_TRUE(answer.error);
            EXPECT_TRUE(answer.reply.isNil());
            EXPECT_FALSE(answer.url);
        } else if (c.password == "alice-pw") {
            EXPECT_FALSE(answer.error);
            EXPECT_EQ(answer.reply["received"]["ask"].stringValue(), "ping");
            EXPECT_EQ(answer.url, server->baseUrl() + "/ext/service");
        } else {
            // A refusal by the service is still an answer: no error is set, and the caller learns
            // of it from the reply's own "error" entry.
            EXPECT_FALSE(answer.error);
            EXPECT_EQ(answer.reply["error"].stringValue(), "unauthorized");
        }
    }
    // An empty password is encoded like any other and does not lead to an empty result.
    EXPECT_EQ(TQMDataManagerSearchAsync::getEncodedAuthorizationStringForUsername("alice", ""), "YWxpY2U6");
}

// ---- Documents --------------------------------------------------------------------------

TEST_F(SearchAsyncTest, ACartShareLandsInTheDownloadFolderOnTheMainQueue) {
    const auto heard = cartShare("CART-17");
    ASSERT_TRUE(fnd::testing::runUntil([&] { return heard->count() > 0; }, 30));
    const auto answer = heard->first();
    EXPECT_TRUE(answer.onMain);
    // The file is named after the cart id: "CART-17" becomes "CART-17.pdf" in the download folder.
    EXPECT_EQ(answer.path, downloads() + "/CART-17.pdf");
    const auto bytes = fnd::Files::readAll(downloads() + "/CART-17.pdf");
    ASSERT_TRUE(bytes);
    // Compares the whole file with the whole reply, so a document cut short or changed on the way
    // to disk would show.
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "%PDF-1.4\nshare CART-17\n%%EOF\n");
    const auto sent = requestsTo("/ext/quoteShare");
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(header(sent[0], "Authorization").rfind("Bearer session#", 0), 0U);

    // Missing inputs make no request and no call.
    server->clearRequests();
    // The dictionary lacks "cartId", so there is nothing to ask for. A completion that is called
    // regardless fails the test.
    TQMDataManagerSearchAsync::onlineRequestForCartShare(store, fnd::Value(fnd::Dictionary{}),
                                                         [&](const auto&, const auto&) { FAIL(); });
    // The opposite lack: the cart id is given below, but the address to send it to is gone.
    tokenSync->endpoints.erase("quotePreview");
    TQMDataManagerSearchAsync::onlineRequestForCartPreview(
        store, fnd::Value(fnd::Dictionary{{"cartId", fnd::Value("X")}}), [&](const auto&, const auto&) { FAIL(); });
    // Leaves time for a stray request or call to happen before the log is found empty.
    ASSERT_TRUE(fnd::testing::waitUntilIdle());
    EXPECT_TRUE(server->requests().empty());
}

TEST_F(SearchAsyncTest, FailedAttemptsAreRetriedHalfASecondApart) {
    syncserver::FaultRule drop;
    drop.path = "/ext/quoteShare";
    drop.action = syncserver::FaultAction::Drop;
    // The rule is used up after three attempts, so the fourth reaches the real endpoint.
    drop.times = 3;
    server->addFault(drop);
    const auto heard = cartShare("CART-3");
    // The first attempt goes out without the clock being moved; only the repeats depend on it.
    ASSERT_TRUE(fnd::testing::runUntil([&] { return requestsTo("/ext/quoteShare").size() == 1; }, 30));
    ASSERT_TRUE(fnd::testing::waitUntilIdle());
    EXPECT_EQ(heard->count(), 0U);  // a failed attempt waits for the clock
    ASSERT_TRUE(advanceUntil([&] { return heard->count() > 0; }));
    // Three dropped attempts and the one that was served make four.
    EXPECT_EQ(requestsTo("/ext/quoteShare").size(), 4U);
    EXPECT_EQ(heard->first().path, downloads() + "/CART-3.pdf");
    expectSpacedAttempts("/ext/quoteShare");
}

TEST_F(SearchAsyncTest, AnErrorPageIsNoDocument) {
    syncserver::FaultRule failing;
    failing.path = "/ext/quoteShare";
    failing.action = syncserver::FaultAction::Status;
    failing.status = 500;
    failing.body = "<html><body>Server error</body></html>";
    failing.contentType = "text/html";
    // A negative count keeps the rule in force for every attempt, where the three of the previous
    // test run out.
    failing.times = -1;
    server->addFault(failing);
    const auto heard = cartShare("CART-500");
    ASSERT_TRUE(advanceUntil([&] { return heard->count() > 0; }));
    // Nothing more is tried or told afterwards.
    clock->advance(5);
    ASSERT_TRUE(fnd::testing::waitUntilIdle());
    fnd::testing::drainMainQueue();
    EXPECT_EQ(heard->count(), 1U);
    // The first attempt and ten retries, after which the download is given up and the completion
    // is called once without a path.
    EXPECT_EQ(requestsTo("/ext/quoteShare").size(), 11U);
    EXPECT_FALSE(heard->first().path);
    // The error page did arrive with a body, but it must not be saved under the document's name.
    EXPECT_FALSE(fnd::Files::exists(downloads() + "/CART-500.pdf"));
    expectSpacedAttempts("/ext/quoteShare");
}

// A document asked for by one login is not the next one's: no retry goes out
// with the next login's token, and an answer that arrives late is not kept.
TEST_F(SearchAsyncTest, ADocumentOfALoginThatHasEndedIsNeitherAskedAgainNorKept) {
    struct Case {
        const char* name;
        syncserver::FaultAction action;  // what the only attempt meets
    };
    // The login ends at two different moments: after an attempt has failed and a retry would be
    // next, and while the server still holds back its answer.
    for (const auto& c : std::vector<Case>{{"a failed attempt", syncserver::FaultAction::Drop},
                                           {"an answer held past the end", syncserver::FaultAction::Stall}}) {
        SCOPED_TRACE(c.name);
        server->clearFaults();
        server->clearRequests();
        syncserver::FaultRule fault;
        fault.path = "/ext/quoteShare";
        fault.action = c.action;
        // A second attempt would be served normally and leave a file. One logged request and no
        // file therefore prove that none was made.
        fault.times = 1;
        server->addFault(fault);
        // Each round has its own cart, "CART-D" or "CART-S", so the check for a file cannot be
        // answered by the other round.
        const std::string cart = std::string("CART-") + (c.action == syncserver::FaultAction::Drop ? "D" : "S");
        const auto heard = cartShare(cart);
        // The request must have reached the server under the old login before that login is ended.
        ASSERT_TRUE(fnd::testing::runUntil([&] { return requestsTo("/ext/quoteShare").size() == 1; }, 30));
        // Ends the login that the request was made under; what follows counts as a new one.
        tq::TZCLoginFence::raise();
        // Lets the held answer go only after the login has ended, which makes it the late one. In
        // the dropped case nothing is being held.
        server->releaseStalls();
        // The caller is still told: its completion runs once, without a path, so it is not left
        // waiting.
        ASSERT_TRUE(advanceUntil([&] { return heard->count() > 0; }));
        // Far more than one retry delay, so a retry that was still scheduled would fall due and
        // appear in the log.
        clock->advance(5);
        ASSERT_TRUE(fnd::testing::waitUntilIdle());
        fnd::testing::drainMainQueue();
        EXPECT_EQ(requestsTo("/ext/quoteShare").size(), 1U);
        EXPECT_EQ(heard->count(), 1U);
        EXPECT_FALSE(heard->first().path);
        EXPECT_FALSE(fnd::Files::exists(downloads() + "/" + cart + ".pdf"));
    }
    // The login in place now is served.
    server->clearFaults();
    // Made after the login changed, so this request belongs to the new one and its document is
    // kept.
    const auto heard = cartShare("CART-N");
    ASSERT_TRUE(fnd::testing::runUntil([&] { return heard->count() > 0; }, 30));
    EXPECT_EQ(heard->first().path, downloads() + "/CART-N.pdf");
}

TEST_F(SearchAsyncTest, HostileNamesStayInsideTheDownloadFolder) {
    const auto heard = cartShare("../../etc/x");
    ASSERT_TRUE(fnd::testing::runUntil([&] { return heard->count() > 0; }, 30));
    const auto path = heard->first().path;
    ASSERT_TRUE(path);
    // The leading dot becomes "%2E" and each slash "%2F", while the other dots stay. Without a
    // slash the text is one file name and can no longer climb out of the folder.
    EXPECT_EQ(*path, downloads() + "/%2E.%2F..%2Fetc%2Fx.pdf");
    EXPECT_TRUE(fnd::Files::exists(*path));

    struct Case {
        std::string name;
        std::string file;
    };
    // The percent sign is escaped too, which keeps names apart: "a/b" becomes "a%2Fb", and a name
    // that already reads "a%2Fb" becomes "a%252Fb". The last name is built with an explicit
    // length, as a plain literal would end at its zero byte.
    for (const auto& c : std::vector<Case>{{"Q-1", "Q-1"},
                                           {"a.b", "a.b"},
                                           {".hidden", "%2Ehidden"},
                                           {"a/b", "a%2Fb"},
                                           {"a%2Fb", "a%252Fb"},
                                           {std::string("a\0b", 3), "a%00b"}})
        EXPECT_EQ(TQMDataManagerSearchAsync::downloadFileName(c.name), c.file);
}

TEST_F(SearchAsyncTest, TheItemPreviewPostsTheItemAndReturnsWhenItsRequestHasEnded) {
    auto customer = store->itemInstanceForTypeName("Customer");
    customer->setValueForKey("customerNo", fnd::Value("C-9"));
    // In a form body "&" separates fields and "=" ends a name, so this value would be torn apart
    // if it were not encoded.
    customer->setValueForKey("name", fnd::Value("A&B=C"));
    auto heard = std::make_shared<Heard<Download>>();
    TQMDataManagerSearchAsync::onlineRequestForDeviceItemPreview(
        store, customer, [heard](const std::optional<std::string>& path, const std::string& url) {
            heard->add(Download{path, url, true});
        });
    // The request has ended; only the completion waits for the main queue.
    ASSERT_EQ(requestsTo("/ext/quotePreview").size(), 1U);
    // The completion has been queued but the main queue has not run yet, so nothing is heard
    // before the wait below lets it run.
    EXPECT_EQ(heard->count(), 0U);
    ASSERT_TRUE(fnd::testing::runUntil([&] { return heard->count() > 0; }, 30));
    // The server answers the form value it decoded: the item's JSON, with its
    // "&" and "=" intact.
    const auto bytes = fnd::Files::readAll(downloads() + "/C-9.pdf");
    ASSERT_TRUE(bytes);
    const std::string document(bytes->begin(), bytes->end());
    const auto start = document.find("item ");
    ASSERT_NE(start, std::string::npos) << document;
    // Cuts out the JSON between the marker "item ", which is 5 characters long, and the closing
    // "%%EOF" line. The length is the position of that line less the start and those 5 characters.
    const std::string json = document.substr(start + 5, document.rfind("\n%%EOF") - start - 5);
    const fnd::Value posted = fnd::Json::parse(json);
    ASSERT_FALSE(posted.isNil()) << json;
    EXPECT_NE(json.find("A&B=C"), std::string::npos) << json;
    // The document takes its name from the item's customerNo, "C-9".
    EXPECT_EQ(heard->first().path, downloads() + "/C-9.pdf");
}

}  // namespace

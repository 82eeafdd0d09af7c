// Item relations and data functions over a store synced from the "relations"
// dataset of the loopback server: online functions posting to
// "/ext/onlineQuery", reports and completed pending edges reaching the server
// through transactions, and data functions on the synced rows.
#include <gtest/gtest.h>

#include "LoopbackFixture.h"
#include "datamodel/StoreServices.h"
#include "datamodel/TQMDefinition.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/testing/ScopedManualClock.h"
#include "net/NetError.h"
#include "net/Reachability.h"
#include "results/TQMFunctionRunner.h"
#include "statements/TQMFunction.h"
#include "statements/TQMFunctionRunnerRegistry.h"
#include "store/model/LocationServices.h"
#include "store/model/TQKItemReporter.h"
#include "store/model/TQMClientEdgeHelper.h"

namespace synctest {
namespace {

using tq::TQMFunction;


// Gives a position that never changes, so the latitude and longitude that arrive at the server can
// be compared with known numbers. A test has to install it with setShared, and TearDown clears it
// again.
class RelationsFixedLocation : public tq::LocationServices {
  public:
    std::optional<std::pair<double, double>> currentLocation() const override {
        return std::make_pair(59.9, 10.75);
    }
};

// What a data-function completion received.
struct DataOutcome {
    // Set last in the callback, after error and data. It also tells a completion that brought
    // neither an error nor data from one that has not run yet.
    bool done = false;
    std::optional<fnd::Error> error;
    fnd::Value data;
};

// Each test starts from a store that has done its first sync and is in use as the shared store,
// with a fresh set of function runners. The helpers below start functions, wait for their
// completions and read back what the server saw.
class RelationsLoopbackTest : public LoopbackFixture {
  protected:
    std::string dataset() const override { return "relations"; }

    void SetUp() override {
        TQMFunction::registerClasses();
        LoopbackFixture::SetUp();
        // A fatal assertion returns only from the function it stands in, so SetUp has to ask after
        // each helper whether it may go on. Without this the next steps would run on a half-built
        // fixture.
        if (HasFatalFailure()) return;
        firstSyncAsSharedStore();
        if (HasFatalFailure()) return;
        // The endpoints the synced environment definition names.
        const auto environment = store->definitionOfType("community", "environment");
        ASSERT_TRUE(environment);
        const fnd::Value endpoints = environment->valueForKey("clientConfig")["members"]["endpoints"];
        ASSERT_TRUE(endpoints.isDictionary());
        // Hands the synced addresses to the host, which the online functions work with. An entry
        // that is not a string is passed over, so its name gets no address from here.
        for (const auto& [name, address] : endpoints.dictionary())
            if (address.isString()) host->endpoints[name] = address.string();
        // The registry is shared by the whole process: clear it first so that no slot from an
        // earlier test survives, then install the real result kinds.
        tq::TQMFunctionRunnerRegistry::shared().resetForTesting();
        tq::results::registerFunctionRunner();
    }
    void TearDown() override {
        // Let work still in flight finish and its main-queue callbacks run before the shared
        // objects below are reset. Otherwise a late callback could run against objects already
        // cleared, or spill into the next test.
        fnd::testing::waitUntilIdle(10);
        fnd::testing::drainMainQueue();
        tq::TQMClientEdgeHelper::resetForTesting();
        tq::LocationServices::setShared(nullptr);
        tq::TQMFunctionRunnerRegistry::shared().resetForTesting();
        // Undoes the unreachable state that the failure test sets, which would otherwise leave
        // later tests offline.
        net::Reachability::resetForTesting();
        LoopbackFixture::TearDown();
    }

    // An ASSERT cannot be used in a function that returns a value, so an unknown id marks the test
    // as failed and the null item still goes back to the caller.
    tq::TQMItemPtr function(const std::string& id) {
        auto item = store->itemOfType("Function", id);
        EXPECT_TRUE(item) << id;
        return item;
    }
    // Starts the function without waiting. The callback shares ownership of the outcome, so a
    // completion that comes after the test has ended still writes to live memory.
    std::shared_ptr<DataOutcome> perform(const std::string& id) {
        auto outcome = std::make_shared<DataOutcome>();
        TQMFunction::performDataFunction(function(id), nullptr,
                                         [outcome](const std::optional<fnd::Error>& error, const fnd::Value& data) {
                                             outcome->error = error;
                                             outcome->data = data;
                                             outcome->done = true;
                                         });
        return outcome;
    }
    // When the wait runs out the test is marked as failed, but the outcome is returned as it
    // stands, with done still false.
    std::shared_ptr<DataOutcome> performAndWait(const std::string& id) {
        auto outcome = perform(id);
        EXPECT_TRUE(waitFor([&] { return outcome->done; }));
        return outcome;
    }
    // Leaves out the sync traffic that the same server records, so the tests can count online
    // queries alone.
    std::vector<syncserver::RequestRecord> onlineRequests() {
        std::vector<syncserver::RequestRecord> out;
        for (const auto& r : server->requests())
            if (r.path == "/ext/onlineQuery") out.push_back(r);
        return out;
    }
    // A type without a schema gives a text that can match no table name, so the check or query
    // using it fails visibly instead of reading through a null schema.
    std::string table(const std::string& type) {
        const auto schema = store->itemSchemaByNameForItemType(type);
        return schema ? schema->tableName() : std::string("<no schema>");
    }
    // One submit tick and one poll tick: local transactions reach the server.
    void submitAndPoll() {
        // The order matters: the submit sends the local transactions, and the poll then runs
        // against a server that already has them.
        submitTick();
        pollTick();
    }
    std::vector<fnd::Value> serverItems(const std::string& type) { return server->items("Acme", type); }
};

TEST_F(RelationsLoopbackTest, OnlineFunctionPostsItsFilledQueryAndGetsTheReplyUnchanged) {
    const auto outcome = performAndWait("FN-ONLINE");
    ASSERT_FALSE(outcome->error) << outcome->error->description();
    // Comparing the written text checks the whole reply at once: the order of rows and keys, the
    // nested list, the fraction and the explicit null. A value that cannot be written becomes an
    // empty string and fails here.
    EXPECT_EQ(fnd::Json::write(outcome->data).value_or(""),
              R"([{"orderNo":"O-1","total":12.5,"lines":[{"sku":"X"}]},{"orderNo":"O-2","total":null}])");

    const auto requests = onlineRequests();
    // Has to be fatal, since the lines below index the first request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    // The token travels in the JSON body, checked below, and not in a header.
    EXPECT_TRUE(requests[0].header("Authorization").empty());
    // "%F1" does not eat the start of "%F10" or "%F11".
    EXPECT_EQ(requests[0].json["query"].stringValue(), "orders of p1 in p11 (p1, p10, p2)");
    EXPECT_EQ(requests[0].json["community"].stringValue(), "Acme");
    EXPECT_EQ(requests[0].json["token"].stringValue(), *host->token);
    EXPECT_EQ(requests[0].toRedactedValue()["json"]["token"].stringValue(), "<redacted>");  // as the log shows it
}

TEST_F(RelationsLoopbackTest, OnlineFunctionFailuresAreErrors) {
    // The token's session is in another community: the server's refusal is an
    // error that carries its reply.
    host->community = std::string("Elsewhere");
    auto refused = performAndWait("FN-ONLINE");
    ASSERT_TRUE(refused->error);
    EXPECT_EQ(refused->error->domain(), "OnlineQuery");
    EXPECT_EQ(refused->error->code(), 401);
    EXPECT_EQ(fnd::Value(refused->error->userInfo())["reply"]["error"].stringValue(), "unauthorized");
    // The server's reply is reachable only through the error's userInfo; the data stays nil.
    EXPECT_TRUE(refused->data.isNil());
    // Back to the community of the token's session, so that the cases below fail for their own
    // reasons and not with another 401.
    host->community = std::string("Acme");

    // An HTML page in place of JSON.
    syncserver::FaultRule html;
    html.path = "/ext/onlineQuery";
    html.action = syncserver::FaultAction::Html200;
    server->addFault(html);
    auto page = performAndWait("FN-ONLINE");
    ASSERT_TRUE(page->error);
    EXPECT_EQ(page->error->domain(), "OnlineQuery");
    EXPECT_EQ(page->error->code(), 0);
    EXPECT_EQ(page->error->localizedDescription(), "The server's reply could not be read.");

    // An endpoint whose value is no address: nothing is sent.
    const std::size_t sent = onlineRequests().size();
    auto nowhere = performAndWait("FN-NOADDRESS");
    ASSERT_TRUE(nowhere->error);
    EXPECT_EQ(nowhere->error->domain(), "OnlineQuery");
    EXPECT_EQ(nowhere->error->code(), -1);
    EXPECT_EQ(nowhere->error->localizedDescription(), "No address for endpoint nowhere");

    // Offline: nothing is sent either.
    net::Reachability::configure(net::Reachability::kNotReachable);
    auto offline = performAndWait("FN-ONLINE");
    ASSERT_TRUE(offline->error);
    EXPECT_EQ(offline->error->domain(), "Connection");
    EXPECT_EQ(offline->error->code(), 0);
    EXPECT_EQ(offline->error->localizedDescription(), "Unable to connect to the internet.");
    // The count was taken before the missing address and the offline case, so one comparison
    // covers both.
    EXPECT_EQ(onlineRequests().size(), sent);
}

TEST_F(RelationsLoopbackTest, AStalledOnlineQueryTimesOutAfter180Seconds) {
    // Time moves only when the test advances it, so three minutes pass without a real wait.
    fnd::testing::ScopedManualClock clock;
    syncserver::FaultRule stall;
    stall.path = "/ext/onlineQuery";
    stall.action = syncserver::FaultAction::Stall;
    server->addFault(stall);
    auto outcome = perform("FN-ONLINE");
    // The request must have reached the server before the clock moves, so that the time is spent
    // waiting for the reply.
    ASSERT_TRUE(waitFor([&] { return onlineRequests().size() == 1; }));
    clock->advance(179);
    // Gives a timeout that fired too early the chance to be delivered; without this, finding the
    // outcome not done would prove little.
    ASSERT_TRUE(fnd::testing::waitUntilIdle());
    fnd::testing::drainMainQueue();
    EXPECT_FALSE(outcome->done);
    // 179 + 2 = 181 seconds, just past the limit of 180.
    clock->advance(2);
    ASSERT_TRUE(waitFor([&] { return outcome->done; }));
    // Released only after the completion has come, so the error cannot stem from the stalled
    // reply, and before the assertion that could end the test.
    server->releaseStalls();
    ASSERT_TRUE(outcome->error);
    EXPECT_EQ(outcome->error->code(), net::kNetErrorTimedOut);
    EXPECT_TRUE(outcome->data.isNil());
}

TEST_F(RelationsLoopbackTest, SqlDataFunctionGivesTheDataOfItsRowsInOrder) {
    ASSERT_EQ(table("Account"), "Acme_sales_Account");  // the name the dataset's functions use
    const auto outcome = performAndWait("FN-SQL");
    ASSERT_FALSE(outcome->error);
    ASSERT_TRUE(outcome->data.isArray());
    std::vector<std::string> names;
    for (const auto& data : outcome->data.array()) names.push_back(data["name"].stringValue());
    // Beta before Alpha is not alphabetical, so rows sorted by name on the way would fail here.
    EXPECT_EQ(names, (std::vector<std::string>{"Beta", "Alpha"}));
}

TEST_F(RelationsLoopbackTest, PaginatedFunctionsWithoutTheirResultKindReportAnError) {
    // Without the paginated result kinds (the results library installs them
    // at start-up) the completion form says so.
    tq::TQMFunctionRunnerRegistry::shared().update([](tq::TQMFunctionRunnerRegistry::Slots& slots) {
        slots.sqlitePaginated = nullptr;
        slots.rdsPaginated = nullptr;
    });
    std::optional<fnd::Error> error;
    TQMFunction::Results results;
    bool called = false;
    TQMFunction::performPaginatedFunction(function("FN-PAGED"), std::string(), true, nullptr,
                                          [&](const std::optional<fnd::Error>& e, const TQMFunction::Results& r) {
                                              error = e;
                                              results = r;
                                              called = true;
                                          });
    // The callback captures locals by reference, which works because it runs before the call
    // returns.
    ASSERT_TRUE(called);  // before returning
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), "TQMFunction");
    EXPECT_EQ(error->code(), 1);
    EXPECT_FALSE(results);

    // With a result kind installed, it gets the filled select core and the
    // function's order and client configuration.
    tq::TQMFunctionRunnerRegistry::PaginatedRequest seen;
    tq::TQMFunctionRunnerRegistry::shared().update([&seen](tq::TQMFunctionRunnerRegistry::Slots& slots) {
        // Copied out of the slots so that the stub owns its own copy and does not refer to the
        // slots after the update.
        auto makeStatic = slots.staticResult;
        // The stub keeps a reference to the local request, so it must be replaced before the test
        // returns. The checks after it are all non-fatal, so the registration at the end is
        // reached even when one fails.
        slots.sqlitePaginated = [&seen, makeStatic](const tq::TQMFunctionRunnerRegistry::PaginatedRequest& request) {
            seen = request;
            return makeStatic({});
        };
    });
    results = TQMFunction::performPaginatedFunction(function("FN-PAGED"), 25, std::string(), true, nullptr, nullptr);
    EXPECT_TRUE(results);
    EXPECT_EQ(seen.selectCore, "select * from Acme_sales_Account a where a.region = 'EU'");
    EXPECT_EQ(seen.segmentQuery, "select region from Acme_sales_Account where region = 'EU'");
    EXPECT_EQ(seen.orderBy, "score");
    // The call passes an empty string and true, yet the request carries "score" and a descending
    // order: both come from the function's own definition.
    EXPECT_FALSE(seen.ascending);
    EXPECT_EQ(seen.tableAlias, "a");
    EXPECT_TRUE(seen.containsWhere);
    EXPECT_EQ(seen.pageSize, 25);
    EXPECT_EQ(seen.type, "Account");
    EXPECT_FALSE(seen.serverStore);
    tq::results::registerFunctionRunner();  // the real kinds again
}

TEST_F(RelationsLoopbackTest, ReportsReachTheServer) {
    tq::LocationServices::setShared(std::make_shared<RelationsFixedLocation>());
    auto reporter = std::make_shared<tq::TQKItemReporter>(store);
    // The fatal assertion inside only leaves the lambda, hence the ASSERT_NO_FATAL_FAILURE around
    // each call. Waiting for idle lets one report settle before the next is compared with it.
    auto report = [&](const std::string& id, const std::string& author, const std::string& topic) {
        auto message = store->itemInstanceForTypeName("Message");
        message->setValueForKey("msgId", fnd::Value(id));
        message->setValueForKey("author", fnd::Value(author));
        message->setValueForKey("topic", fnd::Value(topic));
        reporter->reportItem(message);
        ASSERT_TRUE(fnd::testing::waitUntilIdle(10));
    };
    ASSERT_NO_FATAL_FAILURE(report("A1", "42", "news"));
    ASSERT_NO_FATAL_FAILURE(report("A1", "42", "news"));  // the same values again: nothing new
    ASSERT_NO_FATAL_FAILURE(report("B7", "1", "sport"));  // fails the criterion
    ASSERT_NO_FATAL_FAILURE(report("A", "142", "news"));  // ran together with "A1", "42" these would collide
    // Four reports leave two rows: one for "A1" by "42", one for "A" by "142". The repeat and the
    // one that fails the criterion add none.
    EXPECT_EQ(countRows("select count(*) from " + table("MessageReport")), 2);
    // The definitions are queried once and serve all four reports.
    EXPECT_EQ(reporter->definitionQueries(), 1u);

    submitAndPoll();
    EXPECT_EQ(serverItems("MessageReport").size(), 2u);
    // The id joins message id and author with "~". Without the separator, "A1" with "42" and "A"
    // with "142" would both read "A142".
    const auto first = server->item("Acme", "MessageReport", "report-A1~42");
    ASSERT_TRUE(first);
    EXPECT_EQ((*first)["data"]["msgKey"].stringValue(), "A1");
    EXPECT_DOUBLE_EQ((*first)["data"]["latitude"].doubleValue(), 59.9);
    EXPECT_DOUBLE_EQ((*first)["data"]["longitude"].doubleValue(), 10.75);
    EXPECT_TRUE(server->item("Acme", "MessageReport", "report-A~142"));
}

TEST_F(RelationsLoopbackTest, APendingEdgeIsCompletedAndItsFinalRowReachesTheServer) {
    auto helper = tq::TQMClientEdgeHelper::sharedInstance();
    auto account = store->itemOfType("Account", "ACC-1");
    ASSERT_TRUE(account);
    auto contact = store->itemInstanceForTypeName("Contact");  // no key yet
    contact->setValueForKey("name", fnd::Value("Carla"));
    const std::string edges = table("ItemEntitlementEdge");

    // The contact has no key to put in the edge, so the row is written under a temporary one,
    // which the helper finds again by the contact's client id.
    helper->createEdgeOfType(fnd::Value("/Edge/Owner"), contact, account, "ItemEntitlementEdge");
    const std::string temporaryKey = helper->temporaryKeyForClientId(contact->header()->clientId());
    // Fatal because an empty key would turn the queries below into a search for an empty fromId.
    ASSERT_EQ(temporaryKey.size(), 36u);
    EXPECT_EQ(countRows("select count(*) from " + edges + " where fromId = '" + temporaryKey + "'"), 1);
    // Asking for the same edge again adds neither a second row nor a second observer.
    helper->createEdgeOfType(fnd::Value("/Edge/Owner"), contact, account, "ItemEntitlementEdge");
    EXPECT_EQ(countRows("select count(*) from " + edges + " where fromId = '" + temporaryKey + "'"), 1);
    EXPECT_EQ(helper->observerCount(), 1u);

    // Saved with its real key: the change batch writes the final row and
    // drops the temporary one.
    contact->setValueForKey("email", fnd::Value("carla@example.test"));
    ASSERT_TRUE(store->transactCreateOrUpdateWithItem(contact));
    ASSERT_TRUE(waitFor([&] { return helper->pendingEdgeCount() == 0; }));
    // The pending count can reach zero while other work is still queued; let that finish before
    // counting rows.
    fnd::testing::waitUntilIdle(10);
    fnd::testing::drainMainQueue();
    EXPECT_EQ(countRows("select count(*) from " + edges +
                        " where fromId = 'carla@example.test' and toId = 'ACC-1' and edgeType = '/Edge/Owner'"),
              1);
    EXPECT_EQ(countRows("select count(*) from " + edges + " where fromId = '" + temporaryKey + "'"), 0);
    EXPECT_EQ(helper->observerCount(), 0u);

    submitAndPoll();
    bool finalRowOnServer = false;
    for (const auto& edge : serverItems("ItemEntitlementEdge")) {
        // The temporary key is local to the device: no edge on the server may carry it.
        EXPECT_NE(edge["data"]["fromId"].stringValue(), temporaryKey);
        if (edge["data"]["fromId"].stringValue() == "carla@example.test" &&
            edge["data"]["toId"].stringValue() == "ACC-1")
            finalRowOnServer = true;
    }
    EXPECT_TRUE(finalRowOnServer);
    // The edge names the contact by its email, while the server's copy of the contact is looked up
    // by its client id.
    EXPECT_TRUE(server->item("Acme", "Contact", contact->header()->clientId()));
}

}  // namespace
}  // namespace synctest

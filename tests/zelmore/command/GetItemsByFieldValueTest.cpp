// Fetching items by field values over the command endpoint of the loopback
// server: the posted command, pre-caching into the store, requests running at
// once, and each failure reaching the caller exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/FileLocations.h"
#include "foundation/Json.h"
#include "foundation/RunLoop.h"
#include "foundation/Thread.h"
#include "foundation/UserDefaults.h"
#include "foundation/testing/RunLoopTesting.h"
#include "store/StoreTestSupport.h"
#include "store/TQMDataManager.h"
#include "syncserver/SyncServer.h"
#include "syncserver/TestHttp.h"
#include "zelmore/TZCCommand.h"
#include "zelmore/TZCErrors.h"
#include "zelmore/TZCGetItemsByFieldValueRequests.h"
#include "zelmore/TZCStateHandlerHost.h"
#include "zelmore/TZCSyncController.h"
#include "zelmore/TZCSyncEventLogger.h"
#include "zelmore/requests/FakeHosts.h"

namespace {

using tq::TZCGetItemsByFieldValueRequests;

// The community in both schemas matches the "Acme" set on the sync object and used for the login.
// The tests filter on qty and orderNo; lines is a list of OrderLine blocks, so this schema depends
// on the one below.
const char* kOrderSchema = R"({"type":"Order","name":"Order","category":"main","community":"Acme",
  "fields":[{"name":"orderNo","dataType":"string"},{"name":"qty","dataType":"int"},
            {"name":"total","dataType":"decimal"},{"name":"dueAt","dataType":"date"},
            {"name":"lines","dataType":"list","listElementType":"block","blockType":"OrderLine"}]})";
const char* kOrderLineSchema = R"({"type":"OrderLine","category":"block","community":"Acme",
  "fields":[{"name":"sku","dataType":"string"},{"name":"quantity","dataType":"int"}]})";

// The controller as the command handler sees it, counting what it is told.
class CommandHost : public tq::TZCStateHandlerHost {
  public:
    CommandHost(std::string base, std::string token) : base_(std::move(base)), token_(std::move(token)) {}
    // Returning no base while unreachable is set drives the "no server" case, which expects an
    // error for the caller and not a single request at the server.
    std::optional<std::string> urlBase() const override {
        if (unreachable) return std::nullopt;
        return base_;
    }
    std::string connectionType() const override { return "Wifi"; }
    std::optional<std::string> loginToken() const override { return token_; }
    std::optional<std::string> commandGroupId() const override { return std::string("CG-1"); }
    // The callbacks below only count. Handlers run on the worker while the test thread polls and
    // compares, so the counters are atomic.
    void stateHandlerInitialized(const std::shared_ptr<tq::TZCStateHandler>&) override { started++; }
    void stateHandlerDone(const std::shared_ptr<tq::TZCStateHandler>&) override { dones++; }
    void clearServerError() override { cleared++; }
    void serverNetworkError(bool) override { failures++; }
    void logoutWithMessage(const std::optional<std::string>&) override { logouts++; }

    // Set by the test thread before each tick and read when a handler asks for the base, hence
    // atomic as well.
    std::atomic<bool> unreachable{false};
    std::atomic<int> started{0}, dones{0}, cleared{0}, failures{0}, logouts{0};

  private:
    std::string base_;
    std::string token_;
};

// What one callback heard.
struct Heard {
    // Guards the fields below, because the callback may run on another thread than the one asking
    // for the count.
    std::mutex mutex;
    int calls = 0;
    std::optional<fnd::Error> error;
    std::vector<std::string> orderNos;

    // The returned function keeps a bare pointer to this object, so a Heard must stay alive until
    // its request has finished; the tests wait for the done count before letting one go out of
    // scope. A repeated call would overwrite the error but append to orderNos and raise calls, so
    // it cannot go unnoticed.
    TZCGetItemsByFieldValueRequests::DataCallback callback() {
        return [this](const std::optional<fnd::Error>& e, const fnd::Value& items) {
            std::lock_guard<std::mutex> lock(mutex);
            calls++;
            error = e;
            for (const auto& item : items.array())
                orderNos.push_back(item.objectAs<tq::TQMItem>()->valueForKey("orderNo").stringValue());
        };
    }
    int count() {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
};

class GetItemsByFieldValueTest : public ::testing::Test {
  protected:
    // The order matters: file locations and defaults point into the temporary folder before the
    // store opens its database, the server runs before the login needs its port, and the host gets
    // its token before any handler can ask for it. A failed ASSERT here skips the test body, but
    // TearDown still runs.
    void SetUp() override {
        fnd::FileLocations::setRoot(dir.path());
        fnd::UserDefaults::resetForTesting(dir.file("defaults.json"));
        tq::TZCSyncController::sharedInstance();
        sync->community = "Acme";
        tq::SyncServices::setShared(sync);
        store = tq::TQMDataManager::sharedInstance();
        tq::StoreServices::setShared(store);
        ASSERT_TRUE(store->openDatabaseWithName("Commands"));
        // OrderLine goes first, so the block type is already there when the Order schema names it
        // in its lines field.
        for (const char* json : {kOrderLineSchema, kOrderSchema})
            ASSERT_TRUE(store->processItemSchema(tq::TQMItemSchema::initWithJSONString(json), json));

        syncserver::SyncServerOptions options;
        options.datasetFolder = std::string(TQ_FIXTURES_DIR) + "/syncserver/minimal";
        options.seed = 9;
        server = std::make_unique<syncserver::SyncServer>(std::move(options));
        std::string error;
        ASSERT_TRUE(server->start(&error)) << error;
        // A real login gives the token the server accepts, and the same string is later compared
        // with the one inside the posted command.
        const auto login = syncserver::testing::tokenRequest(server->port(), "alice", "alice-pw",
                                                             "community=Acme deviceId=D7 ");
        token = fnd::Json::parse(login.body)["access_token"].stringValue();
        ASSERT_FALSE(token.empty());
        host = std::make_shared<CommandHost>(server->baseUrl(), token);
        tq::TZCStateHandler::setHost(host);
        tq::TZCSyncEventLogger::sharedInstance().setDelegate(syncLog);
        // Far below the server's bomb, far above its other replies.
        tq::TZCCommand::setReplyInflateLimitForTesting(8 * 1024 * 1024);

        // The get-items thread: its own run loop, where handlers start and finish.
        worker = fnd::Thread::create("ZelmoreGetItems", [] { fnd::RunLoop::current()->run(); });
        worker->start();
        // The thread creates its run loop only once it is running. tick() uses that loop without a
        // check, so no test may start before it exists.
        ASSERT_TRUE(fnd::testing::runUntil([&] { return worker->runLoop() != nullptr; }));
    }

    void TearDown() override {
        // The worker is joined first, so no handler can still use the host, server or store taken
        // down below. The check covers a SetUp that stopped before creating the thread.
        if (worker) worker->stopAndJoinForTesting();
        // Work the worker had already posted to the main queue runs now, while the host, the store
        // and the log delegate are still in place.
        fnd::testing::drainMainQueue();
        // The limit, the log delegate and the handler host are shared by the whole process and
        // would otherwise carry over into the next test.
        tq::TZCCommand::setReplyInflateLimitForTesting(0);
        tq::TZCSyncEventLogger::sharedInstance().setDelegate({});
        tq::TZCStateHandler::setHost(nullptr);
        server.reset();
        store->closeDatabase();
        tq::SyncServices::setShared(nullptr);
        fnd::UserDefaults::resetForTesting(dir.file("defaults-after.json"));
        fnd::FileLocations::resetForTesting();
    }

    // The get-items tick: every queued request starts on the worker.
    void tick() {
        // The work is handed to the worker's loop, so a caller has to wait for an outcome
        // afterwards. The lambda uses the fixture itself, which is another reason for TearDown to
        // join the worker.
        worker->runLoop()->perform([this] { requests.processAll(); });
    }
    // Waits until `n` handlers have finished in all (done may be told twice
    // on a failure path, so at least n).
    bool waitForDone(int n) {
        // The count runs over the whole life of the fixture, so a test with several rounds passes
        // the count before the round plus what it expects to be added.
        return fnd::testing::runUntil([&] { return host->dones >= n; }, 10);
    }
    // Lists the reply files still lying in the caches folder; an empty list means each one was
    // removed after use.
    std::vector<std::string> restDataFiles() const {
        std::vector<std::string> names;
        const auto caches = fnd::FileLocations::cachesDir();
        // Iterating over a folder that does not exist would throw, and no folder simply means no
        // files.
        if (!std::filesystem::exists(caches)) return names;
        for (const auto& entry : std::filesystem::directory_iterator(caches)) {
            const std::string name = entry.path().filename().string();
            // Searching backwards from position 0 can match only at the start, so "restData7"
            // counts and "old-restData7" does not.
            if (name.rfind("restData", 0) == 0) names.push_back(name);
        }
        return names;
    }
    // Searches by order number, since the tests know orders by that field and not by client id.
    // Gives the first match, or null when no row has the number.
    std::shared_ptr<tq::TQMItem> storedOrder(const std::string& orderNo) {
        for (const auto& value : store->allItemsOfType("Order")) {
            auto item = value.objectAs<tq::TQMItem>();
            if (item && item->valueForKey("orderNo").stringValue() == orderNo) return item;
        }
        return nullptr;
    }

    // Declared first and so destroyed last, after the store and the server that work with files in
    // it or may still hold them.
    storetest::TempDir dir;
    std::shared_ptr<storetest::FakeSync> sync = std::make_shared<storetest::FakeSync>();
    std::shared_ptr<tq::TQMDataManager> store;
    std::unique_ptr<syncserver::SyncServer> server;
    std::string token;
    std::shared_ptr<CommandHost> host;
    std::shared_ptr<testhost::LogRecorder> syncLog = std::make_shared<testhost::LogRecorder>();
    fnd::ThreadPtr worker;
    TZCGetItemsByFieldValueRequests requests;
};

TEST_F(GetItemsByFieldValueTest, PrecacheStoresTheResultAsReceivedAndAnswersOnTheMainQueue) {
    // A local row with the same field value is replaced by what the server sends.
    auto stale = store->itemInstanceForItemSchema(
        store->itemSchemaByNameForItemType("Order"),
        fnd::Dictionary{{"orderNo", fnd::Value("OLD-2")}, {"qty", fnd::Value(2)}});
    ASSERT_TRUE(store->saveItemsFromArray(fnd::Array{fnd::Value(stale)}, false));
    // Proves the row was really there; without this, the later check that it is gone would pass
    // even if it had never been saved.
    ASSERT_NE(storedOrder("OLD-2"), nullptr);

    // An optional tells "not called yet" from "called with false", so the wait below ends on a
    // failure too and the next check reports it.
    std::optional<bool> outcome;
    bool onMain = false;
    requests.precacheItems("main", "Order", fnd::Dictionary{{"qty", fnd::Value(2)}}, std::nullopt, false,
                           [&](bool success) {
                               outcome = success;
                               onMain = fnd::Thread::isMainThread();
                           });
    // The request only sits in the queue until the tick; once it has been answered, the count is
    // back to 0.
    EXPECT_EQ(requests.count(), 1u);
    tick();
    ASSERT_TRUE(fnd::testing::runUntil([&] { return outcome.has_value(); }, 10));
    EXPECT_EQ(outcome, std::optional<bool>(true));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(requests.count(), 0u);

    auto received = storedOrder("A-1");
    ASSERT_NE(received, nullptr);
    // Status "3" is what a row carries as it came from the server; a local change waiting to be
    // sent has "0", as the last test checks.
    EXPECT_EQ(received->header()->syncStatus(), "3");
    // OLD-2 had qty 2 and so matched the filter, but the reply did not contain it. Storing the
    // reply therefore removes matching rows the server does not return, besides adding the ones it
    // does.
    EXPECT_EQ(storedOrder("OLD-2"), nullptr);
    EXPECT_EQ(storedOrder("A-9"), nullptr);  // filtered out by the server
    EXPECT_EQ(host->cleared.load(), 1);
    EXPECT_EQ(host->failures.load(), 0);

    // What went over the wire: one multipart file holding the gzipped command.
    // The server logs the status after sending the answer.
    ASSERT_TRUE(fnd::testing::runUntil([&] { return server->requests().back().status != 0; }, 10));
    const auto record = server->requests().back();
    EXPECT_EQ(record.path, "/tz/1/device/command");
    EXPECT_EQ(record.status, 200);
    EXPECT_EQ(record.header("Authorization"), "");  // the token travels in the command
    ASSERT_EQ(record.parts.size(), 1u);
    EXPECT_EQ(record.parts[0].name, "payloads");
    EXPECT_EQ(record.parts[0].fileName, "data.gz");
    EXPECT_EQ(record.parts[0].contentType, "application/gzip");
    const fnd::Value& command = record.json;
    EXPECT_EQ(command["version"].stringValue(), "2.0");
    EXPECT_EQ(command["verb"].stringValue(), "GetItemsByFieldValue");
    EXPECT_EQ(command["loginToken"].stringValue(), token);
    EXPECT_EQ(command["connectionType"].stringValue(), "Wifi");
    EXPECT_EQ(command["commandGroupId"].stringValue(), "CG-1");
    EXPECT_GT(command["timestamp"].integerValue(), 0);
    // Each entry of payloads wraps an inner payload object. Its payloadText is JSON held in a
    // string, not base64, so it takes a second parse to reach the request.
    const fnd::Value& payload = command["payloads"][0]["payload"];
    EXPECT_EQ(payload["name"].stringValue(), "request");
    EXPECT_FALSE(payload["isBase64Encoded"].boolValue());
    const fnd::Value request = fnd::Json::parse(payload["payloadText"].stringValue());
    EXPECT_EQ(request["type"].stringValue(), "Order");
    EXPECT_EQ(request["category"].stringValue(), "main");
    EXPECT_EQ(request["filters"]["qty"], fnd::Value(2));
    EXPECT_EQ(request["admin"], fnd::Value(false));
    // Passing no time ranges leaves the key out altogether, where the next test passes one range
    // and finds a list of one.
    EXPECT_FALSE(request.contains("timeRanges"));

    // The handler's thread hands its log lines to the main queue on its own
    // schedule, so the response line may arrive after the callback did.
    const auto logged = [&](const std::string& line) {
        // Looks through a fresh list of lines on each poll and gives false when the time runs out,
        // so a missing line fails the check instead of hanging the test.
        return fnd::testing::runUntil(
            [&] {
                const auto lines = syncLog->lines();
                return std::find(lines.begin(), lines.end(), line) != lines.end();
            },
            10);
    };
    EXPECT_TRUE(logged("Get Item By Field Value {REQUEST}: Order"));
    EXPECT_TRUE(logged("Get Item By Field Value {RESPONSE}: 1"));
    EXPECT_TRUE(restDataFiles().empty());  // the reply file went once it was read
}

TEST_F(GetItemsByFieldValueTest, RequestsStartedInOneTickEachGetTheirOwnItems) {
    // The first answer is held back, so the replies come in out of order.
    syncserver::FaultRule slow;
    slow.path = "/tz/1/device/command";
    slow.action = syncserver::FaultAction::Delay;
    slow.delayMs = 150;
    server->addFault(slow);
    // The callbacks point into this array, so it has to outlive all three requests. A Heard holds
    // a mutex and cannot be moved, and the array keeps each one in place.
    Heard heard[3];
    const char* orderNos[3] = {"A-1", "A-2", "A-9"};
    for (int i = 0; i < 3; ++i) {
        // Each filter asks for a different order number, so replies mixed up between requests
        // would show as the wrong number in a caller's list, for example "A-2" in heard[0].
        requests.requestGetItems("main", "Order", fnd::Dictionary{{"orderNo", fnd::Value(orderNos[i])}},
                                 fnd::Array{fnd::Value("2024-01-01/2024-12-31")}, true, heard[i].callback());
    }
    tick();
    // The get-items thread is kept busy until the server has written all three
    // replies, so they are all downloaded before the first is read.
    worker->runLoop()->perform([this] {
        // The deadline keeps a reply that never arrives from blocking the worker for good, which
        // would also block the join in TearDown.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            int answered = 0;
            // The server records the status after sending the answer, so a record with 200 means
            // that reply has been written.
            for (const auto& record : server->requests()) answered += record.status == 200 ? 1 : 0;
            if (answered == 3) break;
            std::this_thread::yield();
        }
    });
    ASSERT_TRUE(waitForDone(3));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(orderNos[i]);
        EXPECT_EQ(heard[i].count(), 1);
        EXPECT_FALSE(heard[i].error.has_value());
        EXPECT_EQ(heard[i].orderNos, std::vector<std::string>{orderNos[i]});
    }
    // Nothing is stored by a plain request; the time ranges and admin went along.
    EXPECT_EQ(storedOrder("A-1"), nullptr);
    // Any of the three records would do here, since all the requests were made with the same admin
    // flag and time range.
    const auto request = fnd::Json::parse(
        server->requests().back().json["payloads"][0]["payload"]["payloadText"].stringValue());
    EXPECT_EQ(request["admin"], fnd::Value(true));
    EXPECT_EQ(request["timeRanges"].count(), 1u);
    EXPECT_TRUE(restDataFiles().empty());
}

TEST_F(GetItemsByFieldValueTest, EachOutcomeReachesTheCallerOnce) {
    using syncserver::CommandReplyShape;
    using syncserver::FaultAction;
    // One row sets up a fault or reply shape and gives what the caller and the host should see.
    // The last three numbers are increases during that case, not totals.
    struct Case {
        const char* name;
        std::optional<FaultAction> fault;
        int status;  // of a Status fault
        CommandReplyShape shape;
        bool unreachable;
        std::optional<long long> code;  // nullopt: no error
        std::string message;
        std::vector<std::string> orderNos;
        int failures;
        int logouts;
        int dones;  // a failed answer reports done from the failure path and again at its end
    };
    // Only the HTML page and the two status faults expect done twice. Only the 401 asks for a
    // logout, and being unreachable is an error to the caller but no network failure to the host.
    // A missing or broken result payload counts as a success with an empty list, while passing the
    // inflate limit is an error.
    const std::vector<Case> cases = {
        {"reply without a verb",
         std::nullopt,
         0,
         CommandReplyShape::NoVerb,
         false,
         tq::kTZCErrorBadFormat,
         tq::kTZCBadFormatErrorMessage,
         {},
         1,
         0,
         1},
        {"HTML page",
         FaultAction::Html200,
         0,
         CommandReplyShape::Normal,
         false,
         tq::kTZCErrorContent,
         tq::kTZCContentErrorMessage,
         {},
         1,
         0,
         2},
        {"server error",
         FaultAction::Status,
         500,
         CommandReplyShape::Normal,
         false,
         tq::kTZCErrorNetworking,
         "Encountered Networking Error (500), Retrying",
         {},
         1,
         0,
         2},
        {"token refused",
         FaultAction::Status,
         401,
         CommandReplyShape::Normal,
         false,
         tq::kTZCErrorNetworking,
         "Encountered Networking Error (401), Retrying",
         {},
         1,
         1,
         2},
        {"no server",
         std::nullopt,
         0,
         CommandReplyShape::Normal,
         true,
         tq::kTZCErrorUnreachable,
         tq::kTZCUnreachableMessage,
         {},
         0,
         0,
         1},
        {"plain result",
         std::nullopt,
         0,
         CommandReplyShape::PlainResult,
         false,
         std::nullopt,
         "",
         {"A-9"},
         0,
         0,
         1},
        {"no result payload",
         std::nullopt,
         0,
         CommandReplyShape::NoResult,
         false,
         std::nullopt,
         "",
         {},
         0,
         0,
         1},
        {"result that does not inflate",
         std::nullopt,
         0,
         CommandReplyShape::BrokenZip,
         false,
         std::nullopt,
         "",
         {},
         0,
         0,
         1},
        {"payloads that inflate past the limit together",
         std::nullopt,
         0,
         CommandReplyShape::ZipBomb,
         false,
         tq::kTZCErrorTooLarge,
         tq::kTZCTooLargeErrorMessage,
         {},
         1,
         0,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The server is shared by all cases, so the fault of the case before is removed first; the
        // reply shape is simply overwritten.
        server->clearFaults();
        server->setCommandReplyShape(c.shape);
        if (c.fault) {
            syncserver::FaultRule rule;
            rule.path = "/tz/1/device/command";
            rule.action = *c.fault;
            rule.status = c.status;
            rule.body = "{}";
            server->addFault(rule);
        }
        // Assigned in every round, so the "no server" case does not leave the cases after it
        // unreachable.
        host->unreachable = c.unreachable;
        // Host and server keep counting across cases, so each check below works on the difference
        // from these starting values.
        const int failuresBefore = host->failures;
        const int logoutsBefore = host->logouts;
        const int donesBefore = host->dones;
        const std::size_t sentBefore = server->requests().size();
        Heard heard;
        requests.requestGetItems("main", "Order", fnd::Dictionary{{"orderNo", fnd::Value("A-9")}},
                                 std::nullopt, false, heard.callback());
        tick();
        // Waiting for every expected done keeps a late second one out of the next case. The first
        // case adds 1, so the HTML case starts at 1 and waits for 3.
        ASSERT_TRUE(waitForDone(donesBefore + c.dones));
        EXPECT_EQ(heard.count(), 1);
        EXPECT_EQ(heard.error.has_value(), c.code.has_value());
        // Both are tested so that an absent error fails the check above instead of being
        // dereferenced here.
        if (c.code && heard.error) {
            EXPECT_EQ(heard.error->code(), *c.code);
            EXPECT_EQ(heard.error->domain(), "Zelmore");
            EXPECT_EQ(heard.error->localizedDescription(), c.message);
        }
        EXPECT_EQ(heard.orderNos, c.orderNos);
        EXPECT_EQ(host->failures - failuresBefore, c.failures);
        EXPECT_EQ(host->logouts - logoutsBefore, c.logouts);
        // Exactly one post is expected even for the failures whose message says "Retrying"; when
        // the host has no base, nothing is sent.
        EXPECT_EQ(server->requests().size() - sentBefore, c.unreachable ? 0u : 1u);
        // The reply file has to be gone after a failure just as after a success.
        EXPECT_TRUE(restDataFiles().empty());
    }
}

}  // namespace

// The user's change to an order waits to be sent; the back office changes
// another field, and a reply to a request brings the order: the row takes
// the office's copy under it with the user's change on top, still waiting,
// whether the reply caches by field value or replaces the whole type.
TEST_F(GetItemsByFieldValueTest, AWaitingChangeTakesAReplysNewerCopyUnderIt) {
    // Runs one request to its end and gives true only if the callback came in time and reported
    // success. The optional is read only after the wait has succeeded, so a timeout gives false.
    const auto run = [&](bool replaceType) {
        std::optional<bool> outcome;
        auto done = [&](bool success) { outcome = success; };
        if (replaceType)
            requests.requestEveryItemOfType("main", "Order",
                                            TZCGetItemsByFieldValueRequests::replaceTypeCallback("Order", done));
        else
            requests.precacheItems("main", "Order", fnd::Dictionary{{"qty", fnd::Value(2)}}, std::nullopt, false,
                                   done);
        tick();
        return fnd::testing::runUntil([&] { return outcome.has_value(); }, 10) && *outcome;
    };
    // This first round puts the server's A-1 into the store, giving the test a row that both sides
    // know.
    ASSERT_TRUE(run(false));
    auto first = storedOrder("A-1");
    ASSERT_NE(first, nullptr);
    // The client id is kept because the order number is what the user edits below; after that,
    // looking for "A-1" would no longer find the row.
    const std::string clientId = first->header()->clientId();

    struct Case {
        const char* name;
        bool replaceType;
        double total;  // the office's
    };
    // The second round builds on the first: the row enters it still waiting, with total 30. The
    // new total of 40 and a new order number make sure that values left from the first round
    // cannot satisfy the checks.
    for (const Case c : {Case{"cached by field value", false, 30}, Case{"the whole type replaced", true, 40}}) {
        SCOPED_TRACE(c.name);
        auto loaded = store->itemOfType("Order", clientId);
        ASSERT_NE(loaded, nullptr);
        // The edit is made on a copy so that the loaded item stays as the baseline, and comparing
        // the two yields the changed field to record with the transaction.
        auto edited = loaded->copy();
        const std::string mine = std::string("A-1 ") + c.name;
        edited->setValueForKey("orderNo", fnd::Value(mine));
        ASSERT_TRUE(store->transactChangesToItem(edited, tq::TQMDataManager::fieldsChanged(*loaded, *edited)));

        // The office's change is made on the server's own copy under the same client id. It
        // touches total and leaves orderNo alone, so the two sides change different fields; qty
        // stays 2, so the filter still matches.
        auto held = server->item("Acme", "Order", clientId);
        ASSERT_TRUE(held);
        fnd::Value item = *held;
        fnd::Value data = item["data"];
        data.set("total", fnd::Value(c.total));
        item.set("data", data);
        ASSERT_TRUE(server->putItem("Acme", item));

        ASSERT_TRUE(run(c.replaceType));
        auto row = store->itemOfType("Order", clientId);
        ASSERT_NE(row, nullptr);
        // Both changes have to survive: in the first round the row reads "A-1 cached by field
        // value" with total 30. Losing the first would mean the reply overwrote the user's edit,
        // losing the second that the reply was ignored.
        EXPECT_EQ(row->valueForKey("orderNo").stringValue(), mine);
        EXPECT_DOUBLE_EQ(row->valueForKey("total").doubleValue(), c.total);
        EXPECT_EQ(row->header()->syncStatus(), "0");  // still waiting to be sent
    }
}

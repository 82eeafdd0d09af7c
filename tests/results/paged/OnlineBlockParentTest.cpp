// A block saved under a parent only the server holds: the store fetches the
// parent through the server relational query, places the block in it, keeps
// it, and the change reaches the loopback server with the next submit. Its
// handler, and every callback of the server relational queries, runs where
// the headers promise, whichever queue made the call.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "foundation/DispatchQueue.h"
#include "foundation/UserDefaults.h"
#include "results/StoreMakers.h"
#include "results/TQMDataManagerRDS.h"
#include "store/TQMZelmoreEvent.h"
#include "support/CallbackRecorder.h"
#include "zelmore/sync/LoopbackFixture.h"

namespace {

class OnlineBlockParentTest : public synctest::LoopbackFixture {
  protected:
    std::string dataset() const override { return "paging"; }
    std::pair<std::string, std::string> credentials() const override { return {"alice", "alice-pw"}; }

    void SetUp() override {
        LoopbackFixture::SetUp();
        if (HasFatalFailure()) return;
        threads->requestSync();
        for (int i = 0; i < 8 && !controller().zelmoreHasSynced(); ++i) {
            const std::string line = syncOnce();
            ASSERT_EQ(line.rfind("getItems {success", 0), 0u) << line;
        }
        ASSERT_TRUE(controller().zelmoreHasSynced());
        previousStore = tq::StoreServices::shared();
        tq::StoreServices::setShared(store);
        // The server relational query reads the signed-in session and the server's address.
        controller().setLoginToken(host->token);
        controller().setCommunityName(std::string("Acme"));
        auto& defaults = fnd::UserDefaults::standard();
        defaults.setObject("zelmoreServerHost", fnd::Value("http://127.0.0.1"));
        defaults.setObject("zelmoreServerPort", fnd::Value(std::to_string(server->port())));
        controller().loadServerURLs();
        tq::results::registerStoreMakers();
    }
    void TearDown() override {
        tq::StoreServices::setShared(previousStore);
        LoopbackFixture::TearDown();
        controller().resetForTesting();
    }

    // An order the device has not received, on the server only.
    void putOrderOnlyOnTheServer(const std::string& clientId) {
        auto model = server->item("Acme", "Order", "o001");
        ASSERT_TRUE(model);
        fnd::Value order = fnd::Dictionary{};
        order.set("headers", fnd::Value(fnd::Dictionary{{"id", fnd::Value("ORD-" + clientId)},
                                                        {"clientId", fnd::Value(clientId)},
                                                        {"type", fnd::Value("Order")}}));
        fnd::Value data = (*model)["data"];
        data.set("orderNo", fnd::Value("O-" + clientId));
        data.set("lines", fnd::Value(fnd::Array{fnd::Value(
                              fnd::Dictionary{{"sku", fnd::Value("S-900")}, {"quantity", fnd::Value(1)}})}));
        order.set("data", data);
        ASSERT_TRUE(server->putItem("Acme", order));
        ASSERT_FALSE(store->itemOfType("Order", clientId));
    }
    // A new order line for the second place of its parent's "lines".
    static std::shared_ptr<tq::TQMItem> newLine(const std::string& parentType, const std::string& parentId) {
        auto line = tq::TQMItem::initWithType(
            "OrderLine", {{"sku", fnd::Value("S-NEW")}, {"quantity", fnd::Value(4)}}, std::nullopt);
        line->header()->setValueForKey("parent_type", fnd::Value(parentType));
        line->header()->setValueForKey("parent_id", fnd::Value(parentId));
        line->header()->setValueForKey("parent_fieldName", fnd::Value("lines"));
        line->header()->setValueForKey("parent_sequence", fnd::Value(1));
        return line;
    }

    std::shared_ptr<tq::StoreServices> previousStore;
};

// Where the calling block runs: "caller" on the caller's queue, else the
// queue's kind and label.
std::string whereThisRuns(const std::shared_ptr<fnd::DispatchQueue>& caller) {
    if (caller->isCurrent()) return "caller";
    auto queue = std::dynamic_pointer_cast<fnd::DispatchQueue>(fnd::DispatchQueue::current());
    if (!queue) return "no queue";
    return (queue->isSerial() ? "serial " : "concurrent ") + queue->label();
}

TEST_F(OnlineBlockParentTest, TheParentIsFetchedFromTheServerKeptAndItsChangeSubmitted) {
    ASSERT_NO_FATAL_FAILURE(putOrderOnlyOnTheServer("o900"));
    auto saved = std::make_shared<tqtest::CallbackRecorder<bool>>();
    store->transactCreateOrUpdateWithCompositeBlockItem(newLine("Order", "o900"), true,
                                                        [saved](bool ok) { saved->record(ok); });
    ASSERT_TRUE(saved->waitForCalls(1, 30));
    ASSERT_TRUE(*saved->last());
    bool askedServer = false;
    for (const auto& r : server->requests()) askedServer = askedServer || r.path == "/tz/api/data/sqlQuery";
    EXPECT_TRUE(askedServer);

    auto local = store->itemOfType("Order", "o900");
    ASSERT_TRUE(local);
    ASSERT_EQ(local->valueForKey("lines").array().size(), 2u);
    EXPECT_EQ(store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 1);

    const std::string submitted = submitTick();
    EXPECT_EQ(submitted.rfind("Submit Transactions {success", 0), 0u) << submitted;
    const auto serverCopy = server->item("Acme", "Order", "o900");
    ASSERT_TRUE(serverCopy);
    const fnd::Array lines = (*serverCopy)["data"]["lines"].array();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["sku"].stringValue(), "S-900");
    EXPECT_EQ(lines[1]["sku"].stringValue(), "S-NEW");
    EXPECT_EQ(lines[1]["quantity"].intValue(), 4);
}

// The block write's handler runs on the queue that made the call, on its
// success path too, which starts its write from the server query's callback.
// Every callback of the server relational queries runs on their one serial
// queue, early failures included: two of them never run at once.
TEST_F(OnlineBlockParentTest, EachHandlerRunsOnTheQueueItsHeaderPromises) {
    ASSERT_NO_FATAL_FAILURE(putOrderOnlyOnTheServer("o901"));
    using Done = std::function<void(bool ok)>;
    using tq::results::TQMDataManagerRDS;
    const std::string serverQueries = "serial tq.results.rds";
    auto blockWrite = [this](std::string parentType) {
        return [this, parentType](Done done) {
            store->transactCreateOrUpdateWithCompositeBlockItem(newLine(parentType, "o901"), true, std::move(done));
        };
    };
    auto rdsQuery = [this](std::string sql) {
        return [this, sql](Done done) {
            TQMDataManagerRDS::executeRDSQuery(store, sql, [done](const auto&, bool ok, const auto&) { done(ok); });
        };
    };
    auto rdsAllItems = [this](std::string type) {
        return [this, type](Done done) {
            TQMDataManagerRDS::allItemsFromRDSofType(store, type, nullptr, {}, false,
                                                     [done](const auto&, bool ok, const auto&) { done(ok); });
        };
    };
    struct Row {
        const char* entryPoint;
        const char* path;
        std::function<void(Done)> call;
        bool ok;
        std::string ranOn;  // "caller": the queue that made the call
    };
    const std::vector<Row> rows = {
        {"composite block write, online parent", "success", blockWrite("Order"), true, "caller"},
        {"composite block write, online parent", "early failure", blockWrite("NoSuchType"), false, "caller"},
        {"executeRDSQuery", "success", rdsQuery("select h_clientId from Acme_main_Order"), true, serverQueries},
        {"executeRDSQuery", "early failure", rdsQuery(""), false, serverQueries},
        {"allItemsFromRDSofType", "success", rdsAllItems("Order"), true, serverQueries},
        {"allItemsFromRDSofType", "early failure", rdsAllItems("NoSuchType"), false, serverQueries},
    };
    for (const auto& row : rows) {
        for (const bool onMain : {true, false}) {
            SCOPED_TRACE(std::string(row.entryPoint) + ", " + row.path + ", called on " +
                         (onMain ? "the main queue" : "a serial queue"));
            const auto caller = onMain ? fnd::DispatchQueue::main() : fnd::DispatchQueue::serial("test.caller");
            auto ran = std::make_shared<tqtest::CallbackRecorder<std::pair<bool, std::string>>>();
            Done done = [ran, caller](bool ok) { ran->record({ok, whereThisRuns(caller)}); };
            if (onMain)
                row.call(done);
            else
                caller->async([call = row.call, done] { call(done); });
            ASSERT_TRUE(ran->waitForCalls(1, 30));
            EXPECT_EQ(*ran->last(), (std::pair<bool, std::string>{row.ok, row.ranOn}));
            ASSERT_TRUE(fnd::testing::waitUntilIdle(10));
            EXPECT_EQ(ran->calls(), 1u);
        }
    }
}

}  // namespace

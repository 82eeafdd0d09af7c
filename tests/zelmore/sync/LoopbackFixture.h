#pragma once
// A store and the loopback sync server with a logged-in session whose
// manifest is set up, as the login state machine leaves them.
#include <memory>
#include <set>

#include "SyncTestSupport.h"
#include "datamodel/StoreServices.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "foundation/Json.h"
#include "foundation/UserDefaults.h"
#include "net/HttpRequest.h"
#include "net/Reachability.h"
#include "support/OpenTransfers.h"
#include "syncserver/SyncServer.h"
#include "zelmore/TZCSyncController.h"

namespace synctest {

class LoopbackFixture : public SyncFixture {
  protected:
    void SetUp() override {
        transfers_ = tqtest::OpenTransfers::install();
        SyncFixture::SetUp();
        if (HasFatalFailure()) return;
        syncserver::SyncServerOptions options;
        options.datasetFolder = std::string(TQ_FIXTURES_DIR) + "/syncserver/" + dataset();
        options.generateCount = generateCount();
        options.clock = serverClock();
        server = std::make_unique<syncserver::SyncServer>(options);
        std::string error;
        ASSERT_TRUE(server->start(&error)) << error;
        host->base = server->baseUrl();
        host->token = logIn();
        ASSERT_TRUE(host->token);
    }
    // Safe after a SetUp that stopped at a fatal failure.
    void TearDown() override {
        // Every request the test started (a poll its last tick began and
        // never waited for) ends here, against this server and handled by
        // this test's threads and host; cut by the server's going, it would
        // fail inside the next test instead.
        if (transfers_) {
            EXPECT_TRUE(transfers_->waitUntilNoneOpen()) << transfers_->count() << " still open";
        }
        if (serverStoreInUse_) {
            fnd::testing::waitUntilIdle(10);
            tq::TZCSyncController::sharedInstance().resetForTesting();
            net::Reachability::resetForTesting();
            fnd::UserDefaults::standard().removeObjectForKey("zelmoreServerHost");
            fnd::UserDefaults::standard().removeObjectForKey("zelmoreServerPort");
        }
        SyncFixture::TearDown();
        if (storeInstalled_) tq::StoreServices::setShared(storeBefore_);
        server.reset();
        if (transfers_) transfers_->uninstall();
    }

    // Points the sync controller at this server for reads of its relational
    // store: its address, the session's token and community "Acme", reachable
    // by Wi-Fi. TearDown puts the controller and the settings back.
    void useServerStore() {
        if (serverStoreInUse_) return;
        serverStoreInUse_ = true;
        fnd::UserDefaults::standard().setObject("zelmoreServerHost", fnd::Value("http://127.0.0.1"));
        fnd::UserDefaults::standard().setObject("zelmoreServerPort", fnd::Value(std::to_string(server->port())));
        net::Reachability::configure(net::Reachability::kReachableViaWiFi);
        auto& controller = tq::TZCSyncController::sharedInstance();
        controller.resetForTesting();
        controller.setLoginToken(*host->token);
        controller.setCommunityName(std::string("Acme"));
    }
    bool serverStoreInUse() const { return serverStoreInUse_; }

    // Makes this store the shared store the data model reads through;
    // TearDown puts the one before back.
    void shareStore() {
        if (!storeInstalled_) storeBefore_ = tq::StoreServices::shared();
        storeInstalled_ = true;
        tq::StoreServices::setShared(store);
    }

    // The first sync of the dataset into this store, made the shared store.
    void firstSyncAsSharedStore() {
        shareStore();
        threads->requestSync();
        const std::string line = syncOnce();
        ASSERT_EQ(line.rfind("getItems {success", 0), 0u) << line;
        ASSERT_TRUE(controller().zelmoreHasSynced());
    }

    // Get-items ticks until the first full download has finished (a large
    // dataset takes several responses), each of them a success.
    void syncUntilFirstSyncComplete() {
        threads->requestSync();
        for (int i = 0; i < 8 && !controller().zelmoreHasSynced(); ++i) {
            ASSERT_TRUE(threads->shouldSync());
            const std::string line = syncOnce();
            ASSERT_EQ(line.rfind("getItems {success", 0), 0u) << line;
        }
        ASSERT_TRUE(controller().zelmoreHasSynced());
    }

    // The fixture folder, its user, and how many items to generate.
    virtual std::string dataset() const { return "minimal"; }
    virtual std::pair<std::string, std::string> credentials() const { return {"alice", "alice-pw"}; }
    virtual std::optional<std::int64_t> generateCount() const { return std::nullopt; }
    // The server's clock; none: the process clock.
    virtual std::shared_ptr<fnd::Clock> serverClock() const { return nullptr; }

    // A session with a manifest set up, as the login state machine leaves it.
    std::optional<std::string> logIn() {
        auto token = net::HttpRequest::create(server->baseUrl() + "/tz/api/oauth2/token", "POST");
        token->addFormField("client_id", "TarvexQuorvelin");
        token->addFormField("grant_type", "password");
        token->addFormField("username", credentials().first);
        token->addFormField("password", credentials().second);
        token->addFormField("scope", "community=Acme deviceId=device-1");
        auto answer = token->startSync();
        if (!answer.response || answer.response->status != 200) return std::nullopt;
        const std::string value = fnd::Json::parse(answer.response->text())["access_token"].stringValue();
        auto manifest =
            net::HttpRequest::create(server->baseUrl() + "/tz/api/sync/3.1/setupManifest", "POST");
        manifest->setHeader("Authorization", "Bearer " + value);
        auto set = manifest->startSync();
        if (!set.response || set.response->status != 200) return std::nullopt;
        return value;
    }

    // Waits for a sync-log line beginning with any of the prefixes that was
    // not there before, then for the queues; answers it.
    std::string waitForLine(const std::vector<std::string>& prefixes, std::size_t before) {
        auto matching = [&] {
            std::vector<std::string> out;
            for (const auto& line : syncLog->lines())
                for (const auto& prefix : prefixes)
                    if (line.rfind(prefix, 0) == 0) out.push_back(line);
            return out;
        };
        const bool seen = waitFor([&] { return matching().size() > before; });
        fnd::testing::waitUntilIdle(10);
        fnd::testing::drainMainQueue();
        return seen ? matching().back() : std::string("<no line>");
    }
    std::size_t countLines(const std::vector<std::string>& prefixes) const {
        std::size_t n = 0;
        for (const auto& line : syncLog->lines())
            for (const auto& prefix : prefixes)
                if (line.rfind(prefix, 0) == 0) ++n;
        return n;
    }

    // One transactions tick, then waits for the line that ends the given
    // request (kSubmitEndLines, kPollEndLines) and for the queues.
    std::string transactionsTick(const std::vector<std::string>& end) {
        const std::size_t before = countLines(end);
        threads->transactionsRunloopIteration();
        return waitForLine(end, before);
    }
    static inline const std::vector<std::string> kSubmitEndLines = {"Submit Transactions {success",
                                                                    "Submit Transactions {fail"};
    static inline const std::vector<std::string> kPollEndLines = {"poll {success", "poll {failed"};
    std::string submitTick() { return transactionsTick(kSubmitEndLines); }
    std::string pollTick() { return transactionsTick(kPollEndLines); }

    // One get-items tick, then waits for its end line and for the queues.
    // A tick that finds a loss to repair (a reply that failed after reaching
    // the server is one) runs the repair first, and the getItems at the
    // next tick.
    std::string syncOnce() {
        const std::size_t before = endLines().size();
        const bool repair = threads->shouldSync() && threads->lostItemsRepairDue();
        threads->getItemsRunloopIteration();
        if (repair) {
            waitFor([&] {
                threads->getItemsByFieldValueRequests().processAll();
                return !threads->lostItemsRepairRunning();
            });
            fnd::testing::waitUntilIdle(10);
            threads->getItemsRunloopIteration();
        }
        const bool ended = waitFor([&] { return endLines().size() > before; });
        fnd::testing::waitUntilIdle(10);
        fnd::testing::drainMainQueue();
        return ended ? endLines().back() : std::string("<no end line>");
    }
    std::vector<std::string> endLines() const {
        std::vector<std::string> out;
        for (const auto& line : syncLog->lines())
            if (line.rfind("getItems {success", 0) == 0 || line.rfind("getItems {failed", 0) == 0)
                out.push_back(line);
        return out;
    }
    // The client ids of the stored items of a type, and of the server's.
    std::set<std::string> storedIds(const std::string& type) {
        std::set<std::string> ids;
        for (const auto& value : store->allItemsOfType(type))
            ids.insert(value.objectAs<tq::TQMItem>()->header()->clientId());
        return ids;
    }
    std::set<std::string> serverIds(const std::string& type) {
        std::set<std::string> ids;
        for (const auto& item : server->items("Acme", type)) ids.insert(item["headers"]["clientId"].stringValue());
        return ids;
    }
    // The next getItems answer ends cleanly after that many elements.
    void cutNextGetItemsAfter(int elements) {
        syncserver::FaultRule cut;
        cut.path = "/tz/api/sync/3.1/getItems";
        cut.action = syncserver::FaultAction::Stream;
        cut.stream = syncserver::StreamFault::TruncateAfter;
        cut.element = elements;
        server->addFault(cut);
    }
    // The back office changes the data fields given of an item the server
    // holds (a new revision), and the device syncs it down.
    void changeOnServerAndSync(const std::string& type, const std::string& clientId, const fnd::Dictionary& fields) {
        auto held = server->item("Acme", type, clientId);
        ASSERT_TRUE(held) << type << " " << clientId;
        fnd::Dictionary item = held->dictionary();
        fnd::Dictionary data = item["data"].dictionary();
        for (const auto& [name, value] : fields) data[name] = value;
        item["data"] = fnd::Value(std::move(data));
        ASSERT_TRUE(server->putItem("Acme", fnd::Value(std::move(item))));
        threads->requestSync();
        const std::string line = syncOnce();
        ASSERT_EQ(line.rfind("getItems {success", 0), 0u) << line;
    }
    long countRows(const std::string& sql) {
        auto rows = store->executeSelect(sql);
        return rows.next() ? rows.longLongForColumn(0) : -1;
    }

    std::unique_ptr<syncserver::SyncServer> server;

  private:
    std::shared_ptr<tqtest::OpenTransfers> transfers_;
    bool serverStoreInUse_ = false;
    bool storeInstalled_ = false;
    std::shared_ptr<tq::StoreServices> storeBefore_;
};

// The demo dataset as its user has it after the first full download, in the
// shared store.
class DemoSyncFixture : public LoopbackFixture {
  protected:
    std::string dataset() const override { return "demo"; }
    std::pair<std::string, std::string> credentials() const override { return {"demo", "demo-pw"}; }
    void SetUp() override {
        LoopbackFixture::SetUp();
        if (HasFatalFailure()) return;
        syncUntilFirstSyncComplete();
        if (HasFatalFailure()) return;
        shareStore();
    }
};

}  // namespace synctest

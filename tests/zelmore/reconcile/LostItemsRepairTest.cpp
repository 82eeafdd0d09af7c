// Received items the store could not keep (a full store, made with SQLite's
// page limit): the sync ends as failed with its cause, and once there is
// room the next sync asks the loopback server, through the manifest
// reconciliation, for everything the device lacks, so the store ends up
// holding exactly the server's items.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include "ReconcileFixture.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/Json.h"
#include "foundation/testing/ScopedManualClock.h"
#include "store/FullStore.h"
#include "zelmore/TZCGetItemsRESTHandler.h"

namespace reconciletest {
namespace {

constexpr const char* kStoreFailed = "Store failed to apply received items";

// A first download of 400 Records and 400 Notes: one batch, which a store
// let grow by 15 pages cannot hold (it holds 400 such items in all, not 800).
class LostItemsRepairTest : public ReconcileFixture {
  protected:
    std::string dataset() const override { return "firstsync"; }
    std::pair<std::string, std::string> credentials() const override { return {"bench", "bench-pw"}; }
    std::optional<std::int64_t> generateCount() const override { return 400; }

    // One get-items tick: a getItems or the repair before it; waits for the
    // line that ends whichever it started.
    std::string tick() {
        static const std::vector<std::string> ends = {"getItems {success", "getItems {failed",
                                                      "Manifest Reconciliation {success",
                                                      "Manifest Reconciliation {failed"};
        const std::size_t before = countLines(ends);
        threads->getItemsRunloopIteration();
        return waitForLine(ends, before);
    }

    // The server fails the next `times` summary uploads.
    void refuseSummaryUploads(int times) {
        syncserver::FaultRule refuse;
        refuse.action = syncserver::FaultAction::Status;
        refuse.method = "POST";
        refuse.path = "/tz/manifestReconciliation";
        refuse.status = 500;
        refuse.times = times;
        server->addFault(refuse);
    }

    long rowsOf(const std::string& type) {
        return countRows("SELECT count(*) FROM " + store->itemSchemaByNameForItemType(type)->tableName());
    }

    static inline const std::vector<std::string> kEnds = {"getItems {success", "getItems {failed",
                                                          "Manifest Reconciliation {success",
                                                          "Manifest Reconciliation {failed"};

    // One get-items tick, and the ticks that send the whole-type requests
    // of a repair it started, until the line that ends it.
    std::string step() {
        const std::size_t before = countLines(kEnds);
        threads->getItemsRunloopIteration();
        for (int round = 0; round < 20; ++round) {
            waitFor([&] { return countLines(kEnds) > before || threads->getItemsByFieldValueRequests().count() > 0; },
                    20);
            if (countLines(kEnds) > before) break;
            threads->getItemsRunloopIteration();
        }
        return waitForLine(kEnds, before);
    }

    // The next getItems delivers its first element whole, then the
    // connection drops.
    void dropNextGetItemsAfterOneElement() {
        syncserver::FaultRule cut;
        cut.path = "/tz/api/sync/3.1/getItems";
        cut.action = syncserver::FaultAction::Stream;
        cut.stream = syncserver::StreamFault::DeliveredThenCut;
        cut.element = 1;
        server->addFault(cut);
    }
};

TEST_F(LostItemsRepairTest, AFullStoreFailsTheSyncAndTheNextSyncWithRoomBringsEveryItemBack) {
    // The tables come first: a stream cut after the schemas and the
    // definitions fails without moving the server's position.
    cutNextGetItemsAfter(4);
    threads->requestSync();
    ASSERT_EQ(syncOnce().rfind("getItems {failed", 0), 0u);
    ASSERT_NE(store->itemSchemaByNameForItemType("Record"), nullptr);
    // A reply cut short counts as a loss: its repair runs first.
    EXPECT_TRUE(host->receivedItemsLost());
    ASSERT_EQ(tick().rfind("Manifest Reconciliation {success", 0), 0u);
    syncLog->clear();

    // Room for a fraction of the rows.
    ASSERT_TRUE(storetest::limitStoreGrowth(*store, 15));
    std::vector<bool> outcomes;
    std::mutex outcomesMutex;
    threads->requestSyncWithCompletionHandler([&](bool ok) {
        std::lock_guard lock(outcomesMutex);
        outcomes.push_back(ok);
    });
    syncLog->clear();
    const std::string failed = tick();
    EXPECT_EQ(failed.rfind("getItems {failed ", 0), 0u) << failed;
    EXPECT_NE(failed.find(kStoreFailed), std::string::npos) << failed;
    {
        std::lock_guard lock(outcomesMutex);
        EXPECT_EQ(outcomes, std::vector<bool>{false}) << "the waiting caller hears the failure";
    }
    EXPECT_EQ(threads->lastSyncFailure(), std::optional<std::string>(kStoreFailed));
    const auto events = host->events();
    EXPECT_NE(std::find(events.begin(), events.end(), std::string("sync failed: ") + kStoreFailed),
              events.end());
    EXPECT_TRUE(host->receivedItemsLost());
    EXPECT_FALSE(controller().zelmoreHasSynced());
    EXPECT_LT(rowsOf("Record") + rowsOf("Note"), 800);
    EXPECT_EQ(storetest::storeIntegrity(*store), "ok");

    // Still full: the repair asks again, and the items it brings fail again;
    // nothing counts as synced.
    ASSERT_TRUE(threads->syncRequested());
    EXPECT_EQ(tick().rfind("Manifest Reconciliation {success", 0), 0u);
    EXPECT_EQ(tick().rfind("getItems {failed", 0), 0u);
    EXPECT_TRUE(host->receivedItemsLost());
    EXPECT_FALSE(controller().zelmoreHasSynced());

    // Room again: the repair, then the responses, until the sync completes.
    ASSERT_TRUE(storetest::liftStoreLimit(*store));
    syncLog->clear();
    for (int i = 0; i < 12 && !controller().zelmoreHasSynced(); ++i) {
        ASSERT_TRUE(threads->shouldSync());
        const std::string line = tick();
        ASSERT_TRUE(line.find("{success") != std::string::npos) << line;
    }
    ASSERT_TRUE(controller().zelmoreHasSynced());
    EXPECT_EQ(syncLog->linesContaining("Manifest Reconciliation {success").size(), 1u);
    EXPECT_FALSE(host->receivedItemsLost());
    EXPECT_EQ(threads->lastSyncFailure(), std::nullopt);

    EXPECT_EQ(storedIds("Record"), serverIds("Record"));
    EXPECT_EQ(storedIds("Note"), serverIds("Note"));
    EXPECT_EQ(rowsOf("Record"), static_cast<long>(server->items("Acme", "Record").size()));
    EXPECT_EQ(rowsOf("Note"), static_cast<long>(server->items("Acme", "Note").size()));
    EXPECT_EQ(storetest::storeIntegrity(*store), "ok");
}

TEST_F(LostItemsRepairTest, ARepairTheServerRefusesKeepsTheLossAndIsTriedAgainAtAGrowingInterval) {
    fnd::testing::ScopedManualClock clock;
    // Lost items recorded, as after a full store; the server refuses the
    // first two summary uploads.
    threads->receivedItemsNotStored(kStoreFailed);
    refuseSummaryUploads(2);
    std::vector<bool> outcomes;
    std::mutex outcomesMutex;
    threads->requestSyncWithCompletionHandler([&](bool ok) {
        std::lock_guard lock(outcomesMutex);
        outcomes.push_back(ok);
    });

    const std::string refused = tick();
    EXPECT_EQ(refused.rfind("Manifest Reconciliation {failed", 0), 0u) << refused;
    EXPECT_TRUE(host->receivedItemsLost());
    EXPECT_TRUE(threads->lastSyncFailure());
    {
        std::lock_guard lock(outcomesMutex);
        EXPECT_EQ(outcomes, std::vector<bool>{false});
    }
    const fnd::Date failedAt = clock->now();
    ASSERT_EQ(threads->nextLostItemsRepair(),
              std::optional(failedAt.byAdding(tq::TZCSyncThreads::kLostItemsRepairFirstRetry)));
    // Meanwhile the syncs go on without the repair; the mark stays, and the
    // first sync does not count as complete while items are lost.
    for (int i = 0; i < 6 && threads->shouldSync(); ++i) EXPECT_EQ(tick().rfind("getItems {success", 0), 0u);
    EXPECT_GT(rowsOf("Record"), 0);
    EXPECT_FALSE(controller().zelmoreHasSynced());
    EXPECT_TRUE(host->receivedItemsLost());

    // Due again after its wait, which doubles when it fails again.
    clock->advance(tq::TZCSyncThreads::kLostItemsRepairFirstRetry);
    threads->requestSync();
    EXPECT_EQ(tick().rfind("Manifest Reconciliation {failed", 0), 0u);
    ASSERT_EQ(threads->nextLostItemsRepair(),
              std::optional(clock->now().byAdding(2 * tq::TZCSyncThreads::kLostItemsRepairFirstRetry)));
    clock->advance(2 * tq::TZCSyncThreads::kLostItemsRepairFirstRetry - 1);
    threads->requestSync();
    EXPECT_EQ(tick().rfind("getItems {success", 0), 0u);
    EXPECT_TRUE(host->receivedItemsLost());

    clock->advance(1);
    threads->requestSync();
    EXPECT_EQ(tick().rfind("Manifest Reconciliation {success", 0), 0u);
    EXPECT_EQ(threads->nextLostItemsRepair(), std::nullopt);
    for (int i = 0; i < 6 && threads->shouldSync(); ++i) EXPECT_EQ(tick().rfind("getItems {success", 0), 0u);
    EXPECT_FALSE(host->receivedItemsLost());
    EXPECT_TRUE(controller().zelmoreHasSynced());
    EXPECT_EQ(threads->lastSyncFailure(), std::nullopt);
    EXPECT_EQ(storedIds("Record"), serverIds("Record"));
}

// Types the summary manifest leaves out (here SystemUser) and block rows
// (an Order's lines) among what a failed reply carried.
class LostOutsideSummaryTest : public LostItemsRepairTest {
  protected:
    std::string dataset() const override { return "minimal"; }
    std::pair<std::string, std::string> credentials() const override { return {"alice", "alice-pw"}; }
    std::optional<std::int64_t> generateCount() const override { return std::nullopt; }

    long orderLines() { return rowsOf("OrderLine"); }

    // A loss of the types recorded, and the repair run with the whole-type
    // requests it sends: it succeeds.
    void repairLossOf(const std::set<std::string>& types) {
        threads->receivedItemsNotStored(kStoreFailed, types);
        syncLog->clear();
        threads->requestSync();
        threads->getItemsRunloopIteration();
        ASSERT_TRUE(waitFor([&] { return threads->getItemsByFieldValueRequests().count() > 0; }, 20));
        const std::string repaired = tick();
        EXPECT_EQ(repaired.rfind("Manifest Reconciliation {success", 0), 0u) << repaired;
        EXPECT_FALSE(threads->receivedItemsLost());
    }
};

TEST_F(LostOutsideSummaryTest, ALostSystemUserAndALostBlockRowComeBackThoughTheManifestLeavesTheirTypesOut) {
    // The data model finds block schemas through the shared store.
    shareStore();
    syncUntilFirstSyncComplete();
    if (HasFatalFailure()) return;
    const long users = rowsOf("SystemUser");
    const long lines = orderLines();
    ASSERT_GT(users, 0);
    ASSERT_GT(lines, 0);
    const std::string orders = store->itemSchemaByNameForItemType("Order")->tableName();
    const std::string userRows = store->itemSchemaByNameForItemType("SystemUser")->tableName();
    ASSERT_TRUE(store->executeUpdateQuery("DELETE FROM \"" + userRows + "\" WHERE h_id = 'SystemUser-alice'"));
    const std::string lineRows = store->itemSchemaByNameForItemType("OrderLine")->tableName();
    ASSERT_TRUE(store->executeUpdateQuery("DELETE FROM \"" + lineRows +
                                          "\" WHERE parent_id IN (SELECT h_clientId FROM \"" + orders +
                                          "\" WHERE h_id = 'Order-1')"));
    ASSERT_TRUE(store->executeUpdateQuery("DELETE FROM \"" + orders + "\" WHERE h_id = 'Order-1'"));
    ASSERT_EQ(rowsOf("SystemUser"), users - 1);
    ASSERT_LT(orderLines(), lines);
    threads->receivedItemsNotStored(kStoreFailed, std::set<std::string>{"SystemUser", "Order"});
    syncLog->clear();

    // The reconciliation finds the Order; the SystemUser it cannot see is
    // asked for by the command endpoint before any getItems.
    threads->requestSync();
    threads->getItemsRunloopIteration();
    // The line is logged on the reconciliation's thread just before the
    // request is queued: the next tick may start only once it is there.
    ASSERT_TRUE(waitFor(
        [&] {
            return !syncLog->linesContaining("Asking again for every item").empty() &&
                   threads->getItemsByFieldValueRequests().count() > 0;
        },
        20));
    EXPECT_TRUE(threads->receivedItemsLost());
    EXPECT_TRUE(endLines().empty());
    const std::string repaired = tick();
    EXPECT_EQ(repaired.rfind("Manifest Reconciliation {success", 0), 0u) << repaired;
    EXPECT_EQ(rowsOf("SystemUser"), users);
    EXPECT_FALSE(threads->receivedItemsLost());

    EXPECT_EQ(tick().rfind("getItems {success", 0), 0u);
    EXPECT_EQ(orderLines(), lines);
    EXPECT_EQ(storedIds("SystemUser"), serverIds("SystemUser"));
    EXPECT_EQ(storedIds("Order"), serverIds("Order"));
}

// A type the summary leaves out is asked for whole. SystemUser is written
// by token info too, so its reply adds and updates and removes nothing: a
// row the server does not send (one another path wrote) stays, as does one
// with a local change waiting to be submitted, and the lost row comes back.
TEST_F(LostOutsideSummaryTest, AWholeTypeReplyOfATypeAnotherPathWritesRemovesNoRow) {
    shareStore();
    syncUntilFirstSyncComplete();
    if (HasFatalFailure()) return;
    const auto copyOfAlice = [&](const std::string& id) {
        auto user = store->itemOfType("SystemUser", "SystemUser-alice");
        EXPECT_TRUE(user);
        if (!user) return user;
        user->header()->setClientId(id);
        user->header()->setId(id);
        return user;
    };
    auto other = copyOfAlice("SystemUser-other");
    ASSERT_TRUE(other);
    ASSERT_TRUE(store->saveItemsFromArray(fnd::Array{fnd::Value(other)}));
    auto local = copyOfAlice("SystemUser-local");
    ASSERT_TRUE(local);
    ASSERT_TRUE(store->transactCreateOrUpdateWithItem(local));
    ASSERT_EQ(store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 1);
    const std::string userRows = store->itemSchemaByNameForItemType("SystemUser")->tableName();
    ASSERT_TRUE(store->executeUpdateQuery("DELETE FROM \"" + userRows + "\" WHERE h_id = 'SystemUser-alice'"));
    ASSERT_NO_FATAL_FAILURE(repairLossOf({"SystemUser"}));
    auto expected = serverIds("SystemUser");
    EXPECT_EQ(expected.count("SystemUser-alice"), 1u);
    expected.insert("SystemUser-other");
    expected.insert("SystemUser-local");
    EXPECT_EQ(storedIds("SystemUser"), expected);
}

// A type the client reads through a composite of its own (named in a
// "clientCompositeItems" definition) and stores as a plain table is left
// out of the summary: the repair asks for it whole, and its reply replaces
// its rows. A row another path wrote stays as it is, though the reply holds
// an older copy of it; a row the reply is the newest copy of takes it, and
// one the server no longer holds goes.
TEST_F(LostOutsideSummaryTest, AWholeTypeReplyKeepsTheRowsAnotherPathWroteAsTheyAre) {
    fnd::testing::ScopedManualClock clock;
    ASSERT_TRUE(server->putItem(
        "Acme", fnd::Value(fnd::Dictionary{
                    {"headers", fnd::Value(fnd::Dictionary{{"type", fnd::Value("Definition")},
                                                           {"id", fnd::Value("Definition-clientCompositeItems-Order")},
                                                           {"clientId", fnd::Value("Definition-clientCompositeItems-Order")}})},
                    {"data", fnd::Value(fnd::Dictionary{{"defType", fnd::Value("clientCompositeItems")},
                                                        {"type", fnd::Value("Order")},
                                                        {"definition", fnd::Value(R"({"base": "Order"})")}})}})));
    shareStore();
    syncUntilFirstSyncComplete();
    if (HasFatalFailure()) return;
    ASSERT_FALSE(store->summaryManifestCovers("Order"));
    ASSERT_FALSE(store->storeMakesType("Order"));
    std::vector<std::string> ids;  // by server id: polled, sent, stale
    for (const auto& order : server->items("Acme", "Order")) ids.push_back(order["headers"]["id"].stringValue());
    std::sort(ids.begin(), ids.end());
    ASSERT_GE(ids.size(), 3u);
    const auto serverOrderNo = [&](const std::string& id) {
        for (const auto& order : server->items("Acme", "Order"))
            if (order["headers"]["id"].stringValue() == id) return order["data"]["orderNo"].stringValue();
        return std::string("<none>");
    };
    const auto withOrderNo = [&](const std::string& id, const std::string& orderNo) {
        auto order = store->itemOfType("Order", id);
        EXPECT_TRUE(order) << id;
        if (order) order->setValueForKey("orderNo", fnd::Value(orderNo));
        return fnd::Value(order);
    };
    const auto orderNo = [&](const std::string& id) {
        auto order = store->itemOfType("Order", id);
        return order ? order->valueForKey("orderNo").stringValue() : std::string("<no row>");
    };
    // The user's change, sent and not yet polled.
    const fnd::Value sent = withOrderNo(ids[1], "sent");
    ASSERT_TRUE(store->saveItemsFromArray({sent}));
    ASSERT_TRUE(store->openReceiveEvent(sent.objectAs<tq::TQMItem>()->header()->clientId(), "tx-2"));
    // An older answer's copy; the reply is newer.
    ASSERT_TRUE(store->saveItemsFromArray({withOrderNo(ids[2], "stale")}));
    // A row the server no longer holds.
    const fnd::Value gone = withOrderNo(ids[2], "gone");
    gone.objectAs<tq::TQMItem>()->header()->setClientId("Order-gone");
    gone.objectAs<tq::TQMItem>()->header()->setId("Order-gone");
    ASSERT_TRUE(store->saveItemsFromArray({gone}));
    // Changed on the server after it answered, and polled before the reply
    // came: stored after the request is made, just before the reply is
    // written.
    const fnd::Value polled = withOrderNo(ids[0], "polled");
    bool landed = false;
    tq::TQMDataManager::setCopyWriteHookForTesting([&](const std::string& writer) {
        if (writer != "replace" || landed) return;
        landed = true;
        EXPECT_TRUE(store->saveItemsFromArray({polled}));
    });
    clock->advance(1);
    repairLossOf({"Order"});
    tq::TQMDataManager::setCopyWriteHookForTesting(nullptr);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(landed);
    EXPECT_EQ(orderNo(ids[0]), "polled");
    EXPECT_EQ(orderNo(ids[1]), "sent");
    EXPECT_EQ(orderNo(ids[2]), serverOrderNo(ids[2]));
    EXPECT_EQ(orderNo("Order-gone"), "<no row>");
    EXPECT_EQ(storedIds("Order"), serverIds("Order"));
}

// The store's decorated dimensions: a copy of the Dimension schema the store
// registers under a name of its own, read through its view over the
// Dimension table.
class LostWithDimensionsTest : public LostItemsRepairTest {
  protected:
    std::string dataset() const override { return "people"; }
    std::pair<std::string, std::string> credentials() const override { return {"alice", "alice-pw"}; }
    std::optional<std::int64_t> generateCount() const override { return std::nullopt; }
};

// A reply cut past a delivered element leaves the types lost unknown; the
// repair asks for those the summary leaves out, but never for the store's
// own decorated dimensions, and every Dimension row stays. The loss counts
// as mended only with every row there.
TEST_F(LostWithDimensionsTest, TheRepairLeavesTheStoresOwnDimensionViewAloneAndKeepsEveryDimension) {
    shareStore();
    syncUntilFirstSyncComplete();
    if (HasFatalFailure()) return;
    tq::TQMDimension::initializeDimensions();
    const auto decorated = store->itemSchemaByNameForItemType("DecoratedDimension");
    ASSERT_TRUE(decorated);
    EXPECT_TRUE(store->storeMakesType("DecoratedDimension"));
    ASSERT_FALSE(serverIds("Dimension").empty());
    ASSERT_EQ(storedIds("Dimension"), serverIds("Dimension"));

    // A new dimension on the server, delivered whole; then the connection drops.
    const auto dimensions = server->items("Acme", "Dimension");
    ASSERT_FALSE(dimensions.empty());
    fnd::Value added = dimensions.front();
    fnd::Value headers = added["headers"];
    headers.set("id", "DIM-GEO-NORTH");
    headers.set("clientId", "DIM-GEO-NORTH");
    added.set("headers", headers);
    fnd::Value data = added["data"];
    data.set("path", "/Geo/Region[North]");
    data.set("display", "North Region");
    added.set("data", data);
    ASSERT_TRUE(server->putItem("Acme", added));
    dropNextGetItemsAfterOneElement();
    server->clearRequests();
    syncLog->clear();
    threads->requestSync();
    const std::string failed = step();
    ASSERT_EQ(failed.rfind("getItems {failed", 0), 0u) << failed;
    EXPECT_TRUE(threads->receivedItemsLost());

    for (int i = 0; i < 8 && threads->shouldSync(); ++i) {
        const std::string line = step();
        ASSERT_NE(line.find("{success"), std::string::npos) << line;
        EXPECT_GT(rowsOf("Dimension"), 0) << "after " << line;
    }
    EXPECT_EQ(syncLog->linesContaining("Manifest Reconciliation {success").size(), 1u);
    for (const auto& record : server->requests())
        EXPECT_EQ(fnd::Json::write(record.json).value_or("").find("DecoratedDimension"), std::string::npos)
            << record.path;
    EXPECT_EQ(storedIds("Dimension"), serverIds("Dimension"));
    EXPECT_EQ(storedIds("DecoratedDimension"), serverIds("Dimension"));
    EXPECT_FALSE(threads->receivedItemsLost());
    EXPECT_FALSE(host->receivedItemsLost());
}

// The controller's persisted mark, as the application's host keeps it.
class PersistingHost : public synctest::Host {
  public:
    bool receivedItemsLost() const override {
        return tq::TZCSyncController::sharedInstance().receivedItemsLost();
    }
    bool setReceivedItemsLost(bool v) override {
        return tq::TZCSyncController::sharedInstance().setReceivedItemsLost(v);
    }
    std::optional<fnd::Dictionary> lostItemsRepairSchedule() const override {
        return tq::TZCSyncController::sharedInstance().lostItemsRepairSchedule();
    }
    bool setLostItemsRepairSchedule(const std::optional<fnd::Dictionary>& v) override {
        if (v && beforeScheduleWrite) beforeScheduleWrite();
        return tq::TZCSyncController::sharedInstance().setLostItemsRepairSchedule(v);
    }
    // Runs before a schedule (not its removal) is written.
    std::function<void()> beforeScheduleWrite;
};

// The settings file in a folder of its own, which can fail every write the
// way a full disk fails it; and a restart: fresh settings, host, threads and
// store, with only what reached the disk.
class LostItemsRestartTest : public LostItemsRepairTest {
  protected:
    void SetUp() override {
        host = std::make_shared<PersistingHost>();
        LostItemsRepairTest::SetUp();
        if (HasFatalFailure()) return;
        auto& defaults = fnd::UserDefaults::standard();
        ASSERT_TRUE(defaults.synchronize());
        std::filesystem::create_directories(settingsDir());
        std::filesystem::copy_file(defaults.filePath(), settingsFile());
        fnd::UserDefaults::resetForTesting(settingsFile());
    }
    void TearDown() override {
        threads->setHandlerStarter(nullptr);
        fnd::testing::waitUntilIdle(10);
        roomForSettings();
        LostItemsRepairTest::TearDown();
    }

    std::string settingsDir() const { return dir.path() + "/settings"; }
    std::string settingsFile() const { return settingsDir() + "/prefs.defaults"; }
    // A regular file where the folder was: no write reaches it, even as root.
    void fillSettingsDisk() {
        std::filesystem::rename(settingsDir(), settingsDir() + ".away");
        std::ofstream(settingsDir()) << "full";
    }
    void roomForSettings() {
        if (!std::filesystem::is_regular_file(settingsDir())) return;
        std::filesystem::remove(settingsDir());
        std::filesystem::rename(settingsDir() + ".away", settingsDir());
    }

    PersistingHost& persisting() { return static_cast<PersistingHost&>(*host); }

    void restart() {
        fnd::testing::waitUntilIdle(10);
        fnd::testing::drainMainQueue();
        threads->setHandlerStarter(nullptr);
        store->closeDatabase();
        roomForSettings();
        fnd::UserDefaults::resetForTesting(settingsFile());
        tq::TZCReconcileManifestController::resetForTesting();
        auto fresh = std::make_shared<PersistingHost>();
        fresh->base = host->base;
        fresh->token = host->token;
        host = fresh;
        threads = std::make_shared<tq::TZCSyncThreads>(host);
        store = std::make_shared<tq::TQMDataManager>();
        ASSERT_TRUE(store->openDatabaseWithName("Sync"));
        threads->setDataManager(store);
        tq::TZCSyncThreads::setShared(threads);
        tq::TZCStateHandler::setHost(host);
        tq::SyncServices::setShared(host);
        manifests = std::make_shared<StoreManifestDouble>(store);
        tq::ReconcileManifestSource::setShared(manifests);
    }
};

TEST_F(LostItemsRestartTest, ItemsLostToAFullDiskComeBackAfterARestartBeforeThereIsRoomAgain) {
    cutNextGetItemsAfter(4);
    threads->requestSync();
    ASSERT_EQ(syncOnce().rfind("getItems {failed", 0), 0u);
    ASSERT_NE(store->itemSchemaByNameForItemType("Record"), nullptr);
    // A reply cut short counts as a loss: its repair runs first.
    EXPECT_TRUE(host->receivedItemsLost());
    ASSERT_EQ(tick().rfind("Manifest Reconciliation {success", 0), 0u);
    syncLog->clear();

    // The disk fills while the getItems is on its way: the store has room
    // for a fraction of the rows, the settings file for nothing.
    ASSERT_TRUE(storetest::limitStoreGrowth(*store, 15));
    threads->setHandlerStarter([this](const std::string&, const fnd::Dictionary& params) {
        fillSettingsDisk();
        tq::TZCStateHandler::execute<tq::TZCGetItemsRESTHandler>(params);
    });
    const std::string failed = tick();
    ASSERT_EQ(failed.rfind("getItems {failed ", 0), 0u) << failed;
    ASSERT_LT(rowsOf("Record") + rowsOf("Note"), 800);

    // A new process; then there is room.
    restart();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(threads->receivedItemsLost());
    threads->requestSync();
    for (int i = 0; i < 12 && !controller().zelmoreHasSynced(); ++i) {
        const std::string line = tick();
        ASSERT_TRUE(line.find("{success") != std::string::npos) << line;
    }
    ASSERT_TRUE(controller().zelmoreHasSynced());
    EXPECT_EQ(syncLog->linesContaining("Manifest Reconciliation {success").size(), 1u);
    EXPECT_FALSE(threads->receivedItemsLost());
    EXPECT_EQ(storedIds("Record"), serverIds("Record"));
    EXPECT_EQ(storedIds("Note"), serverIds("Note"));
}

TEST_F(LostItemsRestartTest, NoGetItemsIsSentWhileTheMarkCannotBeWritten) {
    fillSettingsDisk();
    threads->requestSync();
    server->clearRequests();
    threads->getItemsRunloopIteration();
    fnd::testing::waitUntilIdle(10);
    fnd::testing::drainMainQueue();
    EXPECT_EQ(threads->openRequestCount(), 0u);
    for (const auto& record : server->requests()) EXPECT_NE(record.path, "/tz/api/sync/3.1/getItems");
    EXPECT_TRUE(threads->syncRequested()) << "the sync is still wanted";

    roomForSettings();
    EXPECT_EQ(tick().rfind("getItems {success", 0), 0u);
}

// A tick that can send nothing starts no repair either (it would compute
// the manifest for nothing), and leaves the repair due for when there is room.
// The loss is recorded while the disk is full, so its mark is not stored: a
// mark already stored is not written again, and a tick could send.
TEST_F(LostItemsRestartTest, NoRepairStartsWhileTheMarkCannotBeWrittenAndItRunsOnceThereIsRoom) {
    fillSettingsDisk();
    threads->receivedItemsNotStored(kStoreFailed);
    threads->requestSync();
    server->clearRequests();
    for (int i = 0; i < 3; ++i) {
        threads->getItemsRunloopIteration();
        ASSERT_TRUE(fnd::testing::waitUntilIdle(10));
        fnd::testing::drainMainQueue();
        EXPECT_FALSE(threads->lostItemsRepairRunning());
    }
    for (const auto& record : server->requests()) {
        EXPECT_NE(record.path, "/tz/manifestReconciliation");
        EXPECT_NE(record.path, "/tz/api/sync/3.1/getItems");
    }
    EXPECT_TRUE(threads->lostItemsRepairDue());
    EXPECT_EQ(threads->nextLostItemsRepair(), std::nullopt);

    roomForSettings();
    EXPECT_EQ(tick().rfind("Manifest Reconciliation {success", 0), 0u);
}

// The wait after a failed repair outlives the process: a restart neither
// computes the manifest nor asks the server before the wait is over, also
// after a getItems in between, and the failures in a row still count.
TEST_F(LostItemsRestartTest, ARestartHonoursTheWaitOfAFailedRepair) {
    fnd::testing::ScopedManualClock clock;
    threads->receivedItemsNotStored(kStoreFailed);
    refuseSummaryUploads(2);
    threads->requestSync();
    ASSERT_EQ(tick().rfind("Manifest Reconciliation {failed", 0), 0u);
    const auto due = threads->nextLostItemsRepair();
    ASSERT_TRUE(due);
    const auto reconciliations = [this] {
        const auto requests = server->requests();
        return std::count_if(requests.begin(), requests.end(),
                             [](const auto& record) { return record.path == "/tz/manifestReconciliation"; });
    };

    for (int run = 0; run < 2; ++run) {
        restart();
        if (HasFatalFailure()) return;
        EXPECT_TRUE(threads->receivedItemsLost());
        EXPECT_EQ(threads->nextLostItemsRepair(), due) << run;
        server->clearRequests();
        threads->requestSync();
        EXPECT_EQ(tick().rfind("getItems {success", 0), 0u) << run;
        EXPECT_EQ(reconciliations(), 0) << run;
    }

    clock->advance(due->timeIntervalSince(clock->now()));
    restart();
    if (HasFatalFailure()) return;
    threads->requestSync();
    EXPECT_EQ(tick().rfind("Manifest Reconciliation {failed", 0), 0u);
    EXPECT_GT(reconciliations(), 0);
    EXPECT_EQ(threads->nextLostItemsRepair(),
              std::optional(clock->now().byAdding(2 * tq::TZCSyncThreads::kLostItemsRepairFirstRetry)));
}

// A schedule whose write failed stays in the settings' memory and reaches
// the disk with their next write: the mark written before the next getItems
// removes it, so a process that dies with that reply open repairs at once,
// for every type.
TEST_F(LostItemsRestartTest, AScheduleWhoseWriteFailedIsRemovedBeforeTheNextGetItems) {
    fnd::testing::ScopedManualClock clock;
    threads->receivedItemsNotStored(kStoreFailed, std::set<std::string>{"Record"});
    refuseSummaryUploads(1);
    persisting().beforeScheduleWrite = [this] { fillSettingsDisk(); };
    threads->requestSync();
    ASSERT_EQ(tick().rfind("Manifest Reconciliation {failed", 0), 0u);
    persisting().beforeScheduleWrite = nullptr;
    roomForSettings();
    ASSERT_TRUE(threads->nextLostItemsRepair());

    // The next getItems goes out, and the process dies with it open.
    threads->setHandlerStarter([](const std::string&, const fnd::Dictionary&) {});
    ASSERT_TRUE(threads->shouldSync());
    threads->getItemsRunloopIteration();
    restart();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(threads->receivedItemsLost());
    EXPECT_EQ(controller().lostItemsRepairSchedule(), std::nullopt);
    EXPECT_TRUE(threads->lostItemsRepairDue());
    EXPECT_EQ(threads->nextLostItemsRepair(), std::nullopt);
}

// A schedule on disk is stored input: a field of another type, out of
// range, or a wait no failed repair sets counts as missing; the repair is
// then due at once, and its next wait is one a failed repair sets.
TEST_F(LostItemsRestartTest, AStoredScheduleIsReadDefensively) {
    fnd::testing::ScopedManualClock clock;
    const double now = clock->now().timeIntervalSince1970();
    const double first = tq::TZCSyncThreads::kLostItemsRepairFirstRetry;
    const double longest = tq::TZCSyncThreads::kLostItemsRepairLongestRetry;
    struct Row {
        const char* name;
        fnd::Dictionary schedule;
        double waitAfterFailure;
    };
    const std::vector<Row> rows = {
        {"ten years ahead", {{"nextRepair", fnd::Value(now + 10 * 365 * 86400.0)}, {"failuresInARow", fnd::Value(1)}},
         2 * first},
        {"just past the ceiling", {{"nextRepair", fnd::Value(now + longest + 1)}, {"failuresInARow", fnd::Value(1)}},
         2 * first},
        {"failures at INT_MAX", {{"nextRepair", fnd::Value(now - 1)}, {"failuresInARow", fnd::Value(INT_MAX)}},
         longest},
        {"failures below zero", {{"nextRepair", fnd::Value(now - 1)}, {"failuresInARow", fnd::Value(-7)}}, 2 * first},
        {"failures far past an int", {{"nextRepair", fnd::Value(now - 1)}, {"failuresInARow", fnd::Value(1e300)}},
         longest},
        {"strings where numbers belong",
         {{"nextRepair", fnd::Value("tomorrow")}, {"failuresInARow", fnd::Value("many")}}, 2 * first},
        {"junk lost types",
         {{"nextRepair", fnd::Value(now - 1)},
          {"lostTypes", fnd::Value(fnd::Array{fnd::Value(7), fnd::Value(fnd::Dictionary{})})},
          {"named", fnd::Value(fnd::Array{})}},
         2 * first},
        {"lost types not a list", {{"lostTypes", fnd::Value("Record")}, {"exchangeNeeded", fnd::Value(3)}}, 2 * first},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(controller().setReceivedItemsLost(true));
        ASSERT_TRUE(controller().setLostItemsRepairSchedule(row.schedule));
        restart();
        if (HasFatalFailure()) return;
        EXPECT_TRUE(threads->receivedItemsLost());
        EXPECT_TRUE(threads->lostItemsRepairDue());
        EXPECT_EQ(threads->nextLostItemsRepair(), std::nullopt);
        // The repair runs the exchange, for every type, and fails.
        refuseSummaryUploads(1);
        threads->requestSync();
        ASSERT_EQ(tick().rfind("Manifest Reconciliation {failed", 0), 0u);
        EXPECT_EQ(threads->nextLostItemsRepair(), std::optional(clock->now().byAdding(row.waitAfterFailure)));
        EXPECT_FALSE(threads->lostItemsRepairDue());
    }
}

// A login as another user (whose store is not the one that lost items),
// and a reset, forget the loss state of the account before: nothing of it
// stays in memory or reaches the settings, and a batch of a reply requested
// before then records no loss. Each starts from a store that lost items.
class LostItemsForgetTest : public LostItemsRestartTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LostItemsForgetTest, ALoginAsAnotherUserAndAResetForgetTheLossesOfTheAccountBefore) {
    const bool reset = GetParam();
    fnd::testing::ScopedManualClock clock;
    // The losses are alice's, in alice's store.
    controller().setZelmoreUserName(std::string("alice"));
    controller().setCredentialedUserId(std::nullopt);
    controller().setTokenScopeIsSent(false);
    threads->receivedItemsNotStored(kStoreFailed, std::set<std::string>{"Record"});
    refuseSummaryUploads(1);
    threads->requestSync();
    ASSERT_EQ(tick().rfind("Manifest Reconciliation {failed", 0), 0u);
    ASSERT_TRUE(controller().lostItemsRepairSchedule());
    const std::uint64_t before = threads->lossGeneration();

    if (reset) {
        controller().reset();
    } else {
        controller().loginAsUserSelected("SystemUser-bob");
    }
    EXPECT_FALSE(threads->receivedItemsLost());
    EXPECT_EQ(threads->nextLostItemsRepair(), std::nullopt);
    EXPECT_FALSE(controller().receivedItemsLost());
    EXPECT_EQ(controller().lostItemsRepairSchedule(), std::nullopt);

    // A late batch of the reply before fails: no loss of this account.
    threads->recordReceivedItemsLost(std::nullopt, before);
    EXPECT_FALSE(threads->receivedItemsLost());
    EXPECT_FALSE(controller().receivedItemsLost());
    // One of a reply requested since is.
    threads->recordReceivedItemsLost(std::nullopt, threads->lossGeneration());
    EXPECT_TRUE(threads->receivedItemsLost());
    threads->forgetLostItems();
    fnd::testing::waitUntilIdle(10);
    fnd::testing::drainMainQueue();
}

INSTANTIATE_TEST_SUITE_P(LoginAsAndReset, LostItemsForgetTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Reset") : std::string("LoginAs");
                         });

// A repair that failed while the clock ran years ahead waits no longer
// than the longest wait once the clock is right again.
TEST_F(LostItemsRepairTest, ARepairThatFailedWhileTheClockRanAheadIsDueOnceTheClockIsRight) {
    fnd::testing::ScopedManualClock clock;
    threads->receivedItemsNotStored(kStoreFailed);
    refuseSummaryUploads(1);
    {
        fnd::testing::ScopedManualClock ahead(clock->now().byAdding(10 * 365 * 86400.0));
        threads->requestSync();
        ASSERT_EQ(tick().rfind("Manifest Reconciliation {failed", 0), 0u);
        EXPECT_FALSE(threads->lostItemsRepairDue());
        fnd::testing::waitUntilIdle(10);
    }
    EXPECT_TRUE(threads->lostItemsRepairDue());
    EXPECT_EQ(threads->nextLostItemsRepair(), std::nullopt);
    threads->requestSync();
    EXPECT_EQ(tick().rfind("Manifest Reconciliation {success", 0), 0u);
}

// A server that never finishes the reconciliation holds no sync back for
// longer than the repair's time limit.
TEST_F(LostItemsRepairTest, ARepairTheServerNeverFinishesGivesWayAtItsTimeLimitAndIsTriedAgain) {
    fnd::testing::ScopedManualClock clock;
    auto recorder = std::make_shared<MessageRecorder>();
    tq::TZCReconcileManifestEventLogger::sharedInstance().setDelegate(recorder);
    // The upload's answer and each "pending" status answer say so; the next
    // status request is then waiting on the clock.
    const auto waitForPendingAnswers = [&](std::size_t answers) {
        const bool heard = waitFor([&] { return recorder->count(kSummaryWaitMessage) >= answers + 1; }, 20);
        fnd::testing::waitUntilIdle(10);
        return heard;
    };
    syncserver::ReconcileScript forever;
    forever.pendingAnswers = INT_MAX;
    server->setReconcileScript(forever);
    threads->receivedItemsNotStored(kStoreFailed);
    const auto statusRequests = [this] {
        std::size_t n = 0;
        for (const auto& record : server->requests())
            n += record.path == "/tz/manifestReconciliation" && record.method == "GET";
        return n;
    };

    threads->requestSync();
    threads->getItemsRunloopIteration();
    ASSERT_TRUE(threads->lostItemsRepairRunning());
    ASSERT_TRUE(waitForPendingAnswers(1));
    // Every 15 s the server says it is still working; no getItems meanwhile.
    const double wait = tq::TZCReconcileManifestController::kStatusWaitSeconds;
    std::size_t polls = 1;
    for (double waited = wait; waited < tq::TZCSyncThreads::kLostItemsRepairTimeLimit; waited += wait) {
        clock->advance(wait);
        ASSERT_TRUE(waitForPendingAnswers(polls + 1)) << waited;
        ++polls;
        threads->getItemsRunloopIteration();
        ASSERT_TRUE(threads->lostItemsRepairRunning()) << waited;
    }
    EXPECT_TRUE(endLines().empty());

    EXPECT_EQ(statusRequests(), polls);
    // Past the limit: the repair fails, the caller and the log hear it, the
    // loss stays, and this sync goes on without it.
    clock->advance(wait);
    ASSERT_TRUE(waitForPendingAnswers(polls + 1));
    const auto failures = [this] {
        const auto events = host->events();
        return std::count_if(events.begin(), events.end(),
                             [](const std::string& e) { return e.rfind("sync failed: ", 0) == 0; });
    };
    const auto failuresBefore = failures();
    const std::string gaveUp = tick();
    EXPECT_EQ(gaveUp.rfind("Manifest Reconciliation {failed", 0), 0u) << gaveUp;
    EXPECT_FALSE(threads->lostItemsRepairRunning());
    EXPECT_TRUE(threads->receivedItemsLost());
    EXPECT_EQ(failures(), failuresBefore + 1);
    EXPECT_EQ(tick().rfind("getItems {success", 0), 0u);

    // The given-up exchange asks no more; the first sync after the repair's
    // wait repairs again.
    const std::size_t asked = statusRequests();
    fnd::testing::waitUntilIdle(10);
    clock->advance(4 * wait);
    fnd::testing::waitUntilIdle(10);
    EXPECT_EQ(statusRequests(), asked);
    syncLog->clear();
    clock->advance(tq::TZCSyncThreads::kLostItemsRepairFirstRetry);
    threads->requestSync();
    threads->getItemsRunloopIteration();
    EXPECT_TRUE(threads->lostItemsRepairRunning());
    EXPECT_TRUE(waitFor([&] { return statusRequests() == asked + 1; }, 20));
    fnd::testing::waitUntilIdle(10);
    tq::TZCReconcileManifestEventLogger::sharedInstance().setDelegate({});
}

// After any fault of the repair's paths, every item the server holds for
// the user ends up in the store and syncing goes on, and every Community row
// token info wrote stays: one row per fault, on the minimal share, whose
// role has alice refused Community (or as boss, who may read Community,
// there and where he belongs to Acme and Beta). The device lacks an Order with its lines (a type the
// summary covers) and alice's SystemUser (one it leaves out) when the fault
// strikes; later syncs run, the repair's wait passed on the clock, until
// nothing is due.
enum class RepairFault {
    KilledDuringGetItems,   // the process dies with the mark written ahead
    ReplyWithoutResult,     // the whole-type reply has no "result" payload
    ResultDoesNotInflate,   // ... a zipped "result" that does not inflate
    ResultIsNotAList,       // ... a "result" that is a JSON object
    TypeRefused,            // the server refuses a type asked for whole (403)
    CutAfterStoreFailed,    // the connection drops after a batch failed to store
    DeliveredThenCut,       // a small item delivered, then the connection drops
    CutInsideAnElement,     // the body ends inside an element the server counted delivered
    ContentFailure,         // the body ends cleanly after an element, with no end of the stream
    UnsentLocalEdit,        // the repair fetches whole a type with an unsent edit
    FullDiskDuringFirstSync,  // the store fills during the first sync; room comes back later
};

// Who syncs: the rows of the communities token info stores are theirs.
enum class RepairUser {
    RefusedCommunity,  // alice on the minimal share
    ReadsCommunity,    // boss on the minimal share
    TwoCommunities,    // boss, of Acme and Beta, syncing Acme
};

struct RepairRow {
    const char* name;
    RepairFault fault;
    bool restart;  // a new process before the later syncs (before there is room again)
    RepairUser user = RepairUser::RefusedCommunity;
    // The command endpoint refuses every whole-type request with a 403 of
    // its own (another community), until the first repair and the getItems
    // after it ran: a failed attempt, no refusal of a type.
    bool commandRefusedWhole = false;
};
void PrintTo(const RepairRow& row, std::ostream* out) {
    *out << row.name;
}

class LostItemsTableTest : public LostItemsRestartTest, public ::testing::WithParamInterface<RepairRow> {
  protected:
    std::string dataset() const override {
        return GetParam().user == RepairUser::TwoCommunities ? "loginflow" : "minimal";
    }
    std::pair<std::string, std::string> credentials() const override {
        if (GetParam().user == RepairUser::RefusedCommunity) return {"alice", "alice-pw"};
        return {"boss", "boss-pw"};
    }
    std::optional<std::int64_t> generateCount() const override { return std::nullopt; }
    std::string systemUserId() const { return "SystemUser-" + credentials().first; }

    // What token info stores at login, as its handler stores it: the
    // schemas it carries, the system user and every community of the user.
    void storeTokenInfo() {
        auto request = net::HttpRequest::create(server->baseUrl() + "/tz/api/oauth2/tokenInfo", "POST");
        request->setHeader("Authorization", "Bearer " + *host->token);
        const auto answer = request->startSync();
        ASSERT_TRUE(answer.response && answer.response->status == 200);
        const fnd::Value reply = fnd::Json::parse(answer.response->text());
        for (const auto& element : reply["schemas"].array()) {
            auto schema = std::make_shared<tq::TQMItemSchema>();
            schema->setupWithDict(element);
            store->processItemSchema(schema, fnd::Json::write(element).value_or("{}"));
        }
        fnd::Array items;
        fnd::Array dictionaries = reply["communities"].array();
        dictionaries.push_back(reply["systemUser"]);
        for (const auto& dict : dictionaries) {
            auto schema = store->itemSchemaByNameForItemType(dict["headers"]["type"].stringValue());
            ASSERT_TRUE(schema);
            if (auto item = store->itemInstanceForItemSchema(schema, dict.dictionary(), true, false))
                items.push_back(fnd::Value(item));
        }
        ASSERT_TRUE(store->saveItemsFromArray(items));
    }

    fnd::Value serverItem(const std::string& type, const std::string& clientId) {
        for (const auto& item : server->items("Acme", type))
            if (item["headers"]["clientId"].stringValue() == clientId) return item;
        return {};
    }
    void setRole() {
        fnd::Value role = serverItem("Role", "Role-Acme-SalesRep");
        ASSERT_TRUE(role.isDictionary());
        fnd::Value data = role["data"];
        data.set("excludeItemTypes", fnd::Array{fnd::Value("Community")});
        role.set("data", data);
        ASSERT_TRUE(server->putItem("Acme", role));
    }
    void deleteRows(const std::string& type, const std::string& where) {
        const std::string table = store->itemSchemaByNameForItemType(type)->tableName();
        ASSERT_TRUE(store->executeUpdateQuery("DELETE FROM \"" + table + "\" WHERE " + where));
    }
    // A new Order. A heavy one outweighs a batch: the client hands it to
    // the store on its own, before the stream goes on; a small one waits in
    // the open batch for the end of the stream.
    void addOrder(const std::string& id, bool heavy) {
        fnd::Value order = serverItem("Order", "Order-1");
        ASSERT_TRUE(order.isDictionary());
        fnd::Value headers = order["headers"];
        headers.set("clientId", id);
        headers.set("id", id);
        order.set("headers", headers);
        fnd::Value data = order["data"];
        data.set("lines", fnd::Array{});
        if (heavy) {
            data.set("orderNo", std::string(200000, 'x'));
            data.set("notes",
                     fnd::Array(static_cast<std::size_t>(tq::TZCGetItemsRESTHandler::kBatchWeight), fnd::Value(0)));
        }
        order.set("data", data);
        ASSERT_TRUE(server->putItem("Acme", order));
    }
    // The earlier loss is repaired first: it leaves no mark.
    void repairEarlierLoss(const std::set<std::string>& types) {
        threads->receivedItemsNotStored(kStoreFailed, types);
        threads->requestSync();
        ASSERT_EQ(step().rfind("Manifest Reconciliation {success", 0), 0u);
        ASSERT_EQ(step().rfind("getItems {success", 0), 0u);
        ASSERT_FALSE(host->receivedItemsLost());
    }
    // The next getItems, which carries a new Order, fails under `fault`;
    // the loss is recorded though the request failed.
    void failNextGetItems(syncserver::FaultRule fault) {
        fault.path = "/tz/api/sync/3.1/getItems";
        server->addFault(fault);
        threads->requestSync();
        const std::string failed = step();
        ASSERT_EQ(failed.rfind("getItems {failed", 0), 0u) << failed;
        fnd::testing::waitUntilIdle(10);
        EXPECT_TRUE(threads->receivedItemsLost()) << "recorded though the request failed";
        EXPECT_TRUE(host->receivedItemsLost());
    }
    long orderLines() {
        return countRows("SELECT count(*) FROM \"" + store->itemSchemaByNameForItemType("OrderLine")->tableName() + "\"");
    }
};

TEST_P(LostItemsTableTest, EveryItemComesBackAndSyncingGoesOn) {
    const RepairRow row = GetParam();
    fnd::testing::ScopedManualClock clock;
    shareStore();
    ASSERT_NO_FATAL_FAILURE(setRole());
    storeTokenInfo();
    if (HasFatalFailure()) return;
    const std::set<std::string> communities = storedIds("Community");
    ASSERT_EQ(communities.size(), row.user == RepairUser::TwoCommunities ? 2u : 1u);
    if (row.fault == RepairFault::FullDiskDuringFirstSync) {
        // The first getItems is cut after the Order schema, which leaves
        // the server's position where it was; then the disk fills, and the
        // Orders the next ones carry are lost. No first sync counts as
        // complete.
        cutNextGetItemsAfter(6);
        threads->requestSync();
        ASSERT_EQ(step().rfind("getItems {failed", 0), 0u);
        ASSERT_TRUE(store->itemSchemaByNameForItemType("Order"));
        // No room for the Order rows (the schemas that follow still fit).
        ASSERT_TRUE(storetest::refuseRows(*store->writerQueue(),
                                          store->itemSchemaByNameForItemType("Order")->tableName(), "1"));
        threads->requestSync();
        for (int i = 0; i < 4 && threads->shouldSync(); ++i) {
            const std::string line = step();
            ASSERT_NE(line, "<no line>");
        }
        EXPECT_TRUE(threads->receivedItemsLost());
        EXPECT_FALSE(controller().zelmoreHasSynced());
        ASSERT_NE(storedIds("Order"), serverIds("Order")) << "the full disk kept items out";
        if (!row.restart) {
            ASSERT_TRUE(storetest::refuseRows(*store->writerQueue(),
                                              store->itemSchemaByNameForItemType("Order")->tableName(), ""));
        }
    } else {
        syncUntilFirstSyncComplete();
        if (HasFatalFailure()) return;
    }
    ASSERT_EQ(storedIds("Community"), communities);
    // Later than every row stored so far: a repair's request is made after
    // them, not in the same instant.
    clock->advance(1);
    long lines = 0;
    for (const auto& order : server->items("Acme", "Order")) lines += static_cast<long>(order["data"]["lines"].count());
    ASSERT_GT(lines, 0);
    if (row.fault != RepairFault::FullDiskDuringFirstSync) {
        ASSERT_EQ(orderLines(), lines);
    }
    ASSERT_FALSE(storedIds("SystemUser").empty());

    // What the fault leaves the device without (the full disk, what it kept out).
    if (row.fault != RepairFault::FullDiskDuringFirstSync) {
        const std::string orders = store->itemSchemaByNameForItemType("Order")->tableName();
        ASSERT_NO_FATAL_FAILURE(deleteRows(
            "OrderLine", "parent_id IN (SELECT h_clientId FROM \"" + orders + "\" WHERE h_id = 'Order-1')"));
        ASSERT_NO_FATAL_FAILURE(deleteRows("Order", "h_id = 'Order-1'"));
        if (row.fault != RepairFault::UnsentLocalEdit) deleteRows("SystemUser", "h_id = '" + systemUserId() + "'");
    }
    if (HasFatalFailure()) return;
    const std::set<std::string> lostTypes{"Order", "SystemUser"};
    switch (row.fault) {
        case RepairFault::KilledDuringGetItems:
            ASSERT_TRUE(host->setReceivedItemsLost(true));
            break;
        case RepairFault::ReplyWithoutResult:
            server->setCommandReplyShape(syncserver::CommandReplyShape::NoResult);
            threads->receivedItemsNotStored(kStoreFailed, lostTypes);
            break;
        case RepairFault::ResultDoesNotInflate:
            server->setCommandReplyShape(syncserver::CommandReplyShape::BrokenZip);
            threads->receivedItemsNotStored(kStoreFailed, lostTypes);
            break;
        case RepairFault::ResultIsNotAList:
            server->setCommandReplyShape(syncserver::CommandReplyShape::NotAList);
            threads->receivedItemsNotStored(kStoreFailed, lostTypes);
            break;
        case RepairFault::TypeRefused:
            threads->receivedItemsNotStored(kStoreFailed, std::set<std::string>{"Order", "SystemUser", "Community"});
            break;
        case RepairFault::CutAfterStoreFailed: {
            ASSERT_NO_FATAL_FAILURE(repairEarlierLoss(lostTypes));
            // The server writes the heavy Order and counts it delivered; the
            // store is full when it arrives, and the connection drops.
            addOrder("Order-heavy", true);
            if (HasFatalFailure()) return;
            syncserver::FaultRule cut;
            cut.action = syncserver::FaultAction::Stream;
            cut.stream = syncserver::StreamFault::DeliveredThenCut;
            cut.element = 1;
            ASSERT_TRUE(storetest::limitStoreGrowth(*store, 0));
            ASSERT_NO_FATAL_FAILURE(failNextGetItems(cut));
            ASSERT_TRUE(storetest::liftStoreLimit(*store));
            break;
        }
        case RepairFault::DeliveredThenCut:
        case RepairFault::CutInsideAnElement:
        case RepairFault::ContentFailure: {
            repairEarlierLoss(lostTypes);
            if (HasFatalFailure()) return;
            // The server sends a new small Order (and a second one the
            // content failure leaves out) and, but for the content failure,
            // counts the reply delivered.
            ASSERT_NO_FATAL_FAILURE(addOrder("Order-small", false));
            if (row.fault == RepairFault::ContentFailure) addOrder("Order-small-2", false);
            if (HasFatalFailure()) return;
            syncserver::FaultRule fault;
            if (row.fault == RepairFault::CutInsideAnElement) {
                fault.action = syncserver::FaultAction::TruncateBody;
                fault.bytes = 40;
            } else {
                fault.action = syncserver::FaultAction::Stream;
                fault.stream = row.fault == RepairFault::DeliveredThenCut ? syncserver::StreamFault::DeliveredThenCut
                                                                          : syncserver::StreamFault::TruncateAfter;
                fault.element = 1;
            }
            failNextGetItems(fault);
            if (HasFatalFailure()) return;
            // An element read whole before the ending is stored at once.
            if (row.fault != RepairFault::CutInsideAnElement) {
                EXPECT_TRUE(store->itemOfType("Order", "Order-small")) << "stored though the stream did not end";
            }
            break;
        }
        case RepairFault::FullDiskDuringFirstSync:
            break;
        case RepairFault::UnsentLocalEdit: {
            auto user = store->itemOfType("SystemUser", "SystemUser-alice");
            ASSERT_TRUE(user);
            user->setValueForKey("firstName", fnd::Value("Alicia"));
            ASSERT_TRUE(store->transactCreateOrUpdateWithItem(user));
            ASSERT_EQ(store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 1);
            threads->receivedItemsNotStored(kStoreFailed, lostTypes);
            break;
        }
    }
    if (row.restart) {
        restart();
        if (HasFatalFailure()) return;
        shareStore();
    }
    // A loss of types not known asks for Community too, which alice's role
    // refuses: the mark stays for it.
    const bool refusal =
        row.user == RepairUser::RefusedCommunity &&
        (row.fault == RepairFault::KilledDuringGetItems || row.fault == RepairFault::TypeRefused ||
         row.fault == RepairFault::CutAfterStoreFailed || row.fault == RepairFault::DeliveredThenCut ||
         row.fault == RepairFault::CutInsideAnElement || row.fault == RepairFault::ContentFailure ||
         row.fault == RepairFault::FullDiskDuringFirstSync);
    const bool malformed = row.fault == RepairFault::ReplyWithoutResult ||
                           row.fault == RepairFault::ResultDoesNotInflate ||
                           row.fault == RepairFault::ResultIsNotAList;

    bool commandRefused = row.commandRefusedWhole;
    if (commandRefused) {
        // A loss of types not known: the repair asks for every type the
        // summary leaves out by the command endpoint.
        threads->receivedItemsNotStored(kStoreFailed);
        syncserver::FaultRule refuse;
        refuse.path = "/tz/1/device/command";
        refuse.status = 403;
        refuse.body = R"({"error":"wrong_community","error_description":"The command names another community"})";
        refuse.times = -1;
        server->addFault(refuse);
    }

    // Later syncs, the repair's wait passed on the clock.
    threads->requestSync();
    syncLog->clear();
    int repairs = 0;
    for (int i = 0; i < 16; ++i) {
        if (!threads->shouldSync()) {
            const auto next = threads->nextLostItemsRepair();
            if (!threads->receivedItemsLost() || !next || repairs >= 3) break;
            clock->advance(next->timeIntervalSince(clock->now()));
            threads->requestSync();
        }
        const std::string line = step();
        ASSERT_NE(line, "<no line>");
        if (line.rfind("Manifest Reconciliation", 0) == 0) {
            ++repairs;
            server->setCommandReplyShape(syncserver::CommandReplyShape::Normal);
        }
        if (commandRefused) {
            EXPECT_FALSE(controller().zelmoreHasSynced()) << "complete after " << line << " though no type was refused";
            EXPECT_EQ(line.find("(refused)"), std::string::npos) << line;
            if (repairs > 0 && line.rfind("getItems", 0) == 0) {
                server->clearFaults();
                commandRefused = false;
            }
        }
        // A first sync counts as complete only with every item it received.
        if (row.fault == RepairFault::FullDiskDuringFirstSync && controller().zelmoreHasSynced()) {
            ASSERT_EQ(storedIds("Order"), serverIds("Order")) << "complete after " << line;
            ASSERT_EQ(storedIds("SystemUser"), serverIds("SystemUser")) << "complete after " << line;
        }
    }
    EXPECT_GT(repairs, 0);
    EXPECT_TRUE(controller().zelmoreHasSynced());
    EXPECT_EQ(storedIds("Community"), communities) << "token info's rows stay";

    EXPECT_EQ(storedIds("Order"), serverIds("Order"));
    EXPECT_EQ(orderLines(), lines);
    EXPECT_EQ(storedIds("SystemUser"), serverIds("SystemUser"));
    EXPECT_EQ(threads->lastSyncFailure(), std::nullopt) << "a later sync completed";
    const auto failedRepairs = syncLog->linesContaining("Manifest Reconciliation {failed");
    if (refusal && row.fault == RepairFault::FullDiskDuringFirstSync) {
        // Named while the disk was full already.
        EXPECT_TRUE(threads->receivedItemsLost()) << "the mark stays for what is still missing";
    } else if (refusal) {
        // Named as refused once, to the log and the host, though every
        // repair tried again at its interval fails for it.
        ASSERT_GE(failedRepairs.size(), 2u);
        EXPECT_EQ(std::count_if(failedRepairs.begin(), failedRepairs.end(),
                                [](const std::string& e) { return e.find("Community (refused)") != std::string::npos; }),
                  1);
        const auto events = host->events();
        EXPECT_EQ(std::count_if(events.begin(), events.end(),
                                [](const std::string& e) { return e.find("Community (refused)") != std::string::npos; }),
                  1);
        EXPECT_TRUE(threads->receivedItemsLost()) << "the mark stays for what is still missing";
    } else {
        EXPECT_FALSE(threads->receivedItemsLost());
        EXPECT_FALSE(host->receivedItemsLost());
    }
    if (malformed) {
        ASSERT_EQ(failedRepairs.size(), 1u);
        EXPECT_NE(failedRepairs[0].find("SystemUser ("), std::string::npos) << failedRepairs[0];
    }
    if (row.fault == RepairFault::UnsentLocalEdit) {
        auto user = store->itemOfType("SystemUser", "SystemUser-alice");
        ASSERT_TRUE(user);
        EXPECT_EQ(user->valueForKey("firstName").stringValue(), "Alicia") << "the unsent edit survives";
        // The submit carries the edit (the server keeps global users to itself).
        server->clearRequests();
        const std::string submitted = submitTick();
        EXPECT_EQ(submitted.find("Submit Transactions {success"), 0u) << submitted;
        std::string sent;
        for (const auto& record : server->requests())
            if (record.path == "/tz/api/transactions/submit") sent += fnd::Json::write(record.json).value_or("");
        EXPECT_NE(sent.find("\"Alicia\""), std::string::npos) << sent;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LostItemsTableTest,
    ::testing::Values(RepairRow{"KilledDuringGetItems", RepairFault::KilledDuringGetItems, true},
                      RepairRow{"ReplyWithoutResult", RepairFault::ReplyWithoutResult, false},
                      RepairRow{"ResultDoesNotInflate", RepairFault::ResultDoesNotInflate, false},
                      RepairRow{"ResultIsNotAList", RepairFault::ResultIsNotAList, false},
                      RepairRow{"TypeRefused", RepairFault::TypeRefused, false},
                      RepairRow{"CutAfterStoreFailed", RepairFault::CutAfterStoreFailed, false},
                      RepairRow{"DeliveredThenCut", RepairFault::DeliveredThenCut, false},
                      RepairRow{"DeliveredThenCutAndRestart", RepairFault::DeliveredThenCut, true},
                      RepairRow{"CutInsideAnElement", RepairFault::CutInsideAnElement, false},
                      RepairRow{"ContentFailure", RepairFault::ContentFailure, false},
                      RepairRow{"UnsentLocalEdit", RepairFault::UnsentLocalEdit, false},
                      RepairRow{"FullDiskDuringFirstSync", RepairFault::FullDiskDuringFirstSync, false},
                      RepairRow{"FullDiskDuringFirstSyncAndRestart", RepairFault::FullDiskDuringFirstSync, true,
                                RepairUser::ReadsCommunity},
                      RepairRow{"FullDiskDuringFirstSyncCommandRefusedWhole", RepairFault::FullDiskDuringFirstSync,
                                false, RepairUser::ReadsCommunity, true},
                      RepairRow{"CommunityReaderDeliveredThenCut", RepairFault::DeliveredThenCut, false,
                                RepairUser::ReadsCommunity},
                      RepairRow{"TwoCommunitiesDeliveredThenCut", RepairFault::DeliveredThenCut, false,
                                RepairUser::TwoCommunities},
                      RepairRow{"TwoCommunitiesDeliveredThenCutAndRestart", RepairFault::DeliveredThenCut, true,
                                RepairUser::TwoCommunities}),
    [](const ::testing::TestParamInfo<RepairRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace reconciletest

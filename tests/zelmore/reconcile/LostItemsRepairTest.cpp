// Received items the store could not keep (a full store, made with SQLite's
// page limit): the sync ends as failed with its cause, and once there is
// room the next sync asks the loopback server, through the manifest
// reconciliation, for everything the device lacks, so the store ends up
// holding exactly the server's items.
#include <gtest/gtest.h>

#include <set>

#include "StoreManifestDouble.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "store/FullStore.h"
#include "zelmore/TZCReconcileManifestController.h"
#include "zelmore/sync/LoopbackFixture.h"

namespace reconciletest {
namespace {

using tq::TZCReconcileManifestController;

constexpr const char* kStoreFailed = "Store failed to apply received items";

// A first download of several responses: 10,002 Records and 2,345 Notes.
class LostItemsRepairTest : public synctest::LoopbackFixture {
  protected:
    std::string dataset() const override { return "firstsync"; }
    std::pair<std::string, std::string> credentials() const override { return {"bench", "bench-pw"}; }

    void SetUp() override {
        LoopbackFixture::SetUp();
        if (HasFatalFailure()) return;
        TZCReconcileManifestController::resetForTesting();
        auto& defaults = fnd::UserDefaults::standard();
        defaults.setObject("zelmoreServerHost", fnd::Value("http://127.0.0.1"));
        defaults.setObject("zelmoreServerPort", fnd::Value(std::to_string(server->port())));
        controller().setCommunityName(std::string("Acme"));
        controller().setLoginToken(host->token);
        tq::ReconcileManifestSource::setShared(std::make_shared<StoreManifestDouble>(store));
    }
    void TearDown() override {
        TZCReconcileManifestController::resetForTesting();
        fnd::testing::waitUntilIdle(10);
        fnd::testing::drainMainQueue();
        tq::ReconcileManifestSource::setShared(nullptr);
        controller().setLoginToken(std::nullopt);
        controller().setCommunityName(std::nullopt);
        LoopbackFixture::TearDown();
    }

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
    long rowsOf(const std::string& type) {
        return countRows("SELECT count(*) FROM " + store->itemSchemaByNameForItemType(type)->tableName());
    }
};

TEST_F(LostItemsRepairTest, AFullStoreFailsTheSyncAndTheNextSyncWithRoomBringsEveryItemBack) {
    // The tables come first: a stream cut after the schemas and the
    // definitions fails without moving the server's position.
    syncserver::FaultRule schemasOnly;
    schemasOnly.path = "/tz/api/sync/3.1/getItems";
    schemasOnly.action = syncserver::FaultAction::Stream;
    schemasOnly.stream = syncserver::StreamFault::TruncateAfter;
    schemasOnly.element = 4;
    server->addFault(schemasOnly);
    threads->requestSync();
    ASSERT_EQ(syncOnce().rfind("getItems {failed", 0), 0u);
    ASSERT_NE(store->itemSchemaByNameForItemType("Record"), nullptr);

    // Room for a few hundred rows of the first response's 5,000.
    ASSERT_TRUE(storetest::limitStoreGrowth(*store, 40));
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
    EXPECT_NE(std::find(events.begin(), events.end(), std::string("sync failed: ") + kStoreFailed), events.end());
    EXPECT_TRUE(host->receivedItemsLost());
    EXPECT_FALSE(controller().zelmoreHasSynced());
    EXPECT_LT(rowsOf("Record"), 5000);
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

TEST_F(LostItemsRepairTest, ARepairTheServerRefusesKeepsTheLossAndTheSyncGoesOnWithoutIt) {
    threads->requestSync();
    // Lost items recorded, as after a full store; the server refuses the
    // summary upload.
    threads->receivedItemsNotStored(kStoreFailed);
    syncserver::FaultRule refuse;
    refuse.action = syncserver::FaultAction::Status;
    refuse.method = "POST";
    refuse.path = "/tz/manifestReconciliation";
    refuse.status = 500;
    server->addFault(refuse);

    const std::string line = tick();
    EXPECT_EQ(line.rfind("Manifest Reconciliation {failed", 0), 0u) << line;
    EXPECT_TRUE(host->receivedItemsLost());
    ASSERT_TRUE(threads->lastSyncFailure());
    // The data still flow, but no sync counts as complete while items are missing.
    for (int i = 0; i < 6 && threads->shouldSync(); ++i)
        EXPECT_EQ(tick().rfind("getItems {success", 0), 0u);
    EXPECT_FALSE(controller().zelmoreHasSynced());
    // The next requested sync repairs first, and then completes.
    threads->requestSync();
    EXPECT_EQ(tick().rfind("Manifest Reconciliation {success", 0), 0u);
    EXPECT_FALSE(host->receivedItemsLost());
    for (int i = 0; i < 6 && !controller().zelmoreHasSynced(); ++i)
        EXPECT_EQ(tick().rfind("getItems {success", 0), 0u);
    EXPECT_TRUE(controller().zelmoreHasSynced());
    EXPECT_EQ(storedIds("Record"), serverIds("Record"));
}

}  // namespace
}  // namespace reconciletest

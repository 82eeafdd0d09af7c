// Received items the store could not keep (a full store, made with SQLite's
// page limit): the sync ends as failed with its cause, and once there is
// room the next sync asks the loopback server, through the manifest
// reconciliation, for everything the device lacks, so the store ends up
// holding exactly the server's items.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

#include "ReconcileFixture.h"
#include "store/FullStore.h"

namespace reconciletest {
namespace {

constexpr const char* kStoreFailed = "Store failed to apply received items";

// A first download of 1,200 Records and 1,200 Notes.
class LostItemsRepairTest : public ReconcileFixture {
  protected:
    std::string dataset() const override { return "firstsync"; }
    std::pair<std::string, std::string> credentials() const override { return {"bench", "bench-pw"}; }
    std::optional<std::int64_t> generateCount() const override { return 1200; }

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

    long rowsOf(const std::string& type) {
        return countRows("SELECT count(*) FROM " + store->itemSchemaByNameForItemType(type)->tableName());
    }
};

TEST_F(LostItemsRepairTest, AFullStoreFailsTheSyncAndTheNextSyncWithRoomBringsEveryItemBack) {
    // The tables come first: a stream cut after the schemas and the
    // definitions fails without moving the server's position.
    cutNextGetItemsAfter(4);
    threads->requestSync();
    ASSERT_EQ(syncOnce().rfind("getItems {failed", 0), 0u);
    ASSERT_NE(store->itemSchemaByNameForItemType("Record"), nullptr);

    // Room for a few hundred of the rows.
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
    EXPECT_LT(rowsOf("Record") + rowsOf("Note"), 2400);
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
    // Lost items recorded, as after a full store; the server refuses the
    // first summary upload.
    threads->receivedItemsNotStored(kStoreFailed);
    syncserver::FaultRule refuse;
    refuse.action = syncserver::FaultAction::Status;
    refuse.method = "POST";
    refuse.path = "/tz/manifestReconciliation";
    refuse.status = 500;
    server->addFault(refuse);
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
    // That sync goes on without the repair; the one after repairs first.
    EXPECT_EQ(tick().rfind("getItems {success", 0), 0u);
    EXPECT_FALSE(controller().zelmoreHasSynced());
    EXPECT_EQ(tick().rfind("Manifest Reconciliation {success", 0), 0u);
    EXPECT_FALSE(host->receivedItemsLost());
    for (int i = 0; i < 6 && !controller().zelmoreHasSynced(); ++i)
        EXPECT_EQ(tick().rfind("getItems {success", 0), 0u);
    EXPECT_TRUE(controller().zelmoreHasSynced());
    EXPECT_EQ(storedIds("Record"), serverIds("Record"));
}

}  // namespace
}  // namespace reconciletest

// The sync controller with its data threads installed, from login to the
// end of the first download, tick by tick on a manual clock against the
// loopback server: the login state machine starts the threads, the first
// sync runs for the reason the manifest gave, and the machine goes on to
// optimisation and "registered".
#include <gtest/gtest.h>

#include "datamodel/TQMItem.h"
#include "store/sqlite/SqlDatabaseQueue.h"
#include "zelmore/TZCSyncEventLogger.h"
#include "zelmore/TZCSyncThreads.h"
#include "zelmore/sync/SyncedDeviceFixture.h"

namespace logintest {
namespace {

using ControllerSyncTest = SyncedDeviceFixture;

TEST_F(ControllerSyncTest, LoginStartsTheDataThreadsAndTheFirstSyncCompletesTheRegistration) {
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    ASSERT_TRUE(threads->getItemsThread());
    EXPECT_TRUE(controller().zelmoreHasSynced());
    EXPECT_TRUE(controller().optimizeComplete());

    std::vector<std::string> requests;
    for (const auto& line : syncLines->lines())
        if (line.rfind("getItems {request", 0) == 0) requests.push_back(line.substr(line.find('}') + 2));
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front(), "Sync Requested") << "the manifest asked for it";

    auto store = tq::TQMDataManager::sharedInstance();
    const fnd::Array orders = store->allItemsOfType("Order");
    EXPECT_EQ(orders.size(), server->items("Acme", "Order").size());
    for (const auto& value : orders) EXPECT_EQ(value.objectAs<tq::TQMItem>()->header()->syncStatus(), "3");

    // Progress of the first download reached the delegate.
    bool syncing = false;
    for (const auto& p : delegate->progressSnapshot()) syncing |= p.syncingData;
    EXPECT_TRUE(syncing);
}

TEST_F(ControllerSyncTest, StateTickVerifiesABacklogDuringASyncButNothingWhileAHandlerWorks) {
    ASSERT_NO_FATAL_FAILURE(registerThroughFirstSync());
    threads->stopThreadsForTesting();
    controller().stopThreadsForTesting();

    // 20,000 open verify events, a sync in progress, no heartbeat due.
    auto store = tq::TQMDataManager::sharedInstance();
    store->zelmoreEventQueue()->inDatabase([&](tq::SqlDatabase& db) {
        ASSERT_TRUE(db.executeUpdate(
            "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 20000) "
            "INSERT INTO zelmore_events (eventId, eventType, eventStatus, itemType, clientId, itemId, "
            "revisionId, timestamp) SELECT x, 2, 0, 'Order', 'c' || x, 'i' || x, 'r', datetime('now') FROM n",
            {}));
    });
    threads->setLastVerificationTime(fnd::Clock::current().now());
    threads->setLastGetItemsPercent(0.5f);
    controller().setTimeOfLastPing(fnd::Clock::current().now());
    const std::size_t verifies = countRequests("/tz/api/sync/3.1/verifyChanges");
    const std::size_t heartbeats = countRequests("/tz/api/monitoring/heartbeats");

    controller().performTasks();
    // The verification now works on this thread: a due heartbeat waits for it.
    clock->advance(61);
    controller().performTasks();
    ASSERT_TRUE(waitFor([&] { return countRequests("/tz/api/sync/3.1/verifyChanges") == verifies + 1; }));
    EXPECT_EQ(countRequests("/tz/api/monitoring/heartbeats"), heartbeats);
    ASSERT_TRUE(waitFor([&] { return controller().workingStateHandlerCount(fnd::Thread::current()) == 0; }));
    controller().performTasks();
    ASSERT_TRUE(waitFor([&] { return countRequests("/tz/api/monitoring/heartbeats") == heartbeats + 1; }));
    // Its answer is heard here before the clock goes.
    ASSERT_TRUE(waitFor([&] { return controller().workingStateHandlerCount(fnd::Thread::current()) == 0; }));
}

}  // namespace
}  // namespace logintest

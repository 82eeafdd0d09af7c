// The sync threads' decisions and request accounting, driven tick by tick on
// the test's thread with a manual clock: when a sync starts and why, when it
// completes, the completion callbacks, the first download's progress, the
// state thread's priorities and the push socket's back-off.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "SyncTestSupport.h"
#include "foundation/DateFormatter.h"
#include "foundation/testing/ScopedManualClock.h"
#include "store/sqlite/SqlDatabaseQueue.h"

namespace synctest {
namespace {

// A handler that only counts as one; the accounting keys handlers by identity.
class Probe : public tq::TZCStateHandler {
  public:
    std::string className() const override { return "Probe"; }

  protected:
    // Left empty so that a state change does no work. The tests open and close a probe by calling
    // requestStarted, processingStarted and their counterparts themselves.
    void didMoveToState() override {}
};

// Call this once per request a test wants to count. Two calls must give two handlers, because the
// open and processing counts tell them apart by identity.
std::shared_ptr<tq::TZCStateHandler> probe() {
    return tq::TZCStateHandler::execute<Probe>();
}

class SyncThreadsTest : public SyncFixture {
  protected:
    void SetUp() override {
        SyncFixture::SetUp();
        // An ASSERT in the base SetUp returns only from that function, so a store that failed to
        // open has to be checked for here before the threads are touched.
        if (HasFatalFailure()) return;
        // Stands in for the launch of a real handler: a tick's decision shows up as a recorded
        // name with its parameters, and no handler runs. The lock is needed because
        // ThreadsTickOnTheClockAndReArmAfterEachTick makes these calls come from the sync threads.
        threads->setHandlerStarter([this](const std::string& name, const fnd::Dictionary& params) {
            std::lock_guard lock(startedMutex);
            started.push_back(name);
            startedParams.push_back(params);
        });
    }
    std::vector<std::string> startedNames() {
        std::lock_guard lock(startedMutex);
        return started;
    }
    // Both lists are emptied together, so that an index into the names keeps matching the same
    // index into the parameters.
    void clearStarted() {
        std::lock_guard lock(startedMutex);
        started.clear();
        startedParams.clear();
    }
    // Open verify events written straight into the queue's table.
    void openVerifyEvents(int count) {
        // The recursive query counts x from 1 up to the bound value and inserts one row per x, so
        // 20000 rows need a single statement. The row for 1 comes before the test against the
        // bound, so a count of 0 would still insert one. The ids are derived from x, so a second
        // call in the same test would repeat them.
        store->zelmoreEventQueue()->inDatabase([&](tq::SqlDatabase& db) {
            ASSERT_TRUE(db.executeUpdate(
                "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < ?) "
                "INSERT INTO zelmore_events (eventId, eventType, eventStatus, itemType, clientId, itemId, "
                "revisionId, timestamp) SELECT x, 2, 0, 'Order', 'c' || x, 'i' || x, 'r', datetime('now') "
                "FROM n",
                {fnd::Value(count)}));
        });
    }

    // As a member it is built before SetUp runs, so the threads and the store are created with the
    // manual clock already in place.
    fnd::testing::ScopedManualClock clock;
    // Guards both lists below. The starter holds a pointer to this fixture, which is why TearDown
    // has to stop the threads before these members are destroyed.
    std::mutex startedMutex;
    std::vector<std::string> started;
    std::vector<fnd::Dictionary> startedParams;
};

TEST_F(SyncThreadsTest, ShouldSyncGivesItsReasonsInOrder) {
    // First tick with the manifest complete: no sync started yet.
    EXPECT_EQ(threads->shouldSync(), std::optional<std::string>("Time Interval Reached"));
    threads->setTimeOfLastSync(fnd::Clock::current().now());
    EXPECT_EQ(threads->shouldSync(), std::nullopt);
    // 179 seconds are one short of the interval; the one second added below makes exactly 180,
    // which already counts as reached.
    clock->advance(179);
    EXPECT_EQ(threads->shouldSync(), std::nullopt);
    clock->advance(1);
    EXPECT_EQ(threads->shouldSync(), std::optional<std::string>("Time Interval Reached"));

    // The interval is still due here, so the changed answer shows that the received share comes
    // before it. The request made next comes before both.
    threads->setLastGetItemsPercent(0.21f);
    EXPECT_EQ(threads->shouldSync(), std::optional<std::string>(">20% Received"));
    threads->requestSync();
    EXPECT_EQ(threads->shouldSync(), std::optional<std::string>("Sync Requested"));

    // Each blocking condition wins over every reason.
    auto request = probe();
    threads->requestStarted(request);
    EXPECT_FALSE(threads->syncRequested()) << "a started request clears the request flag";
    // The flag was just cleared, so it is set again: a reason has to stand for the empty answer to
    // prove that the open request blocks.
    threads->requestSync();
    EXPECT_EQ(threads->shouldSync(), std::nullopt) << "a request is open";
    threads->requestFinished(request);
    std::vector<std::shared_ptr<tq::TZCStateHandler>> processing{probe(), probe(), probe()};
    for (auto& p : processing) threads->processingStarted(p);
    EXPECT_EQ(threads->shouldSync(), std::nullopt) << "three responses are being processed";
    // Two handlers remain in processing, so this finish completes no sync and the request flag
    // outlives it.
    threads->processingFinished(processing[0], -1, -1);
    EXPECT_EQ(threads->shouldSync(), std::optional<std::string>("Sync Requested")) << "two are allowed";

    // Each condition is put back before the next is tried, so each empty answer has one cause. The
    // token comes last and can stay unset, as the host belongs to this test alone.
    controller().setManifestSetupComplete(false);
    EXPECT_EQ(threads->shouldSync(), std::nullopt);
    controller().setManifestSetupComplete(true);
    store->setOptimizationInProgress(true);
    EXPECT_EQ(threads->shouldSync(), std::nullopt);
    store->setOptimizationInProgress(false);
    host->token.reset();
    EXPECT_EQ(threads->shouldSync(), std::nullopt);
}

TEST_F(SyncThreadsTest, TheSyncIntervalRunsOnMonotonicTimeWhateverTheWallClockDoes) {
    // Each row: monotonic seconds since the last sync, then the wall clock
    // set forward or back by a jump.
    const struct {
        double runs;
        double jump;
        bool due;
    } rows[] = {
        {181, 0, true},      {181, -86400, true}, {181, -181, true}, {181, 86400, true},
        {179, 0, false},     {179, 86400, false}, {179, 3600, false}, {60, -86400, false},
    };
    // Each row restarts the interval, then moves the wall clock apart from the time that ran. With
    // 181 and -181 the wall clock ends where it began, yet the sync is due; with 179 and 3600 it
    // shows 3779 seconds gone, yet it is not.
    for (const auto& row : rows) {
        threads->setTimeOfLastSync(fnd::Clock::current().now());
        clock->jumpWallClock(row.jump);
        clock->advance(row.runs);
        EXPECT_EQ(threads->shouldSync(),
                  row.due ? std::optional<std::string>("Time Interval Reached") : std::nullopt)
            << row.runs << " " << row.jump;
    }
}

TEST_F(SyncThreadsTest, AResponseOfAFifthOrMoreNeverCompletesTheSync) {
    struct Case {
        std::int32_t count, weight;
        bool completes;
    };
    // Either number alone can keep the sync open: a count from 1000 or a weight from 50000. In the
    // row with 800 and 60000 the count would pass and the weight decides.
    const std::vector<Case> cases = {
        {999, 0, true},    {1000, 0, false},    {0, 49999, true},
        {0, 50000, false}, {800, 60000, false}, {0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + "/" + std::to_string(c.weight));
        // With the interval restarted, the received share is the only reason left that shouldSync
        // can give below.
        threads->setTimeOfLastSync(fnd::Clock::current().now());
        auto handler = probe();
        threads->requestStarted(handler);
        // Processing starts before the request finishes, so the handler is counted as open or in
        // processing throughout, with no gap in which the sync could look finished.
        threads->processingStarted(handler);
        threads->requestFinished(handler);
        EXPECT_EQ(threads->processingFinished(handler, c.count, c.weight), c.completes);
        EXPECT_EQ(threads->shouldSync(),
                  c.completes ? std::nullopt : std::optional<std::string>(">20% Received"));
        EXPECT_EQ(threads->syncInProgress(), !c.completes);
    }
    // Counts add up over the cases whether or not the response completed the sync; the other three
    // cases add 0, which gives 2799.
    EXPECT_EQ(controller().itemsSyncedSize(), 999 + 1000 + 800);

    // A small response does not complete while another is still being processed.
    auto first = probe();
    auto second = probe();
    threads->processingStarted(first);
    threads->processingStarted(second);
    EXPECT_FALSE(threads->processingFinished(first, 10, 10));
    EXPECT_TRUE(threads->processingFinished(second, 10, 10));
}

TEST_F(SyncThreadsTest, CompletionHandlersWaitForTheNextCompletedSyncAndRunOnItsThread) {
    std::vector<std::pair<int, bool>> calls;
    std::vector<pid_t> callThreads;
    std::mutex mutex;
    for (int i = 0; i < 2; ++i) {
        // The index is captured by value so that each callback keeps its own number; the rest are
        // locals of this test, captured by reference and locked because the calls come from
        // another thread.
        threads->requestSyncWithCompletionHandler([&, i](bool ok) {
            std::lock_guard lock(mutex);
            calls.emplace_back(i, ok);
            callThreads.push_back(fnd::Thread::currentThreadId());
        });
    }
    EXPECT_EQ(threads->shouldSync(), std::optional<std::string>("Sync Requested"));

    auto failed = probe();
    threads->requestStarted(failed);
    threads->requestFailed(failed);
    EXPECT_TRUE(calls.empty()) << "a failed sync calls none";
    // The request still stands after the failure, so the callbacks stay waiting for a later
    // attempt.
    EXPECT_TRUE(threads->syncRequested());
    EXPECT_EQ(threads->openRequestCount(), 0u);
    EXPECT_EQ(threads->openProcessingCount(), 0u);
    EXPECT_FALSE(controller().zelmoreHasSynced());

    auto good = probe();
    threads->requestStarted(good);
    threads->processingStarted(good);
    threads->requestFinished(good);
    pid_t finisher = 0;
    std::thread other([&] {
        finisher = fnd::Thread::currentThreadId();
        threads->processingFinished(good, 3, 30);
    });
    // The join orders the other thread's writes before the reads below, so finisher needs no lock.
    other.join();
    ASSERT_EQ(calls, (std::vector<std::pair<int, bool>>{{0, true}, {1, true}}));
    EXPECT_EQ(callThreads, (std::vector<pid_t>{finisher, finisher}));
    EXPECT_TRUE(controller().zelmoreHasSynced());
    EXPECT_EQ(host->events(), std::vector<std::string>{"actOnState"})
        << "the first completed sync moves the login on";

    // Processing alone, without a request before it, is enough to complete a sync. The earlier
    // callbacks are gone by now, and actOnState is not called a second time.
    auto again = probe();
    threads->processingStarted(again);
    threads->processingFinished(again, 1, 1);
    EXPECT_EQ(calls.size(), 2u) << "each callback is called once";
    EXPECT_EQ(host->events().size(), 1u);
}

TEST_F(SyncThreadsTest, InitialSyncProgressEstimatesTheEndOnlyWhenItCan) {
    auto start = fnd::Clock::current().now();
    threads->setGetItemsStartTime(start);
    threads->notifyInitialSyncProgress();  // no total known yet
    controller().setItemsTotalSize(1000);
    threads->notifyInitialSyncProgress();  // nothing received yet: no estimate
    // 250 of 1000 items in 100 seconds is 2.5 a second, so the remaining 750 take 300 more and the
    // end lies 400 seconds after the start.
    clock->advance(100);
    controller().setItemsSyncedSize(250);
    threads->notifyInitialSyncProgress();

    fnd::DateFormatter formatter;
    formatter.setTimeStyle(fnd::DateFormatter::Style::Short);
    const std::string expectedEnd = formatter.format(start.byAdding(100 + 300));
    EXPECT_EQ(host->messages(),
              (std::vector<std::string>{"Syncing...", "Syncing...",
                                        "Syncing...\n Syncing will complete about: " + expectedEnd}));
    // Without a total the bar stands at one half; with a total but nothing received it is 0, then
    // 250 / 1000.
    EXPECT_EQ(host->progress(), (std::vector<float>{0.5f, 0.0f, 0.25f}));
}

TEST_F(SyncThreadsTest, ABacklogOfVerifyEventsForcesVerificationEvenDuringASync) {
    controller().setZelmoreRegistered(true);
    threads->verifyIfDue();
    EXPECT_TRUE(startedNames().empty()) << "nothing to verify";

    openVerifyEvents(20000);
    // The interval is restarted and the share of 0.5 keeps a sync in progress, so neither can be
    // what starts the verification: only the 20000 events can.
    threads->setLastVerificationTime(fnd::Clock::current().now());
    threads->setLastGetItemsPercent(0.5f);
    ASSERT_TRUE(threads->syncInProgress());
    threads->verifyIfDue();
    EXPECT_EQ(startedNames(), std::vector<std::string>{"TZCVerifyChangesRESTHandler"});
    EXPECT_EQ(threads->lastVerificationTime(), fnd::Clock::current().now());
}

TEST_F(SyncThreadsTest, VerificationBelowTheBacklogWaitsForItsIntervalOrAnIdleClient) {
    controller().setZelmoreRegistered(true);
    // One event below the number that forces verification in the test above.
    openVerifyEvents(19999);
    threads->setLastVerificationTime(fnd::Clock::current().now());
    threads->setLastGetItemsPercent(0.5f);
    threads->verifyIfDue();
    EXPECT_TRUE(startedNames().empty());
    controller().setOptimizeComplete(true);
    threads->verifyIfDue();
    EXPECT_TRUE(startedNames().empty()) << "a sync is still in progress";
    // A share of 0.1 no longer counts as a sync in progress; with the optimization complete the
    // client is idle and need not wait for the interval.
    threads->setLastGetItemsPercent(0.1f);
    threads->verifyIfDue();
    EXPECT_EQ(startedNames(), std::vector<std::string>{"TZCVerifyChangesRESTHandler"});
    clearStarted();
    // The sync is in progress again, so the idle case is ruled out and only the 181 seconds can
    // start this one.
    threads->setLastGetItemsPercent(0.5f);
    clock->advance(181);
    threads->verifyIfDue();
    EXPECT_EQ(startedNames(), std::vector<std::string>{"TZCVerifyChangesRESTHandler"})
        << "the interval passed";
}

TEST_F(SyncThreadsTest, GetItemsTickSyncsWithItsReasonAndReopensStuckEvents) {
    threads->getItemsRunloopIteration();
    ASSERT_EQ(startedNames(), std::vector<std::string>{"TZCGetItemsRESTHandler"});
    EXPECT_EQ(fnd::Value(startedParams[0])["syncReason"].stringValue(), "Time Interval Reached");
    // The tick itself marks the time when it starts a sync. The clock stands still between the
    // two, so the times are exactly equal.
    EXPECT_EQ(threads->timeOfLastSync(), fnd::Clock::current().now());
    threads->getItemsRunloopIteration();
    EXPECT_EQ(startedNames().size(), 1u) << "the next one waits for its interval";
}

TEST_F(SyncThreadsTest, TransactionTickWaitsForTheFirstDownloadAndAReachableServer) {
    // One event for each direction, so that both handlers have work and a tick that starts neither
    // was held back by a condition.
    store->openSubmitEvent("O1", "Order", "Update");
    store->openReceiveEvent("O2", "T2");
    threads->transactionsRunloopIteration();
    EXPECT_TRUE(startedNames().empty());
    controller().setZelmoreHasSynced(true);
    host->reachable = false;
    threads->transactionsRunloopIteration();
    EXPECT_TRUE(startedNames().empty());
    host->reachable = true;
    threads->transactionsRunloopIteration();
    EXPECT_EQ(startedNames(), (std::vector<std::string>{"TZCSubmitTransactionsRESTHandler",
                                                        "TZCPollTransactionsRESTHandler"}));
}

TEST_F(SyncThreadsTest, PushSocketBacksOffASecondPerFailureUpToThirty) {
    bool connected = false;
    threads->setConnectionVerifier([&] { return connected; });
    EXPECT_EQ(threads->syncSocketRunloopIteration(), 1) << "nothing is checked before the first download";
    controller().setZelmoreHasSynced(true);
    double interval = 0;
    // Four failures give 4 seconds, so the tick before the first download was not counted as one.
    // The 36 that follow make 40 failures, and the result stops at 30.
    for (int i = 0; i < 4; ++i) interval = threads->syncSocketRunloopIteration();
    EXPECT_EQ(interval, 4);
    for (int i = 0; i < 36; ++i) interval = threads->syncSocketRunloopIteration();
    EXPECT_EQ(interval, 30);
    connected = true;
    EXPECT_EQ(threads->syncSocketRunloopIteration(), 1);
}

TEST_F(SyncThreadsTest, PingDescriptions) {
    // The pairs sit on both sides of each limit: 80, 150 and 1000 still belong to the better word.
    const std::vector<std::pair<int, std::string>> cases = {
        {0, "Unavailable"}, {80, "Excellent"}, {81, "Good"},  {150, "Good"},
        {151, "Average"},   {1000, "Average"}, {1001, "Poor"}};
    for (const auto& [ms, text] : cases) {
        controller().setPingInMS(ms);
        EXPECT_EQ(controller().pingDescription(), text) << ms;
    }
    // The controller is shared between tests, so the ping is put back to 0.
    controller().setPingInMS(0);
}

TEST_F(SyncThreadsTest, ThreadsTickOnTheClockAndReArmAfterEachTick) {
    threads->startSyncThreads();
    ASSERT_TRUE(waitFor([&] { return threads->getItemsStartTime().has_value(); }));
    // The timers are armed by the threads themselves; give them time to arm.
    ASSERT_TRUE(waitFor([&] { return clock->pendingSchedules() >= 3; }));
    // Advancing before the timers are armed would be lost on them, since they would then count
    // from the later time; hence the wait above.
    clock->advance(1);
    ASSERT_TRUE(waitFor([&] { return startedNames().size() == 1; }));
    // The transaction thread starts nothing here, because no first download has completed.
    EXPECT_EQ(startedNames(), std::vector<std::string>{"TZCGetItemsRESTHandler"});
    // The interval is restarted so that the request alone can cause the second start.
    threads->setTimeOfLastSync(fnd::Clock::current().now());
    threads->requestSync();
    ASSERT_TRUE(waitFor([&] { return clock->pendingSchedules() >= 3; }));
    clock->advance(1);
    ASSERT_TRUE(waitFor([&] { return startedNames().size() == 2; })) << "the timer was re-armed";
}

}  // namespace
}  // namespace synctest

/*
 * Drives the store's queue of sync events, kept as rows of zelmore_events, through its whole life.
 * An event is opened for a client id, handed out by an attempt that marks it pending, and then
 * completed (its row goes) or reopened. A submit event displaces the receive and verify events of
 * its client id and keeps new ones out. The tests change the queue through the store and read the
 * rows back with SQL, so they see the stored state as well as the returned maps. The last test
 * checks the query plans of the statements behind all this.
 */
#include <sqlite3.h>

#include <cctype>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "../frame/StoreFixture.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"

namespace {

using storetest::StoreFixture;
using tq::TQMZelmoreEvent;

// Type, category and community give the table name north_sales_Order, which the last test reads by
// name. Line is the block type of the order's lines.
const std::vector<const char*> kEventSchemas = {
    R"({"type":"Line","category":"block","community":"north","fields":[{"name":"sku","dataType":"string"}]})",
    R"({"type":"Order","category":"sales","community":"north","fields":[
        {"name":"code","dataType":"string"},
        {"name":"lines","dataType":"list","listElementType":"block","blockType":"Line"}]})",
};

class SyncEventQueueTest : public StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(openWithSchemas(kEventSchemas));
    }
    // Lets work a test has set going finish before the base class tears its set-up down.
    void TearDown() override {
        fnd::testing::waitUntilIdle();
        StoreFixture::TearDown();
    }
    // Gives an order with fixed content, so two calls with one client id differ only in what the
    // test then changes. Verify events take their itemId and revisionId from the header: for
    // client id A that is S-A and r1.
    static std::shared_ptr<tq::TQMItem> order(const std::string& clientId) {
        auto item = tq::TQMItem::initWithType(
            "Order",
            {{"code", fnd::Value("k")},
             {"lines", fnd::Value(fnd::Array{fnd::Value(fnd::Dictionary{{"sku", fnd::Value("a")}}),
                                             fnd::Value(fnd::Dictionary{{"sku", fnd::Value("b")}})})}},
            std::nullopt);
        item->header()->setClientId(clientId);
        item->header()->setValueForKey("id", fnd::Value("S-" + clientId));
        item->header()->setRevisionId("r1");
        return item;
    }
    // "type/status" of every row of the client id, in insertion order.
    std::string rowsOf(const std::string& clientId) {
        // Both values are numbers. Type 0 is submit, 1 receive and 2 verify; status 0 is open and
        // 2 pending. "1/2,2/0" is thus a pending receive event followed by an open verify event,
        // and an empty string means that the client id has no rows.
        std::string out;
        auto rows = store->readOnlyDB()->executeQuery(
            "select eventType, eventStatus from zelmore_events where clientId = ? order by rowid",
            {fnd::Value(clientId)});
        while (rows.next()) {
            if (!out.empty()) out += ",";
            out += rows.stringForColumn(0) + "/" + rows.stringForColumn(1);
        }
        return out;
    }
};

TEST_F(SyncEventQueueTest, SubmitEventReplacesEveryOtherEventOfItsClientId) {
    store->openReceiveEvent("C1", "T1");
    store->openVerifyEvents({fnd::Value(order("C1"))});
    // Turns the receive event of C1 pending and leaves its verify event open, so the submit event
    // below has to replace rows in both states. C2 is opened after this and therefore stays at
    // 1/0.
    store->attemptEventsOfType(TQMZelmoreEvent::kReceive);
    store->openReceiveEvent("C2", "T2");
    ASSERT_EQ(rowsOf("C1"), "1/2,2/0");

    store->openSubmitEvent("C1", "Order", "Update");
    EXPECT_EQ(rowsOf("C1"), "0/0");
    EXPECT_EQ(rowsOf("C2"), "1/0");  // other client ids stay
    auto events = store->incompleteEventsOfType(TQMZelmoreEvent::kSubmit);
    ASSERT_EQ(events.count("C1"), 1u);
    EXPECT_EQ(events["C1"].itemType, "Order");
    EXPECT_EQ(events["C1"].submitAction, "Update");
    // The replaced receive event carried T1; the submit event must not inherit it.
    EXPECT_FALSE(events["C1"].transactionId.has_value());
}

TEST_F(SyncEventQueueTest, OnlyASubmitEventInAnyStateStopsReceiveAndVerifyEvents) {
    struct Case {
        const char* clientId;
        bool submit;
        bool attempted;
        const char* expected;
    };
    // Each case opens a receive and a verify event twice. Without a submit event all four rows
    // stay (A). With one, none gets in, whether the submit event is still open (B) or already
    // handed out (C).
    const Case cases[] = {
        {"A", false, false, "1/0,2/0,1/0,2/0"},  // receive and verify events pile up, they drain
        {"B", true, false, "0/0"},
        {"C", true, true, "0/2"},
    };
    for (const auto& c : cases) {
        if (c.submit) store->openSubmitEvent(c.clientId, "Order", "Save");
        // Takes every open submit event, not just this client id's, so B's turns pending here as
        // well. B has been checked by then; moving C ahead of B, or the check out of the loop,
        // would change what is seen.
        if (c.attempted) store->attemptEventsOfType(TQMZelmoreEvent::kSubmit);
        for (int i = 0; i < 2; ++i) {
            store->openReceiveEvent(c.clientId, "T");
            store->openVerifyEvents({fnd::Value(order(c.clientId))});
        }
        EXPECT_EQ(rowsOf(c.clientId), c.expected) << c.clientId;
    }
    // The map is keyed by client id, so A's two open verify rows show up as one entry.
    auto verify = store->incompleteEventsOfType(TQMZelmoreEvent::kVerify);
    ASSERT_EQ(verify.count("A"), 1u);
    EXPECT_EQ(verify["A"].itemId, "S-A");
    EXPECT_EQ(verify["A"].revisionId, "r1");
    EXPECT_EQ(verify["A"].itemType, "Order");
    EXPECT_EQ(store->incompleteEventsOfType(TQMZelmoreEvent::kReceive)["A"].transactionId, "T");
}

TEST_F(SyncEventQueueTest, AttemptHandsOutOpenEventsOnceAndLeavesThemPending) {
    store->openSubmitEvent("C1", "Order", "Create");
    // The quote in the id would break a statement that pasted ids into its text unescaped.
    store->openSubmitEvent("O'3", "Order", "Save");
    store->openReceiveEvent("R1", "T1");
    EXPECT_EQ(store->countOfOpenEventsOfType(TQMZelmoreEvent::kSubmit), 2);

    auto first = store->attemptEventsOfType(TQMZelmoreEvent::kSubmit);
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first["O'3"].submitAction, "Save");
    EXPECT_EQ(first["C1"].eventType, TQMZelmoreEvent::kSubmit);
    // The second attempt finds nothing because the first marked both rows pending. They are no
    // longer counted as open but still count as incomplete, which covers both states.
    EXPECT_TRUE(store->attemptEventsOfType(TQMZelmoreEvent::kSubmit).empty());
    EXPECT_EQ(store->countOfOpenEventsOfType(TQMZelmoreEvent::kSubmit), 0);
    EXPECT_EQ(store->incompleteEventsOfType(TQMZelmoreEvent::kSubmit).size(), 2u);
    EXPECT_EQ(rowsOf("R1"), "1/0");  // other types untouched
    EXPECT_EQ(store->countOfOpenEventsOfType(TQMZelmoreEvent::kReceive), 1);
}

TEST_F(SyncEventQueueTest, AttemptThatCannotMarkEventsPendingHandsOutNothing) {
    store->openSubmitEvent("C1", "Order", "Save");
    // Makes each update of an event row fail, and with it the step that marks events pending.
    ASSERT_TRUE(
        write("create trigger hold_events before update on zelmore_events "
              "begin select raise(abort, 'x'); end"));
    // An event handed out while its row stays open would be handed out again by the next attempt
    // and sent twice, so a failed marking must give an empty result.
    EXPECT_TRUE(store->attemptEventsOfType(TQMZelmoreEvent::kSubmit).empty());
    EXPECT_EQ(rowsOf("C1"), "0/0");  // still open, taken on the next pass

    ASSERT_TRUE(write("drop trigger hold_events"));
    EXPECT_EQ(store->attemptEventsOfType(TQMZelmoreEvent::kSubmit).size(), 1u);
    EXPECT_EQ(rowsOf("C1"), "0/2");
}

// A client id with two open rows of a type (an item received twice before it
// was verified, two transactions to fetch back) hands out one of them. A row
// set pending without being handed out is neither completed nor reopened by
// the request that took it, and was sent again, stale, four minutes later.
TEST_F(SyncEventQueueTest, OnlyRowsHandedOutTurnPendingAndANewerRevisionReplacesTheOlderVerify) {
    auto older = order("C1");
    store->openVerifyEvents({fnd::Value(older)});
    auto newer = order("C1");
    newer->header()->setRevisionId("r2");
    // C1 now has two open verify rows, r1 and r2, and C2 has one. The receive events for R differ
    // in their transaction, not in a revision.
    store->openVerifyEvents({fnd::Value(newer), fnd::Value(order("C2"))});
    store->openReceiveEvent("R", "T1");
    store->openReceiveEvent("R", "T2");
    ASSERT_EQ(rowsOf("C1"), "2/0,2/0");

    auto verify = store->attemptEventsOfType(TQMZelmoreEvent::kVerify);
    ASSERT_EQ(verify.size(), 2u);
    EXPECT_EQ(verify["C1"].revisionId, "r2");
    // One row is left of the two: the attempt removed r1 as well as marking r2 pending.
    EXPECT_EQ(rowsOf("C1"), "2/2");  // the older revision needs no verification
    EXPECT_EQ(rowsOf("C2"), "2/2");
    auto receive = store->attemptEventsOfType(TQMZelmoreEvent::kReceive);
    ASSERT_EQ(receive.size(), 1u);
    // The newest is handed out here too, but T1 must not be dropped as the older revision was: it
    // names another transaction, which still has to be fetched.
    EXPECT_EQ(receive["R"].transactionId, "T2");
    EXPECT_EQ(rowsOf("R"), "1/0,1/2");  // the other transaction waits, open

    store->completeEvents({verify["C1"], verify["C2"], receive["R"]});
    // T1 gets its turn now. Completing T2 removed only T2's own row, although both rows have the
    // client id R.
    auto next = store->attemptEventsOfType(TQMZelmoreEvent::kReceive);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next["R"].transactionId, "T1");
    store->completeEvents({next["R"]});
    EXPECT_EQ(readOne("select count(*) from zelmore_events"), "0");
}

TEST_F(SyncEventQueueTest, StaleCompletionLeavesTheNewerEventOfTheClientId) {
    store->openSubmitEvent("C1", "Order", "Save");
    auto taken = store->attemptEventsOfType(TQMZelmoreEvent::kSubmit);
    ASSERT_EQ(taken.size(), 1u);
    // Replaces the pending row with a new open one under a new event id. The completion below
    // carries the old id, so it finds no row; matching by client id alone would delete the newer
    // change before it was ever sent.
    store->openSubmitEvent("C1", "Order", "Save");  // changed again while being submitted
    store->completeEvents({taken["C1"]});
    EXPECT_EQ(store->countOfOpenEventsOfType(TQMZelmoreEvent::kSubmit), 1);
    EXPECT_NE(store->incompleteEventsOfType(TQMZelmoreEvent::kSubmit)["C1"].eventId, taken["C1"].eventId);
}

TEST_F(SyncEventQueueTest, EventsTakenFromAStoreOpenedBeforeAreLeftAloneInTheStoreOpenNow) {
    // Both stores draw the same ids, so their events share id and client id.
    const auto drawSevenThenNine = [n = 0]() mutable { return n++ % 2 == 0 ? 7 : 9; };
    // The source is const and so has to be copied to be called: each store starts again at 7,
    // giving the submit event 7 and the receive event 9. Since the draws alternate, a draw that is
    // already stored is followed by one that is not. The client ids differ, so merge keeps both
    // events.
    const auto takeBoth = [&] {
        store->setEventIdSource(drawSevenThenNine);
        store->openSubmitEvent("C1", "Order", "Save");
        store->openReceiveEvent("C2", "T");
        auto taken = store->attemptEventsOfType(TQMZelmoreEvent::kSubmit);
        taken.merge(store->attemptEventsOfType(TQMZelmoreEvent::kReceive));
        return taken;
    };
    auto before = takeBoth();
    ASSERT_EQ(before.size(), 2u);
    // Another identity's store opened in its place, its events in flight too.
    ASSERT_TRUE(store->openDatabaseWithName(store->dbName() + "-next"));
    auto now = takeBoth();
    // The point of the set-up: with different ids the calls below would miss their rows anyway and
    // prove nothing.
    ASSERT_EQ(now["C1"].eventId, before["C1"].eventId);
    ASSERT_EQ(rowsOf("C1") + " " + rowsOf("C2"), "0/2 1/2");

    // What answers the earlier requests bring reaches none of them.
    store->reopenEvents({before["C1"]});
    store->completeEvents({before["C2"]});
    // Must also refuse to open the receive event for T2, which would otherwise show up as a
    // further row of C1.
    EXPECT_FALSE(store->completeSubmitEventOpeningReceiveEvent(before["C1"], "T2"));
    EXPECT_EQ(rowsOf("C1") + " " + rowsOf("C2"), "0/2 1/2");
    // The store's own events still settle.
    store->reopenEvents({now["C1"]});
    store->completeEvents({now["C2"]});
    // The trailing space belongs there: C2's row is completed and gone, so its part is empty.
    EXPECT_EQ(rowsOf("C1") + " " + rowsOf("C2"), "0/0 ");
}

TEST_F(SyncEventQueueTest, EventIdsNeverRepeatAStoredIdAndStayPositive32Bit) {
    // The submit event takes the first 7. The receive event draws 7 twice, finds it stored both
    // times, and takes 9. Past its end the list keeps giving its last value, so the index stays in
    // range however often the store draws.
    std::vector<std::int32_t> draws = {7, 7, 7, 9};
    std::size_t next = 0;
    store->setEventIdSource([&] { return draws[std::min(next++, draws.size() - 1)]; });
    store->openSubmitEvent("C1", "Order", "Save");
    store->openReceiveEvent("C2", "T");
    auto submit = store->incompleteEventsOfType(TQMZelmoreEvent::kSubmit)["C1"];
    auto receive = store->incompleteEventsOfType(TQMZelmoreEvent::kReceive)["C2"];
    EXPECT_EQ(submit.eventId, 7);
    EXPECT_EQ(receive.eventId, 9);
    // A completion of the one reaches only its own row.
    store->completeEvents({receive});
    EXPECT_EQ(rowsOf("C1"), "0/0");
    EXPECT_EQ(rowsOf("C2"), "");

    // Drops the test's source, which refers to local variables, and goes back to the store's own
    // one.
    store->setEventIdSource(nullptr);
    for (int i = 0; i < 50; ++i) store->openReceiveEvent("D" + std::to_string(i), "T");
    // The bounds are 1 and the largest signed 32-bit number. The 51 distinct ids below are the 50
    // events opened here and C1's, which is still stored.
    EXPECT_EQ(readOne("select count(*) from zelmore_events where eventId < 1 or eventId > 2147483647"), "0");
    EXPECT_EQ(readOne("select count(distinct eventId) from zelmore_events"), "51");
}

TEST_F(SyncEventQueueTest, AReceivedPageGetsIdsThatAreNeitherStoredNorRepeated) {
    // 7 is stored; the page's draws meet it and repeat each other.
    std::vector<std::int32_t> draws = {7, 7, 5, 5, 7, 9, 11};
    std::size_t next = 0;
    store->setEventIdSource([&] { return draws[std::min(next++, draws.size() - 1)]; });
    store->openReceiveEvent("R1", "T");
    store->openVerifyEvents({fnd::Value(order("A")), fnd::Value(order("B")), fnd::Value(order("C"))});
    store->setEventIdSource(nullptr);
    // group_concat promises no order of its own, so the rows are sorted in an inner select first.
    // The same is done below to see that the page keeps its order.
    EXPECT_EQ(readOne("select group_concat(eventId) from (select eventId from zelmore_events order by eventId)"),
              "5,7,9,11");
    EXPECT_EQ(readOne("select group_concat(clientId) from (select clientId from zelmore_events where eventType = 2 "
                      "order by rowid)"),
              "A,B,C");
}

TEST_F(SyncEventQueueTest, AReceivedPageWithARefusedRowOpensNoneAndLaterOpensWholeInOrder) {
    // More rows than go in at once, and a refused row among the first ones
    // and among the last.
    ASSERT_TRUE(write("CREATE TRIGGER refuse BEFORE INSERT ON zelmore_events WHEN NEW.clientId IN ('P3', 'P66') "
                      "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    fnd::Array page;
    std::string expected;
    for (int i = 0; i < 70; ++i) {
        // Spells out the whole row expected later, for example P0/S-P0/r1/Order/2/0: an open
        // verify event with the item's id, revision and type.
        const std::string clientId = "P" + std::to_string(i);
        page.push_back(fnd::Value(order(clientId)));
        expected += (expected.empty() ? "" : ",") + clientId + "/S-" + clientId + "/r1/Order/2/0";
    }
    // One refused row undoes the page, including P0 to P2, which come before the first refusal.
    // The caller gets false and can open the same page again without making duplicates.
    EXPECT_FALSE(store->openVerifyEvents(page));
    EXPECT_EQ(readOne("select count(*) from zelmore_events"), "0");

    ASSERT_TRUE(write("DROP TRIGGER refuse"));
    EXPECT_TRUE(store->openVerifyEvents(page));
    EXPECT_EQ(readOne("select group_concat(row) from (select clientId || '/' || itemId || '/' || revisionId || '/' || "
                      "itemType || '/' || eventType || '/' || eventStatus as row from zelmore_events order by rowid)"),
              expected);
    // count(timestamp) skips NULLs, so the second 70 says that each row has a time stamp.
    EXPECT_EQ(readOne("select count(distinct eventId) || '/' || count(timestamp) from zelmore_events"), "70/70");
    // Opened now, in the form the stuck-event sweep compares with.
    EXPECT_EQ(readOne("select count(*) from zelmore_events where timestamp between datetime('now', '-1 minute') and "
                      "datetime('now') and length(timestamp) = 19"),
              "70");
}

TEST_F(SyncEventQueueTest, CompleteAndReopenWorkInPagesAndIgnoreAnEmptyList) {
    // One more than a round thousand, so that pages of 500, for instance, would leave a last page
    // of one event. A page dropped at either end shows up in the counts below.
    for (int i = 0; i < 1001; ++i) store->openReceiveEvent("R" + std::to_string(i), "T");
    auto taken = store->attemptEventsOfType(TQMZelmoreEvent::kReceive);
    ASSERT_EQ(taken.size(), 1001u);
    std::vector<TQMZelmoreEvent> events;
    for (const auto& [id, event] : taken) events.push_back(event);

    // An old stamp on every row, so that the check after the reopening can tell which rows were
    // stamped anew.
    ASSERT_TRUE(write("update zelmore_events set timestamp = '2000-01-01 00:00:00'"));
    // An empty list must touch nothing. If it were taken as no condition at all, the first call
    // would open every event and the second would delete them all; the counts of 0 and then 1001
    // rule out both.
    store->reopenEvents({});
    store->completeEvents({});
    EXPECT_EQ(store->countOfOpenEventsOfType(TQMZelmoreEvent::kReceive), 0);
    store->reopenEvents(events);
    EXPECT_EQ(store->countOfOpenEventsOfType(TQMZelmoreEvent::kReceive), 1001);
    // Reopening by request renews the time stamp, unlike the sweep for stuck events, which the
    // next test shows to keep it.
    EXPECT_EQ(readOne("select count(*) from zelmore_events where timestamp = '2000-01-01 00:00:00'"), "0");
    store->completeEvents(events);
    EXPECT_EQ(readOne("select count(*) from zelmore_events"), "0");
}

TEST_F(SyncEventQueueTest, StuckPendingEventsReopenAfterFourMinutesOfMonotonicTimeKeepingTheirTimestamp) {
    // Each row: the wall clock set forward or back after the event was taken,
    // then the time that runs on; a forward jump must not resend an event in
    // flight, a set-back must not hold a lost one.
    const struct {
        // Both times are in seconds, and only runs counts towards the four minutes. With a jump of
        // 5 * 60 and a run of 60 the wall clock shows six minutes gone, yet the event stays
        // pending because one minute really passed. With the clock set back a day and five minutes
        // run, it reopens.
        double jump;
        double runs;
        const char* expected;
    } cases[] = {
        {0, 3 * 60, "0/2"},          {0, 5 * 60, "0/0"},          {24 * 3600, 0, "0/2"},
        {5 * 60, 60, "0/2"},         {24 * 3600, 5 * 60, "0/0"},  {-24 * 3600, 5 * 60, "0/0"},
        {-24 * 3600, 3 * 60, "0/2"},
    };
    for (const auto& c : cases) {
        // Each round starts at the same instant, 2023-11-14 22:13:20 UTC. Opening the submit event
        // replaces the row the round before left for P, so the rounds do not affect one another.
        fnd::testing::ScopedManualClock clock(fnd::Date(1'700'000'000.0));
        store->openSubmitEvent("P", "Order", "Save");
        store->attemptEventsOfType(TQMZelmoreEvent::kSubmit);
        const std::string taken = readOne("select timestamp from zelmore_events where clientId = 'P'");
        EXPECT_EQ(taken, "2023-11-14 22:13:20");
        clock->jumpWallClock(c.jump);
        clock->advance(c.runs);
        store->reopenStuckPendingEvents();
        EXPECT_EQ(rowsOf("P"), c.expected) << c.jump << " " << c.runs;
        // The reopened row still carries the time it was taken, not the time of the sweep.
        EXPECT_EQ(readOne("select timestamp from zelmore_events where clientId = 'P'"), taken);
    }
}

TEST_F(SyncEventQueueTest, APendingEventStampedInTheFutureIsStale) {
    fnd::testing::ScopedManualClock clock(fnd::Date(1'700'000'000.0));
    for (const char* clientId : {"Ahead", "Now"}) store->openSubmitEvent(clientId, "Order", "Save");
    store->attemptEventsOfType(TQMZelmoreEvent::kSubmit);
    // Taken by a process whose clock ran a day ahead.
    ASSERT_TRUE(write("update zelmore_events set timestamp = '2023-11-15 22:13:20' where clientId = 'Ahead'"));
    // No time has run since the attempt, so Now stays pending. Ahead reopens at once, though in
    // the test above an event also ends up stamped ahead of a clock set back and still waits its
    // four minutes. The difference is that the stamp here is not the one this store gave when it
    // took the event.
    store->reopenStuckPendingEvents();
    EXPECT_EQ(rowsOf("Ahead"), "0/0");
    EXPECT_EQ(rowsOf("Now"), "0/2");
}

// The manual clock stands still throughout, so the four-minute rule cannot be what reopens the
// events; the opening does it, whatever their age. The first store stays open meanwhile, and
// rowsOf reads through it.
TEST_F(SyncEventQueueTest, OpeningTheStoreReopensEveryPendingEvent) {
    fnd::testing::ScopedManualClock clock(fnd::Date(1'700'000'000.0));
    store->openSubmitEvent("S", "Order", "Save");
    store->openReceiveEvent("R", "T1");
    store->attemptEventsOfType(TQMZelmoreEvent::kSubmit);
    store->attemptEventsOfType(TQMZelmoreEvent::kReceive);
    ASSERT_EQ(rowsOf("S") + " " + rowsOf("R"), "0/2 1/2");
    // A store opened again (a process started again) on the same file, at once.
    auto reopened = std::make_shared<tq::TQMDataManager>();
    ASSERT_TRUE(reopened->openDatabaseWithName(store->dbName()));
    EXPECT_EQ(rowsOf("S") + " " + rowsOf("R"), "0/0 1/0");
    EXPECT_EQ(reopened->countOfOpenEventsOfType(TQMZelmoreEvent::kSubmit), 1);
}

TEST_F(SyncEventQueueTest, SubmitEventSharesTheTransactionItIsOpenedIn) {
    const struct {
        bool rollback;
        const char* expected;
    } cases[] = {{true, ""}, {false, "0/0"}};
    for (const auto& c : cases) {
        // Passing db makes the event part of the caller's transaction, so a change to an item and
        // the event that reports it stand or fall together. Setting rollback after the call undoes
        // a row that was already inserted.
        store->writerQueue()->inTransaction([&](tq::SqlDatabase& db, bool& rollback) {
            store->openSubmitEvent("W1", "Order", "Create", db);
            rollback = c.rollback;
        });
        EXPECT_EQ(rowsOf("W1"), c.expected);
    }
}

TEST_F(SyncEventQueueTest, ItemsForSubmitEventsAreStoredItemsWithTheirActionOrDeleteStubs) {
    ASSERT_TRUE(store->saveItemsFromArray(fnd::Array{fnd::Value(order("O1")), fnd::Value(order("O2"))}));
    store->openSubmitEvent("O1", "Order", "Save");
    store->openSubmitEvent("O2", "Order", "Delete");  // still stored: the stored item goes
    store->openSubmitEvent("G1", "Order", "Delete");  // gone: a stub goes
    store->openSubmitEvent("G2", "Order", "Update");  // gone: nothing to send
    auto events = store->attemptEventsOfType(TQMZelmoreEvent::kSubmit);
    TQMZelmoreEvent incomplete;  // no action: skipped
    incomplete.clientId = "O9";
    incomplete.itemType = "Order";
    events["O9"] = incomplete;

    auto items = store->itemsByIdForSubmitEvents(events);
    // O1, O2 and G1. G2 has an action other than Delete and no stored item, and O9 has no action,
    // so neither gives an entry.
    ASSERT_EQ(items.size(), 3u);
    ASSERT_TRUE(items["O1"]);
    EXPECT_EQ(items["O1"]->valueForHeaderField("action").string(), "Save");
    EXPECT_EQ(items["O1"]->valueForKey("lines").array().size(), 2u);
    EXPECT_EQ(items["O2"]->valueForHeaderField("action").string(), "Delete");
    // Only the stored item has a code, so this tells it from the stub that is made when the item
    // is gone.
    EXPECT_EQ(items["O2"]->valueForKey("code").string(), "k");
    ASSERT_TRUE(items["G1"]);
    EXPECT_EQ(items["G1"]->header()->type(), "Order");
    EXPECT_EQ(items["G1"]->header()->clientId(), "G1");
    EXPECT_EQ(items["G1"]->valueForHeaderField("action").string(), "Delete");
    EXPECT_EQ(items.count("G2"), 0u);
}

// Each statement the store runs while items are saved, changed, merged onto a
// newer copy, sent and answered is noted; none of those on the event and base
// tables may read the whole table (a first sync leaves 100k verify events
// there). A store of an earlier release, without the client id index, gets
// it at its open.
TEST_F(SyncEventQueueTest, EveryStatementOnTheEventAndBaseTablesSearchesAnIndex) {
    // Puts the file in the state of a store without this index. The opening below has to add it,
    // or the plans checked at the end would have nothing to search with.
    ASSERT_TRUE(write("drop index if exists zelmore_events_clientId"));
    store->closeDatabase();
    ASSERT_TRUE(openWithSchemas(kEventSchemas));
    EXPECT_EQ(readOne("select count(*) from sqlite_master where name = 'zelmore_events_clientId'"), "1");

    // The connections run statements on different threads, so the set is shared under a mutex.
    // Being a set, it keeps one copy of a statement however often that ran.
    struct Noted {
        std::mutex mutex;
        std::set<std::string> statements;
    } noted;
    // Captures nothing, as SQLite takes a plain function pointer; the set comes in through the
    // context argument. The text is the statement with its parameters unfilled, or, for a trigger
    // that fires, a comment starting with two dashes.
    const auto trace = [](unsigned, void* context, void*, void* text) {
        auto& into = *static_cast<Noted*>(context);
        std::lock_guard lock(into.mutex);
        into.statements.insert(static_cast<const char*>(text));
        return 0;
    };
    // Remembers the handles because tracing must end before noted goes out of scope; the store
    // lives longer than this function.
    std::vector<sqlite3*> traced;
    const auto traceOn = [&](sqlite3* handle) {
        sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, trace, &noted);
        traced.push_back(handle);
    };
    // The writer, the event queue and the read-only side each have a connection of their own, and
    // a trace sees just the one it is set on.
    store->writerQueue()->inDatabase([&](tq::SqlDatabase& db) { traceOn(db.handle()); });
    store->zelmoreEventQueue()->inDatabase([&](tq::SqlDatabase& db) { traceOn(db.handle()); });
    traceOn(store->readOnlyDB()->handle());

    fnd::Array stored;
    ASSERT_TRUE(store->saveReceivedItems({fnd::Value(order("O1")), fnd::Value(order("O2"))}, stored));
    ASSERT_TRUE(store->openVerifyEvents(stored));
    auto mine = store->itemOfType("Order", "O1");
    ASSERT_TRUE(mine);
    // A local change on top of r1, so that receiving r2 next has to merge. The newer copy has code
    // k; reading mine afterwards shows that the unsent change won, and that the statements behind
    // a merge have run.
    mine->setValueForKey("code", fnd::Value("mine"));
    ASSERT_TRUE(store->transactCreateOrUpdateWithItem(mine));
    auto newer = order("O1");
    newer->header()->setRevisionId("r2");
    ASSERT_TRUE(store->saveReceivedItems({fnd::Value(newer)}, stored));
    ASSERT_EQ(readOne("select code from north_sales_Order where h_clientId = 'O1'"), "mine");
    auto sent = store->attemptEventsOfType(TQMZelmoreEvent::kSubmit);
    ASSERT_EQ(sent.count("O1"), 1u);
    ASSERT_EQ(store->itemsByIdForSubmitEvents(sent).count("O1"), 1u);
    ASSERT_TRUE(store->setSyncStatusOfSubmittedRows({sent["O1"]}, "1"));
    // Settles the submit event and opens the receive event for T1 in its place, which the next
    // lines take, reopen and at last complete.
    ASSERT_TRUE(store->completeSubmitEventOpeningReceiveEvent(sent["O1"], "T1"));
    auto received = store->attemptEventsOfType(TQMZelmoreEvent::kReceive);
    store->reopenEvents({received["O1"]});
    store->reopenStuckPendingEvents();
    EXPECT_EQ(store->countOfOpenEventsOfType(TQMZelmoreEvent::kReceive), 1);
    store->completeEvents({store->incompleteEventsOfType(TQMZelmoreEvent::kReceive)["O1"]});
    ASSERT_TRUE(store->deleteItem(store->itemOfType("Order", "O2")));
    // Waits for statements still running in the background, so that they are noted too, before the
    // loop below turns tracing off with an empty mask.
    fnd::testing::waitUntilIdle();
    for (sqlite3* handle : traced) sqlite3_trace_v2(handle, 0, nullptr, nullptr);

    // The names a statement gives the two tables, and every row of its plan.
    const std::regex named(R"((zelmore_events|TQM_unsentBases)(\s+(AS\s+)?(\w+))?)", std::regex::icase);
    std::size_t checked = 0;
    for (const auto& sql : noted.statements) {
        // Holds the table names and the word after each, since a plan may name a table by its
        // alias. That word can also be plain SQL such as WHERE or SET, which does no harm, because
        // no plan row scans a table of that name.
        std::set<std::string> names;
        for (std::sregex_iterator at(sql.begin(), sql.end(), named), end; at != end; ++at) {
            names.insert((*at)[1].str());
            if ((*at)[4].matched) names.insert((*at)[4].str());
        }
        // Skips statements that touch neither table, those that create things, and the trigger
        // comments, which are no SQL to explain.
        if (names.empty() || sql.rfind("CREATE", 0) == 0 || sql.rfind("--", 0) == 0) continue;
        ++checked;
        // On the writer: the read-only connections plan no write.
        std::string rows;
        // Stays false if the statement cannot be prepared or its plan breaks off early, so that an
        // unread plan is reported instead of passing as one without scans.
        bool read = false;
        // Directly: the parameters stay unbound.
        store->writerQueue()->inDatabase([&](tq::SqlDatabase& db) {
            sqlite3_stmt* plan = nullptr;
            const std::string explain = "EXPLAIN QUERY PLAN " + sql;
            if (sqlite3_prepare_v2(db.handle(), explain.c_str(), -1, &plan, nullptr) != SQLITE_OK) return;
            int step = SQLITE_ROW;
            // Column 3 of a plan row is its text, such as SEARCH or SCAN with a table name and the
            // index used.
            while ((step = sqlite3_step(plan)) == SQLITE_ROW)
                rows += std::string(reinterpret_cast<const char*>(sqlite3_column_text(plan, 3))) + "; ";
            read = step == SQLITE_DONE;
            sqlite3_finalize(plan);
        });
        ASSERT_TRUE(read) << sql;
        // SQLite releases differ in whether they write the word TABLE, so both forms are looked
        // for. A scan that runs through an index counts as well, since it still reads every entry.
        for (const auto& name : names)
            for (const char* scan : {"SCAN ", "SCAN TABLE "})
                for (std::size_t at = rows.find(scan + name); at != std::string::npos;
                     at = rows.find(scan + name, at + 1)) {
                    // Looks at the character after the name, so that an alias e does not match a
                    // scan of events: there the next character is v, and the hit is passed over.
                    const std::size_t after = at + std::string(scan).size() + name.size();
                    if (after < rows.size() && (std::isalnum(static_cast<unsigned char>(rows[after])) || rows[after] == '_'))
                        continue;
                    ADD_FAILURE() << sql << "\n  " << rows;
                }
    }
    // Without this the test would pass if tracing noted nothing or the filter above skipped
    // everything.
    EXPECT_GE(checked, 10u);
}

}  // namespace

// A local change's way to the loopback server and back: submit, poll and
// verify against the store's sync-event queue, with the server's scripted
// refusals, a stalled reply, a malformed reply and a partial poll.
#include <gtest/gtest.h>

#include "LoopbackFixture.h"
#include "datamodel/TQMItem.h"
#include "store/sqlite/SqlDatabaseQueue.h"
#include "zelmore/TZCVerifyChangesRESTHandler.h"

namespace synctest {
namespace {

const std::vector<std::string> kVerifyEnd = {"Verify Changes {response", "Verify Changes {failed"};

class TransactionsLoopbackTest : public LoopbackFixture {
  protected:
    void SetUp() override {
        LoopbackFixture::SetUp();
        if (HasFatalFailure()) return;
        threads->requestSync();
        ASSERT_EQ(syncOnce().rfind("getItems {success", 0), 0u);
        ASSERT_TRUE(controller().zelmoreHasSynced());
    }

    std::shared_ptr<tq::TQMItem> order(const std::string& id) { return store->itemOfType("Order", id); }
    // A committed local update of one field.
    void edit(const std::string& id, int qty) {
        auto item = order(id);
        ASSERT_TRUE(item) << id;
        item->setValueForKey("qty", fnd::Value(qty));
        ASSERT_TRUE(store->transactCreateOrUpdateWithItem(item));
    }
    std::string verify() {
        const std::size_t before = countLines(kVerifyEnd);
        threads->setLastVerificationTime(std::nullopt);
        threads->verifyIfDue();
        return waitForLine(kVerifyEnd, before);
    }
    std::string cell(const std::string& sql) {
        auto rows = store->executeSelect(sql);
        return rows.next() ? rows.stringForColumn(0) : std::string("<no row>");
    }
    std::vector<syncserver::RequestRecord> requestsTo(const std::string& path) {
        std::vector<syncserver::RequestRecord> out;
        for (const auto& r : server->requests())
            if (r.path == path) out.push_back(r);
        return out;
    }
    // "Submit Transactions {success <n> }" and its parts, the call number left out.
    static std::string withoutCallNumber(const std::string& line) {
        const auto open = line.find('{');
        const auto blank = line.find(' ', line.find(' ', open) + 1);
        return line.substr(0, line.find(' ', open) + 1) + "#" + line.substr(blank);
    }
};

TEST_F(TransactionsLoopbackTest, ALocalChangeIsSubmittedPolledAndVerified) {
    ASSERT_NO_FATAL_FAILURE(edit("Order-1", 7));
    EXPECT_EQ(store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 1);

    EXPECT_EQ(withoutCallNumber(submitTick()), "Submit Transactions {success # } accept:1");
    const auto submits = requestsTo("/tz/api/transactions/submit");
    ASSERT_EQ(submits.size(), 1u);
    EXPECT_EQ(submits[0].header("Content-Encoding"), "gzip");
    ASSERT_TRUE(submits[0].json.isArray());
    ASSERT_EQ(submits[0].json.array().size(), 1u);
    EXPECT_EQ(submits[0].json[0]["headers"]["action"].stringValue(), "Update");
    EXPECT_EQ(order("Order-1")->header()->syncStatus(), "2");
    const std::string transaction =
        cell("SELECT transactionId FROM zelmore_events WHERE eventType = 1 AND clientId = 'Order-1'");
    ASSERT_FALSE(server->transactions().empty());
    EXPECT_EQ(transaction, server->transactions().back().id);

    EXPECT_EQ(pollTick().rfind("poll {success", 0), 0u);
    // The first poll fetched the server's copy the change went onto, the
    // second the transaction's result.
    const auto polls = requestsTo("/tz/api/transactions/poll");
    ASSERT_EQ(polls.size(), 2u);
    EXPECT_EQ(fnd::Json::write(polls[0].json).value_or(""), R"([{"clientId":"Order-1","transactionId":"unknown"}])");
    EXPECT_EQ(fnd::Json::write(polls[1].json).value_or(""),
              R"([{"clientId":"Order-1","transactionId":")" + transaction + R"("}])");
    const auto serverCopy = server->item("Acme", "Order", "Order-1");
    ASSERT_TRUE(serverCopy);
    EXPECT_EQ((*serverCopy)["data"]["qty"].intValue(), 7);
    auto stored = order("Order-1");
    EXPECT_EQ(stored->header()->syncStatus(), "3");
    EXPECT_EQ(stored->header()->valueForKey("revisionId").stringValue(),
              (*serverCopy)["headers"]["revisionId"].stringValue());
    EXPECT_EQ(store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kReceive), 0);
    EXPECT_EQ(cell("SELECT count(*) FROM zelmore_events WHERE eventType = 1"), "0");

    // Verification: "willProcess" false keeps the events, true completes them.
    controller().setZelmoreRegistered(true);
    const long open = store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kVerify);
    ASSERT_GT(open, 0);
    server->setVerifyScript({false, {}});
    EXPECT_EQ(withoutCallNumber(verify()), "Verify Changes {response # accepted: No");
    EXPECT_EQ(store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kVerify), open);
    server->setVerifyScript({true, {}});
    EXPECT_EQ(withoutCallNumber(verify()), "Verify Changes {response # accepted: Yes");
    EXPECT_EQ(store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kVerify), 0);
    const auto verifies = requestsTo("/tz/api/sync/3.1/verifyChanges");
    ASSERT_EQ(verifies.size(), 2u);
    EXPECT_EQ(verifies[1].header("Content-Encoding"), "gzip");
    bool listed = false;
    for (const auto& entry : verifies[1].json.array())
        if (entry["id"].stringValue() == "Order-1")
            listed = entry["type"].stringValue() == "Order" &&
                     entry["revisionId"].stringValue() ==
                         stored->header()->valueForKey("revisionId").stringValue();
    EXPECT_TRUE(listed);
}

// However large the backlog (a first sync of a million items leaves a million
// verify events), one request carries at most kMaxEventsPerRequest of them,
// the oldest first; the rest stay open for the next requests.
TEST_F(TransactionsLoopbackTest, AVerifyRequestCarriesABoundedShareOfTheBacklog) {
    constexpr std::size_t kMax = tq::TZCVerifyChangesRESTHandler::kMaxEventsPerRequest;
    controller().setZelmoreRegistered(true);
    struct Case {
        const char* name;
        int added;  // beside the events the first sync left
        bool accepted;
        int requests;  // refused: as many as are sent; accepted: until none is left
    };
    const Case cases[] = {
        {"refused", static_cast<int>(kMax) + 2000, false, 2},
        {"accepted", static_cast<int>(kMax) + 1, true, 0},
    };
    int prefix = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const long before = store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kVerify);
        const std::string tag = "v" + std::to_string(prefix++) + "-";
        store->zelmoreEventQueue()->inDatabase([&](tq::SqlDatabase& db) {
            ASSERT_TRUE(db.executeUpdate(
                "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < ?) "
                "INSERT INTO zelmore_events (eventId, eventType, eventStatus, itemType, clientId, itemId, "
                "revisionId, timestamp) SELECT x, 2, 0, 'Order', ? || x, ? || x, 'r', datetime('now') FROM n",
                {fnd::Value(c.added), fnd::Value(tag), fnd::Value(tag)}));
        });
        const long open = before + c.added;
        ASSERT_EQ(store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kVerify), open);
        server->setVerifyScript({c.accepted, {}});
        server->clearRequests();
        // Accepted: the backlog goes in requests of kMax; refused: the same
        // oldest kMax go each time.
        const long kMaxEvents = static_cast<long>(kMax);
        const long requests = c.accepted ? (open + kMaxEvents - 1) / kMaxEvents : c.requests;
        std::vector<std::size_t> expected;
        for (long left = open; static_cast<long>(expected.size()) < requests;
             left -= c.accepted ? kMaxEvents : 0)
            expected.push_back(std::min(static_cast<std::size_t>(left), kMax));
        for (std::size_t i = 0; i < expected.size(); ++i) verify();
        const auto sent = requestsTo("/tz/api/sync/3.1/verifyChanges");
        std::vector<std::size_t> sizes;
        for (const auto& request : sent) sizes.push_back(request.json.array().size());
        EXPECT_EQ(sizes, expected);
        EXPECT_EQ(store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kVerify), c.accepted ? 0 : open);
    }
}

TEST_F(TransactionsLoopbackTest, BusyItemsAreRetriedAndSupersededConfirmationsDropped) {
    server->scriptSubmit("Order-1", {syncserver::SubmitOutcome::InProgress, "", 1});
    ASSERT_NO_FATAL_FAILURE(edit("Order-1", 3));
    EXPECT_EQ(withoutCallNumber(submitTick()), "Submit Transactions {success # } retry:1");
    EXPECT_EQ(order("Order-1")->header()->syncStatus(), "0");
    EXPECT_EQ(store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 1);
    EXPECT_EQ(withoutCallNumber(submitTick()), "Submit Transactions {success # } accept:1");

    // A reply held back while the item changes again: its confirmation is
    // dropped, and the second submit decides the status.
    syncserver::FaultRule stall;
    stall.path = "/tz/api/transactions/submit";
    stall.action = syncserver::FaultAction::Stall;
    server->addFault(stall);
    ASSERT_NO_FATAL_FAILURE(edit("Order-1", 4));
    const std::size_t before = countLines(kSubmitEndLines);
    const std::size_t submits = requestsTo("/tz/api/transactions/submit").size();
    threads->transactionsRunloopIteration();
    // Released only once the server holds it: a release before the request
    // arrives would leave it held for good.
    ASSERT_TRUE(waitFor([&] { return requestsTo("/tz/api/transactions/submit").size() > submits; }));
    ASSERT_NO_FATAL_FAILURE(edit("Order-1", 5));
    server->releaseStalls();
    EXPECT_EQ(withoutCallNumber(waitForLine(kSubmitEndLines, before)),
              "Submit Transactions {success # } drop:1");
    EXPECT_EQ(order("Order-1")->header()->syncStatus(), "0");
    EXPECT_EQ(withoutCallNumber(submitTick()), "Submit Transactions {success # } accept:1");
    EXPECT_EQ(order("Order-1")->header()->syncStatus(), "2");
    EXPECT_EQ((*server->item("Acme", "Order", "Order-1"))["data"]["qty"].intValue(), 5);
}

TEST_F(TransactionsLoopbackTest, FailedOrMalformedRepliesAreRetriedNotTakenAsRejection) {
    syncserver::FaultRule object;
    object.action = syncserver::FaultAction::Status;
    object.status = 200;
    object.body = R"({"error":"x"})";
    syncserver::FaultRule error = object;
    error.status = 500;
    syncserver::FaultRule dropped;
    dropped.action = syncserver::FaultAction::Drop;
    dropped.times = 2;  // the client may retry a dropped reused connection once
    const std::vector<std::pair<std::string, syncserver::FaultRule>> cases = {
        {"object 200", object}, {"500", error}, {"dropped", dropped}};
    int qty = 20;
    for (auto [name, fault] : cases) {
        SCOPED_TRACE(name);
        fault.path = "/tz/api/transactions/submit";
        server->addFault(fault);
        ASSERT_NO_FATAL_FAILURE(edit("Order-1", ++qty));
        const std::string line = submitTick();
        EXPECT_EQ(line.rfind("Submit Transactions {fail ", 0), 0u) << line;
        EXPECT_NE(line.find(" retry:1"), std::string::npos) << line;
        EXPECT_EQ(store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 1);
        EXPECT_EQ(cell("SELECT count(*) FROM zelmore_events WHERE eventType = 1"), "0");
        auto local = order("Order-1");
        EXPECT_EQ(local->header()->syncStatus(), "0");
        EXPECT_EQ(local->valueForKey("qty").intValue(), qty);

        // Once the server answers again, the change reaches it.
        server->clearFaults();
        EXPECT_EQ(withoutCallNumber(submitTick()), "Submit Transactions {success # } accept:1");
        EXPECT_EQ((*server->item("Acme", "Order", "Order-1"))["data"]["qty"].intValue(), qty);
        EXPECT_EQ(pollTick().rfind("poll {success", 0), 0u);
    }
}

TEST_F(TransactionsLoopbackTest, AReplyLostAfterTheServerAppliedTheChangeAppliesItOnce) {
    const std::string submitPath = "/tz/api/transactions/submit";
    syncserver::FaultRule cut;
    cut.path = submitPath;
    cut.action = syncserver::FaultAction::DropAfterBytes;  // applied, then closed before any reply byte
    cut.bytes = 0;
    server->addFault(cut);
    const std::size_t transactionsBefore = server->transactions().size();
    ASSERT_NO_FATAL_FAILURE(edit("Order-1", 42));

    const std::string failed = submitTick();
    EXPECT_EQ(failed.rfind("Submit Transactions {fail ", 0), 0u) << failed;
    EXPECT_NE(failed.find(" retry:1"), std::string::npos) << failed;
    EXPECT_EQ(requestsTo(submitPath).size(), 1u);  // not re-sent behind the client's back
    ASSERT_EQ(server->transactions().size(), transactionsBefore + 1);
    const std::string applied = (*server->item("Acme", "Order", "Order-1"))["headers"]["revisionId"].stringValue();

    // The client's own retry sends the same change; the server knows it.
    EXPECT_EQ(withoutCallNumber(submitTick()), "Submit Transactions {success # } accept:1");
    EXPECT_EQ(requestsTo(submitPath).size(), 2u);
    EXPECT_EQ(server->transactions().size(), transactionsBefore + 1);
    EXPECT_EQ((*server->item("Acme", "Order", "Order-1"))["headers"]["revisionId"].stringValue(), applied);
    EXPECT_EQ(cell("SELECT transactionId FROM zelmore_events WHERE eventType = 1 AND clientId = 'Order-1'"),
              server->transactions().back().id);

    EXPECT_EQ(pollTick().rfind("poll {success", 0), 0u);
    const auto local = order("Order-1");
    EXPECT_EQ(local->header()->syncStatus(), "3");
    EXPECT_EQ(local->valueForKey("qty").intValue(), 42);
    EXPECT_EQ(local->header()->valueForKey("revisionId").stringValue(), applied);
    EXPECT_EQ(store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 0);

    // A later change of the same item is a new change, applied as usual.
    ASSERT_NO_FATAL_FAILURE(edit("Order-1", 43));
    EXPECT_EQ(withoutCallNumber(submitTick()), "Submit Transactions {success # } accept:1");
    EXPECT_EQ(server->transactions().size(), transactionsBefore + 2);
    EXPECT_EQ((*server->item("Acme", "Order", "Order-1"))["data"]["qty"].intValue(), 43);
}

// The server applies the change, but the changes still waiting cannot be
// read when its answer comes: nothing is taken from the answer, the change
// is sent again, and the server, knowing it, applies it once.
TEST_F(TransactionsLoopbackTest, AnAnswerWhoseWaitingChangesCannotBeReadIsSentAgainAndAppliedOnce) {
    const std::string submitPath = "/tz/api/transactions/submit";
    syncserver::FaultRule stall;
    stall.path = submitPath;
    stall.action = syncserver::FaultAction::Stall;
    server->addFault(stall);
    const std::size_t transactionsBefore = server->transactions().size();
    ASSERT_NO_FATAL_FAILURE(edit("Order-1", 42));
    const std::size_t before = countLines(kSubmitEndLines);
    threads->transactionsRunloopIteration();
    ASSERT_TRUE(waitFor([&] { return requestsTo(submitPath).size() == 1; }));
    // Changes of other items in flight make the read of the waiting ones long
    // enough to cut.
    const auto run = [this](const std::string& sql) {
        bool done = false;
        store->zelmoreEventQueue()->inDatabase([&](tq::SqlDatabase& db) { done = db.executeUpdate(sql); });
        return done;
    };
    ASSERT_TRUE(run("with recursive n(i) as (select 1 union all select i + 1 from n where i < 5000) "
                    "insert into zelmore_events (eventId, eventType, eventStatus, clientId, itemType) "
                    "select -i, 0, 2, 'Other-' || i, 'Order' from n"));
    std::string line;
    {
        storetest::ScopedReadTimeLimit limit(1e-6);
        server->releaseStalls();
        line = waitForLine(kSubmitEndLines, before);
    }
    EXPECT_EQ(line.rfind("Submit Transactions {fail ", 0), 0u) << line;
    EXPECT_NE(line.find(" retry:1"), std::string::npos) << line;
    ASSERT_EQ(server->transactions().size(), transactionsBefore + 1);
    EXPECT_EQ(order("Order-1")->header()->syncStatus(), "0");
    ASSERT_TRUE(run("delete from zelmore_events where eventId < 0"));

    EXPECT_EQ(withoutCallNumber(submitTick()), "Submit Transactions {success # } accept:1");
    EXPECT_EQ(requestsTo(submitPath).size(), 2u);
    EXPECT_EQ(server->transactions().size(), transactionsBefore + 1);
    EXPECT_EQ((*server->item("Acme", "Order", "Order-1"))["data"]["qty"].intValue(), 42);
    EXPECT_EQ(pollTick().rfind("poll {success", 0), 0u);
    EXPECT_EQ(order("Order-1")->header()->syncStatus(), "3");
    EXPECT_EQ(store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 0);
}

TEST_F(TransactionsLoopbackTest, AChangeWhoseItemCannotBeReadIsHeldBackAndSentNext) {
    // A new order: the server holds no copy to fetch before it goes, so the
    // submit itself meets the table it cannot read.
    auto created = store->itemInstanceForTypeName("Order");
    ASSERT_TRUE(created);
    created->header()->setClientId("C-HELD");
    created->setValueForKey("qty", fnd::Value(43));
    ASSERT_TRUE(store->transactCreateOrUpdateWithItem(created));
    const auto run = [this](const std::string& sql) {
        bool done = false;
        store->zelmoreEventQueue()->inDatabase([&](tq::SqlDatabase& db) { done = db.executeUpdate(sql); });
        return done;
    };
    const std::string table = store->itemSchemaByNameForItemType("Order")->tableName();
    const std::size_t transactionsBefore = server->transactions().size();
    // The orders cannot be read while the submit takes the waiting changes.
    ASSERT_TRUE(run("alter table " + table + " rename to held_orders"));
    const std::string line = withoutCallNumber(submitTick());
    ASSERT_TRUE(run("alter table held_orders rename to " + table));
    // The change is neither sent nor marked sent, nor dropped: it waits
    // open for the next submit.
    EXPECT_EQ(line, "Submit Transactions {success # } retry:1");
    const auto submits = requestsTo("/tz/api/transactions/submit");
    ASSERT_EQ(submits.size(), 1u);
    EXPECT_EQ(submits[0].json.array().size(), 0u);
    EXPECT_EQ(order("C-HELD")->header()->syncStatus(), "0");
    EXPECT_EQ(store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kSubmit), 1);

    EXPECT_EQ(withoutCallNumber(submitTick()), "Submit Transactions {success # } accept:1");
    EXPECT_EQ(server->transactions().size(), transactionsBefore + 1);
    EXPECT_EQ((*server->item("Acme", "Order", "C-HELD"))["data"]["qty"].intValue(), 43);
}

TEST_F(TransactionsLoopbackTest, APartialPollCompletesWhatCameBackAndReopensTheRest) {
    ASSERT_NO_FATAL_FAILURE(edit("Order-1", 2));
    ASSERT_NO_FATAL_FAILURE(edit("C-9", 6));
    EXPECT_EQ(withoutCallNumber(submitTick()), "Submit Transactions {success # } accept:2");
    ASSERT_EQ(store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kReceive), 2);
    server->omitFromPoll("C-9");
    EXPECT_EQ(pollTick().rfind("poll {success", 0), 0u);
    EXPECT_EQ(cell("SELECT count(*) FROM zelmore_events WHERE eventType = 1 AND clientId = 'Order-1'"), "0");
    EXPECT_EQ(cell("SELECT eventStatus FROM zelmore_events WHERE eventType = 1 AND clientId = 'C-9'"), "0");
    EXPECT_EQ(order("C-9")->header()->syncStatus(), "2");
}

TEST_F(TransactionsLoopbackTest, RejectionsAndUnnamedTransactionsAreFetchedBack) {
    server->scriptSubmit("Order-1", {syncserver::SubmitOutcome::Reject, "PermissionDenied", 1});
    server->scriptSubmit("C-9", {syncserver::SubmitOutcome::AcceptWithoutTransactionId, "", 1});
    ASSERT_NO_FATAL_FAILURE(edit("Order-1", 11));
    ASSERT_NO_FATAL_FAILURE(edit("C-9", 12));
    EXPECT_EQ(withoutCallNumber(submitTick()), "Submit Transactions {success # } accept:1 reject:1");
    EXPECT_EQ(order("Order-1")->header()->syncStatus(), "0");
    EXPECT_EQ(cell("SELECT transactionId FROM zelmore_events WHERE eventType = 1 AND clientId = 'C-9'"),
              "unknown");
    EXPECT_NE(cell("SELECT count(*) FROM zelmore_events WHERE eventType = 1 AND clientId = 'Order-1'"), "0");

    // The poll brings the server's versions back: the rejected value is gone.
    EXPECT_EQ(pollTick().rfind("poll {success", 0), 0u);
    auto rejected = order("Order-1");
    EXPECT_EQ(rejected->header()->syncStatus(), "3");
    EXPECT_EQ(rejected->valueForKey("qty").intValue(),
              (*server->item("Acme", "Order", "Order-1"))["data"]["qty"].intValue());
    EXPECT_NE(rejected->valueForKey("qty").intValue(), 11);
    EXPECT_EQ(order("C-9")->valueForKey("qty").intValue(), 12);
    EXPECT_EQ(store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kReceive), 0);
}

// The submit marks the rows it sent, and the rows it had answered, with
// their sync status; an edit or a delete made between its read of an item
// and that mark stands, and is what the next submit sends.
TEST_F(TransactionsLoopbackTest, AnEditOrDeleteMadeWhileItsItemIsOnItsWayStands) {
    enum class Window { Build, Answer };
    struct Case {
        const char* name;
        Window window;  // while the request is built, or the answer's first item is written
        bool deletes;   // a local delete, else an edit to qty 9
    };
    const Case cases[] = {
        {"edit-build", Window::Build, false},
        {"delete-build", Window::Build, true},
        {"edit-answer", Window::Answer, false},
        {"delete-answer", Window::Answer, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two new orders sent in one submit; the answer is written in client
        // id order, "a" first.
        const std::string first = std::string(c.name) + "-a", second = std::string(c.name) + "-b";
        for (const auto& id : {first, second}) {
            auto item = store->itemInstanceForTypeName("Order");
            ASSERT_TRUE(item);
            item->header()->setClientId(id);
            item->setValueForKey("orderNo", fnd::Value(id));
            item->setValueForKey("qty", fnd::Value(1));
            ASSERT_TRUE(store->transactCreateOrUpdateWithItem(item));
        }
        int marks = 0;
        tq::TQMDataManager::setCopyWriteHookForTesting([&](const std::string& writer) {
            if (writer != "submit") return;
            // The first mark is the request's ("sent"), the second the
            // answer's for "a".
            if (++marks != (c.window == Window::Build ? 1 : 2)) return;
            auto item = order(second);
            ASSERT_TRUE(item);
            if (c.deletes) {
                EXPECT_TRUE(store->transactDeleteWithItem(item));
            } else {
                item->setValueForKey("qty", fnd::Value(9));
                EXPECT_TRUE(store->transactCreateOrUpdateWithItem(item));
            }
        });
        const std::string line = submitTick();
        tq::TQMDataManager::setCopyWriteHookForTesting(nullptr);
        EXPECT_EQ(line.rfind("Submit Transactions {success", 0), 0u) << line;
        EXPECT_EQ(order(first)->header()->syncStatus(), "2");
        const std::string row = "SELECT " + std::string(c.deletes ? "count(*)" : "qty || ':' || h_syncStatus") +
                                " FROM Acme_main_Order WHERE h_clientId = '" + second + "'";
        EXPECT_EQ(cell(row), c.deletes ? "0" : "9:0");
        EXPECT_EQ(cell("SELECT eventStatus || ':' || submitAction FROM zelmore_events WHERE eventType = 0 AND "
                       "clientId = '" + second + "'"),
                  c.deletes ? "0:Delete" : "0:Create");

        // The next submit sends the change made meanwhile. The server took
        // the create: an edit goes as the update it is, onto the server's
        // copy fetched first (what was sent became its base at the answer).
        submitTick();
        const auto submits = requestsTo("/tz/api/transactions/submit");
        ASSERT_FALSE(submits.empty());
        fnd::Value sent;
        for (const auto& item : submits.back().json.array())
            if (item["headers"]["clientId"].stringValue() == second) sent = item;
        EXPECT_EQ(sent["headers"]["action"].stringValue(), c.deletes ? "Delete" : "Update");
        if (!c.deletes) {
            EXPECT_EQ(sent["data"]["qty"].intValue(), 9);
        }
        EXPECT_EQ(cell(row), c.deletes ? "0" : "9:2");
    }
}

}  // namespace
}  // namespace synctest

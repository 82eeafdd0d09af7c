// Transactions: submit checks and applies a device's changes and confirms
// them; the poll streams back what became of them; verification re-delivers
// what a device holds in another revision. Accepted changes reach every
// device through its next getItems.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "foundation/Json.h"
#include "syncserver/SyncServer.h"
#include "syncserver/TestDevice.h"
#include "syncserver/TestServer.h"

namespace syncserver {
namespace {

using testing::itemSummary;
using testing::streamElements;
using testing::TestConnection;
using testing::TestDevice;
using Summary = std::vector<std::string>;

fnd::Value parse(const std::string& text) {
    return fnd::Json::parse(text);
}

// A change as the client submits it: item JSON with the action in the headers.
fnd::Value change(const std::string& type, const std::string& clientId, const std::string& action,
                  const std::string& data = "{}") {
    // The data comes in as JSON text and is parsed here, so a Delete, or a change refused before
    // its data matters, can leave it out and still send an empty object.
    fnd::Value headers = fnd::Dictionary{};
    headers.set("type", type);
    headers.set("clientId", clientId);
    headers.set("action", action);
    fnd::Value item = fnd::Dictionary{};
    item.set("headers", std::move(headers));
    item.set("data", parse(data));
    return item;
}

// Submit takes an array even for a single change; an object as the body is answered with 400, as
// WholeRequestFaults shows.
fnd::Value list(std::initializer_list<fnd::Value> values) {
    return fnd::Array(values);
}

// One server and two devices of different users in the same community: alice has limited rights,
// boss may write every type. The fixture is built anew for each test, so transaction ids start at
// T-1 every time.
class TransactionsTest : public testing::LoopbackServerTest {
  protected:
    void SetUp() override {
        // A fatal failure inside startServer only leaves that function. Without the macro SetUp
        // would go on and use server_ although the start had failed.
        ASSERT_NO_FATAL_FAILURE(startServer({.seed = 5}));
        alice_ = std::make_unique<TestDevice>(server_->port(), "alice", "alice-pw", "DA");
        boss_ = std::make_unique<TestDevice>(server_->port(), "boss", "boss-pw", "DB");
        // Taking the initial content here leaves the later drains with nothing but what the test
        // itself changed. The count shows that the first delivery was complete.
        ASSERT_EQ(static_cast<std::int64_t>(alice_->drain().size()), alice_->itemCount());
        ASSERT_EQ(static_cast<std::int64_t>(boss_->drain().size()), boss_->itemCount());
    }

    // An item the server lacks comes back as a nil Value, not as an empty optional, so the tests
    // can compare it or ask isNil without unwrapping.
    fnd::Value order(const std::string& clientId) const {
        return server_->item("Acme", "Order", clientId).value_or(fnd::Value());
    }

    // Waits (bounded) until the server has logged `count` requests: the
    // endpoint has run by then, whatever the wire does with its answer.
    bool waitForRequests(std::size_t count) const {
        // The steady clock does not move when the system time is set, so the limit stays five
        // seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            // The count is the server's total, logins and drains of SetUp included. A caller
            // therefore has to read the size before sending and wait for that number plus its own
            // requests.
            if (server_->requests().size() >= count) return true;
            std::this_thread::yield();
        }
        return false;
    }

    // Held by pointer because a device needs the port, which is known only once SetUp has started
    // the server.
    std::unique_ptr<TestDevice> alice_;
    std::unique_ptr<TestDevice> boss_;
};

// Sends one change of each kind, Update, Create and Delete, and follows them through the answer,
// the stored items, the transaction log and the feeds of both devices.
TEST_F(TransactionsTest, AcceptedChangesAreAppliedConfirmedAndReachEveryDevice) {
    // Read before the submit, because the checks below need the old revisionId and createdBy to
    // compare with.
    const fnd::Value before = order("Order-1");
    fnd::Value update =
        change("Order", "Order-1", "Update", R"({"orderNo": "A-1", "qty": 7, "total": 20.5})");
    // The headers are taken out, extended and put back. syncStatus plays the part of a header the
    // client keeps for itself; the stored item must not show it afterwards.
    fnd::Value headers = update["headers"];
    headers.set("syncStatus", "1");
    headers.set("id", "Order-1");
    update.set("headers", headers);
    const auto first =
        alice_->submit(list({update, change("Order", "NEW-1", "Create", R"({"orderNo": "N-1"})")}));
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(parse(first.body), parse(R"([{"clientId": "Order-1", "accepted": true, "transactionId": "T-1"},
                                            {"clientId": "NEW-1", "accepted": true, "transactionId": "T-2"}])"));
    // Recognised as gzip by its first bytes alone.
    const auto second = alice_->submit(list({change("Order", "C-9", "Delete")}), false);
    // Ids run on across requests: the first submit used T-1 and T-2, so this one gets T-3.
    EXPECT_EQ(parse(second.body),
              parse(R"([{"clientId": "C-9", "accepted": true, "transactionId": "T-3"}])"));

    const fnd::Value updated = order("Order-1");
    EXPECT_EQ(updated["data"],
              parse(R"({"orderNo": "A-1", "qty": 7, "total": 20.5})"));  // lines went: data replaced
    const fnd::Value& h = updated["headers"];
    // The action belongs to the submission and not to the item, so the stored copy must carry
    // neither it nor syncStatus.
    EXPECT_FALSE(h.contains("action"));
    EXPECT_FALSE(h.contains("syncStatus"));
    EXPECT_EQ(h["id"].string(), "Order-1");
    EXPECT_EQ(h["revisionId"].string().size(), 36u);
    EXPECT_NE(h["revisionId"], before["headers"]["revisionId"]);
    EXPECT_EQ(h["createdBy"], before["headers"]["createdBy"]);  // kept from the server's copy
    EXPECT_EQ(h["updatedByUserId"].string(), "alice");
    EXPECT_TRUE(h["processedAt"].isString());
    // A new item gets the next server id no other item has.
    EXPECT_EQ(order("NEW-1")["headers"]["id"].string(), "Order-3");
    // There is no earlier copy to keep a creator from, so the submitting user becomes the creator.
    EXPECT_EQ(order("NEW-1")["headers"]["createdBy"].string(), "alice");
    EXPECT_TRUE(order("C-9").isNil());

    const auto transactions = server_->transactions();
    // Fatal on purpose, since the next lines index into the list. Index 1 is the Create (T-2) and
    // index 2 the Delete (T-3).
    ASSERT_EQ(transactions.size(), 3u);
    EXPECT_EQ(transactions[1].serverId, "Order-3");
    EXPECT_EQ(transactions[2].action, "Delete");

    // Every device of the community gets the changes, the sender too.
    for (const TestDevice* device : {boss_.get(), alice_.get()}) {
        // The changes arrive in the order they were submitted, across both requests. This drain
        // also moves each device past them, which the token check below relies on.
        const fnd::Array changes = device->drain();
        EXPECT_EQ(itemSummary(changes), (Summary{"item Order-1", "item NEW-1", "delete C-9"}));
        ASSERT_EQ(changes.size(), 3u);
        // The feed carries the stored version, new revision included, and not the item as the
        // client sent it.
        EXPECT_EQ(changes[0]["item"], updated);
        // A deletion carries only the headers that identify the item. The id comes from the
        // server's copy, as the submitted Delete named only the clientId.
        EXPECT_EQ(changes[2]["deleteItem"]["headers"],
                  parse(R"({"type": "Order", "clientId": "C-9", "id": "Order-9"})"));
    }

    // A new token of the same device continues where the device stood.
    const std::string token = testing::loginToken(server_->port(), "alice", "alice-pw", "DA");
    const auto next =
        testing::formPost(server_->port(), "/tz/api/sync/3.1/getItems", "count=5000&weight=250000", token);
    EXPECT_TRUE(streamElements(next).empty());
}

// Each case is refused for its own reason, and afterwards neither the stored orders nor the other
// device's feed may show a trace of it.
TEST_F(TransactionsTest, RefusedChangesLeaveTheServerAsItWas) {
    struct Case {
        const char* reason;
        fnd::Value item;
    };
    // An otherwise ordinary update whose community header names a community other than the one
    // alice works in.
    fnd::Value otherCommunity = change("Order", "Order-2", "Update", R"({"orderNo": "A-2", "qty": 3})");
    fnd::Value headers = otherCommunity["headers"];
    headers.set("community", "Other");
    otherCommunity.set("headers", headers);
    const std::vector<Case> cases = {
        {"UnknownType", change("Nope", "X-1", "Create")},
        {"OperationNotSupported", change("Order", "Order-2", "Merge")},
        {"PermissionDenied", change("AppDef", "AppDef-Orders", "Update", R"({"label": "Mine"})")},
        // alice may only read "total".
        {"FieldPermissionDenied", change("Order", "Order-1", "Update", R"({"orderNo": "A-1", "total": 99})")},
        {"CommunityMismatch", otherCommunity},
        {"NotFound", change("Order", "missing", "Update", R"({"qty": 1})")},
        {"NotFound", change("Order", "missing", "Delete")},
        {"DuplicateClientId", change("Order", "User-alice", "Create", R"({"orderNo": "dup"})")},
    };
    // All orders are copied before the first case, so one comparison after the loop covers every
    // refused change to them.
    const fnd::Value orders = fnd::Array(server_->items("Acme", "Order"));
    for (const auto& c : cases) {
        // All cases share the same expectations, so the reason is added to a failure message to
        // tell which one failed.
        SCOPED_TRACE(c.reason);
        // Each case is sent alone, so answer[0] can only belong to it and no case can influence
        // another within a batch.
        const fnd::Value answer = parse(alice_->submit(list({c.item})).body);
        ASSERT_EQ(answer.count(), 1u);
        EXPECT_EQ(answer[0]["accepted"], fnd::Value(false));
        EXPECT_EQ(answer[0]["deliveryReason"].stringValue(), c.reason);
        // rfind with position 0 looks only at the start of the text and returns 0 when it begins
        // with "T-". A refused change gets a transaction id too, so that it can be polled later.
        EXPECT_EQ(answer[0]["transactionId"].stringValue().rfind("T-", 0), 0u);
    }
    EXPECT_EQ(fnd::Value(server_->items("Acme", "Order")), orders);
    // An empty feed also covers the refused AppDef change, which the comparison of orders would
    // not show.
    EXPECT_TRUE(boss_->drain().empty());

    // The manager's role writes every type, every field.
    const fnd::Value answer =
        parse(boss_
                  ->submit(list({change("AppDef", "AppDef-Orders", "Update", R"({"label": "Mine"})"),
                                 change("Order", "Order-1", "Update", R"({"orderNo": "A-1", "total": 99})")}))
                  .body);
    // These are the two changes alice was refused above, the AppDef and the "total" field, so the
    // difference lies in the user's role and not in the data.
    EXPECT_EQ(answer[0]["accepted"], fnd::Value(true));
    EXPECT_EQ(answer[1]["accepted"], fnd::Value(true));
    EXPECT_EQ(order("Order-1")["data"]["total"], fnd::Value(99));
}

// A script sets the outcome for one clientId in place of the normal checks. The same batch is sent
// twice to tell one-time scripts from standing ones.
TEST_F(TransactionsTest, ScriptedOutcomesPerClientId) {
    // The last number is how often the script applies: 1 is used up by the first submit, -1 stays
    // until clearScripts.
    server_->scriptSubmit("Order-1", {SubmitOutcome::InProgress, {}, 1});
    // Omit leaves the change out of the answer altogether and does not apply it, so the client
    // learns nothing about it.
    server_->scriptSubmit("Order-2", {SubmitOutcome::Omit, {}, 1});
    server_->scriptSubmit("C-9", {SubmitOutcome::Reject, "Busy", -1});
    server_->scriptSubmit("NEW-1", {SubmitOutcome::AcceptWithoutTransactionId, {}, -1});
    const fnd::Value batch = list({change("Order", "Order-1", "Update", R"({"orderNo": "A-1", "qty": 11})"),
                                   change("Order", "Order-2", "Update", R"({"orderNo": "A-2", "qty": 12})"),
                                   change("Order", "C-9", "Update", R"({"orderNo": "A-9", "qty": 13})"),
                                   change("Order", "NEW-1", "Create", R"({"orderNo": "N-1"})")});
    // C-9 is third in the batch but gets T-1: the change in progress and the omitted one took no
    // id. NEW-1 is accepted without one, as scripted.
    EXPECT_EQ(
        parse(alice_->submit(batch).body),
        parse(
            R"([{"clientId": "Order-1", "accepted": false, "deliveryReason": "TransactionInProgressForItem"},
                        {"clientId": "C-9", "accepted": false, "deliveryReason": "Busy", "transactionId": "T-1"},
                        {"clientId": "NEW-1", "accepted": true}])"));
    // 2, 1 and 5 are the quantities from before the batch; had the changes been applied, they
    // would be 11, 12 and 13.
    EXPECT_EQ(order("Order-1")["data"]["qty"], fnd::Value(2));
    EXPECT_EQ(order("Order-2")["data"]["qty"], fnd::Value(1));
    EXPECT_EQ(order("C-9")["data"]["qty"], fnd::Value(5));
    EXPECT_FALSE(order("NEW-1").isNil());

    // One-time scripts are used up; standing ones stay until cleared.
    fnd::Array outcomes;
    // The batch goes out unchanged. NEW-1 exists by now, yet its Create is accepted again under
    // the standing script.
    const fnd::Value again = parse(alice_->submit(batch).body);
    for (const auto& confirmation : again.array())
        outcomes.push_back(confirmation["clientId"].string() + " " + confirmation["accepted"].stringValue());
    // stringValue gives "1" for true and "0" for false. Order-2, missing from the first answer,
    // now appears because its script is used up.
    EXPECT_EQ(fnd::Value(outcomes), parse(R"(["Order-1 1", "Order-2 1", "C-9 0", "NEW-1 1"])"));
    server_->clearScripts();
    // batch[2] is the C-9 update refused twice above; with the scripts cleared it goes through and
    // sets the quantity to 13.
    EXPECT_EQ(parse(alice_->submit(list({batch[2]})).body)[0]["accepted"], fnd::Value(true));
    EXPECT_EQ(order("C-9")["data"]["qty"], fnd::Value(13));
}

TEST_F(TransactionsTest, WholeRequestFaults) {
    // The quantity tells whether the endpoint ran: 2 means it did not, 21 means the change was
    // made.
    const fnd::Value batch = list({change("Order", "Order-1", "Update", R"({"orderNo": "A-1", "qty": 21})")});
    // Answers that replace the endpoint change nothing.
    for (const char* body : {R"({"error":"x"})", ""}) {
        FaultRule rule;
        rule.path = "/tz/api/transactions/submit";
        // The status follows the body: one with text goes out with 200, one without any with 500.
        // The client thus meets both a success that holds no confirmations and a plain server
        // error.
        rule.status = body[0] ? 200 : 500;
        rule.body = body;
        server_->addFault(rule);
        const auto response = alice_->submit(batch);
        EXPECT_EQ(response.status, rule.status);
        EXPECT_EQ(response.body, body);
        EXPECT_EQ(order("Order-1")["data"]["qty"], fnd::Value(2));
    }
    // The replaced answers did not even open a transaction, which is why the stalled submit below
    // gets T-1.
    EXPECT_TRUE(server_->transactions().empty());

    // A stalled answer: the change is made, the confirmation waits.
    FaultRule stall;
    stall.path = "/tz/api/transactions/submit";
    stall.action = FaultAction::Stall;
    server_->addFault(stall);
    // Has to be read before sending, or the new request might already be counted and the wait
    // would run out.
    const std::size_t logged = server_->requests().size();
    // submit returns the response and so would block on the stalled answer. A raw connection
    // splits sending from receiving, at the price of setting the token and the gzip encoding by
    // hand.
    TestConnection connection(server_->port());
    connection.send("POST", "/tz/api/transactions/submit",
                    {{"Authorization", "Bearer " + alice_->token()}, {"Content-Encoding", "gzip"}},
                    testing::gzipText(*fnd::Json::write(batch)));
    // send may return before the server has handled the request. Without this wait the next line
    // could still read the old quantity.
    ASSERT_TRUE(waitForRequests(logged + 1));
    EXPECT_EQ(order("Order-1")["data"]["qty"], fnd::Value(21));
    // Must come before receive, which would otherwise wait for an answer the server is holding
    // back.
    server_->releaseStalls();
    const auto held = connection.receive();
    EXPECT_EQ(parse(held.body)[0]["transactionId"].stringValue(), "T-1");

    // Not an array of items.
    const auto wrong = alice_->submit(parse(R"({"headers": {}})"));
    EXPECT_EQ(wrong.status, 400);
    // The body is a valid array, so the 401 comes from the missing Authorization header alone.
    EXPECT_EQ(testing::request(server_->port(), "POST", "/tz/api/transactions/submit", {}, "[]").status, 401);
}

TEST_F(TransactionsTest, PollStreamsWhatBecameOfEachTransaction) {
    server_->scriptSubmit("NEW-R", {SubmitOutcome::Reject, "PermissionDenied", -1});
    server_->scriptSubmit("Order-2", {SubmitOutcome::Reject, "Busy", -1});
    // The three changes get T-1 to T-3 in this order, the refused ones included; the pairs below
    // rely on it.
    alice_->submit(list({change("Order", "Order-1", "Update", R"({"orderNo": "A-1", "qty": 7})"),
                         change("Order", "NEW-R", "Create", R"({"orderNo": "R"})"),
                         change("Order", "Order-2", "Update", R"({"orderNo": "A-2", "qty": 9})")}));
    // The last pair joins a known clientId to an id that was never given out; it is treated like
    // "unknown" and yields the current Order-2. Six pairs thus give five results, as "ghost"
    // yields none.
    const fnd::Value pairs = parse(R"([{"clientId": "Order-1", "transactionId": "T-1"},
                                       {"clientId": "NEW-R", "transactionId": "T-2"},
                                       {"clientId": "Order-2", "transactionId": "T-3"},
                                       {"clientId": "C-9", "transactionId": "unknown"},
                                       {"clientId": "ghost", "transactionId": "unknown"},
                                       {"clientId": "Order-2", "transactionId": "T-999"}])");
    const auto response = alice_->poll(pairs);
    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(response.headers.at("content-encoding"), "gzip");
    const fnd::Array results = streamElements(response);
    // An accepted update in the server's version, a rejected create as a
    // deletion, a rejected update as the server's unchanged copy, an unknown
    // transaction as the current version; a client id the server never heard
    // of is left out.
    EXPECT_EQ(itemSummary(results),
              (Summary{"item Order-1", "delete NEW-R", "item Order-2", "item C-9", "item Order-2"}));
    EXPECT_EQ(results[0]["item"], order("Order-1"));
    // There is no id here, unlike in the deletion of a stored item: the create was refused, so the
    // server never gave it one.
    EXPECT_EQ(results[1]["deleteItem"]["headers"], parse(R"({"type": "Order", "clientId": "NEW-R"})"));
    // 1 is the server's quantity, not the 9 alice sent, so the client can replace its refused edit
    // with this copy.
    EXPECT_EQ(results[2]["item"]["data"]["qty"], fnd::Value(1));

    // Another user's transaction id counts as unknown: the server has no
    // item NEW-R, so it has nothing to say to him.
    EXPECT_EQ(
        itemSummary(streamElements(boss_->poll(parse(R"([{"clientId": "NEW-R", "transactionId": "T-2"}])")))),
        Summary{});

    // Order-1 was accepted as T-1 and was reported above; from here on the poll stays silent about
    // it, as if the server had no news yet.
    server_->omitFromPoll("Order-1");
    EXPECT_EQ(
        itemSummary(streamElements(alice_->poll(parse(R"([{"clientId": "Order-1", "transactionId": "T-1"},
                                                                 {"clientId": "C-9", "transactionId": "unknown"}])")))),
        Summary{"item C-9"});

    // Stream faults shape the poll as they shape getItems.
    FaultRule cut;
    cut.path = "/tz/api/transactions/poll";
    cut.action = FaultAction::Stream;
    cut.stream = StreamFault::TruncateAfter;
    // The stream breaks off after the first of the five results.
    cut.element = 1;
    server_->addFault(cut);
    const auto truncated = alice_->poll(pairs);
    // The status goes out ahead of the body, so a cut stream still reads as 200 and the status
    // alone does not reveal the loss.
    EXPECT_EQ(truncated.status, 200);
    EXPECT_EQ(server_->requests().back().elementsStreamed, 1);
    EXPECT_EQ(alice_->poll(parse("{}")).status, 400);
}

// A device reports the revisions it holds. The answer only says whether the list is taken;
// mismatches come with that device's next drain.
TEST_F(TransactionsTest, VerificationReDeliversMismatchesToThatDeviceOnly) {
    const std::string current = order("Order-1")["headers"]["revisionId"].string();
    // The report uses server ids, so Order-9 is the item with clientId C-9. The current revision
    // and "Any" match an existing item, "stale" does not, and Order-404 is unknown and yields
    // nothing: only Order-2 is due.
    const fnd::Value report =
        parse(R"([{"type": "Order", "id": "Order-1", "revisionId": ")" + current + R"("},
                                        {"type": "Order", "id": "Order-2", "revisionId": "stale"},
                                        {"type": "Order", "id": "Order-9", "revisionId": "Any"},
                                        {"type": "Order", "id": "Order-404", "revisionId": "x"}])");
    const auto answer = alice_->verify(report);
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(parse(answer.body), parse(R"({"willProcess": true})"));
    EXPECT_EQ(server_->requests().back().json, report);  // recorded, decoded
    EXPECT_EQ(itemSummary(alice_->drain()), Summary{"item Order-2"});
    EXPECT_TRUE(boss_->drain().empty());

    // Deletions: "Deleted" matches an item the server no longer has.
    ASSERT_TRUE(server_->deleteItem("Acme", "Order", "C-9"));
    // Both devices take the ordinary deletion first; otherwise the drains after the next
    // verification could not tell a repeated deletion from this one.
    EXPECT_EQ(itemSummary(alice_->drain()), Summary{"delete C-9"});
    EXPECT_EQ(itemSummary(boss_->drain()), Summary{"delete C-9"});
    alice_->verify(parse(R"([{"type": "Order", "id": "Order-9", "revisionId": "Deleted"}])"));
    // "Any" says the device still holds some revision. The item is gone, so boss gets the deletion
    // again, while alice's "Deleted" agrees with the server.
    boss_->verify(parse(R"([{"type": "Order", "id": "Order-9", "revisionId": "Any"}])"));
    EXPECT_TRUE(alice_->drain().empty());
    EXPECT_EQ(itemSummary(boss_->drain()), Summary{"delete C-9"});

    // Scripts: refuse the list, or take a matching revision as a mismatch.
    server_->setVerifyScript({false, {}});
    EXPECT_EQ(parse(alice_->verify(report).body), parse(R"({"willProcess": false})"));
    EXPECT_TRUE(alice_->drain().empty());
    // Order-1 is reported with its current revision, which matched in the first report; naming it
    // in the script is what makes it a mismatch.
    server_->setVerifyScript({true, {"Order-1"}});
    alice_->verify(parse(R"([{"type": "Order", "id": "Order-1", "revisionId": ")" + current + R"("}])"));
    EXPECT_EQ(itemSummary(alice_->drain()), Summary{"item Order-1"});
}

// Leaves a script, an accepted change and a deletion behind, then checks that the reset undoes all
// three and empties the transaction log.
TEST_F(TransactionsTest, ResetForgetsChangesTransactionsAndScripts) {
    server_->scriptSubmit("Order-2", {SubmitOutcome::Reject, "Busy", -1});
    alice_->submit(list({change("Order", "Order-1", "Update", R"({"orderNo": "A-1", "qty": 70})")}));
    ASSERT_TRUE(server_->deleteItem("Acme", "Order", "C-9"));
    std::string error;
    ASSERT_TRUE(server_->reset(&error)) << error;
    EXPECT_EQ(order("Order-1")["data"]["qty"], fnd::Value(2));
    EXPECT_FALSE(order("C-9").isNil());
    EXPECT_TRUE(server_->transactions().empty());
    // Created after the reset with the same user and device id, so nothing this object holds dates
    // from before it.
    const TestDevice fresh(server_->port(), "alice", "alice-pw", "DA");
    fresh.drain();
    const fnd::Value answer = parse(
        fresh.submit(list({change("Order", "Order-2", "Update", R"({"orderNo": "A-2", "qty": 8})")})).body);
    // Acceptance shows that the "Busy" script is gone. T-1 was already given out before the reset,
    // so seeing it again shows that the numbering starts over.
    EXPECT_EQ(answer, parse(R"([{"clientId": "Order-2", "accepted": true, "transactionId": "T-1"}])"));
}

// The "filters" dataset names "userId" the owner field of "Search": only
// the owner changes or deletes a stored search, whatever his roles allow.
class OwnedItemsTest : public testing::LoopbackServerTest {
  protected:
    void SetUp() override {
        // Unlike the other fixture, this one does not drain the devices: its test reads the stored
        // items directly and not the feeds.
        ASSERT_NO_FATAL_FAILURE(startServer({.datasetFolder = testing::fixtureDataset("filters"), .seed = 5}));
        alice_ = std::make_unique<TestDevice>(server_->port(), "alice", "alice-pw", "DA");
        boss_ = std::make_unique<TestDevice>(server_->port(), "boss", "boss-pw", "DB");
    }
    std::unique_ptr<TestDevice> alice_;
    std::unique_ptr<TestDevice> boss_;
};

TEST_F(OwnedItemsTest, OnlyTheOwnerChangesAStoredItem) {
    struct OwnerCase {
        // Borrowed from the fixture, which outlives the table.
        TestDevice* device;
        const char* clientId;
        const char* action;
        bool accepted;
    };
    // Every row claims alice as the owner. Her changes to S-BOSS are refused all the same, so the
    // owner in the stored item decides, not the one submitted.
    const std::string renamed = R"({"name": "Renamed", "itemType": "Order", "userId": "alice"})";
    // The order matters: S-NEW has to be created before its Delete, which would otherwise be
    // refused as not found.
    const std::vector<OwnerCase> cases = {
        {alice_.get(), "S-BOSS", "Update", false},
        {alice_.get(), "S-BOSS", "Save", false},
        {alice_.get(), "S-BOSS", "Delete", false},
        // The manager writes every type, but not another user's search.
        {boss_.get(), "S-ALICE", "Update", false},
        {alice_.get(), "S-ALICE", "Update", true},
        {alice_.get(), "S-NEW", "Create", true},
        {alice_.get(), "S-NEW", "Delete", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.clientId) + " " + c.action);
        // Read anew for each row, because earlier accepted rows change the store. A missing item
        // counts as nil, so the comparison below works for it too.
        const fnd::Value before = server_->item("Acme", "Search", c.clientId).value_or(fnd::Value());
        const fnd::Value answer =
            parse(c.device->submit(list({change("Search", c.clientId, c.action, renamed)})).body);
        ASSERT_EQ(answer.count(), 1u);
        EXPECT_EQ(answer[0]["accepted"], fnd::Value(c.accepted));
        // An accepted row is meant to change the item, so only refused rows go on to the unchanged
        // check; the accepted ones are checked after the loop.
        if (c.accepted) continue;
        EXPECT_EQ(answer[0]["deliveryReason"].stringValue(), "PermissionDenied");
        EXPECT_EQ(server_->item("Acme", "Search", c.clientId).value_or(fnd::Value()), before);
    }
    EXPECT_EQ(server_->item("Acme", "Search", "S-ALICE").value_or(fnd::Value())["data"]["name"].stringValue(),
              "Renamed");
    // Empty again after the accepted Create and Delete, so the owner could remove his own new
    // search.
    EXPECT_FALSE(server_->item("Acme", "Search", "S-NEW"));
}

}  // namespace
}  // namespace syncserver

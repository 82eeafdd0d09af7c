// Downloads through the get-items handler from the loopback sync server into
// a real store: the first sync, answers that are not a finished stream, and
// a store that refuses the rows.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

#include "LoopbackFixture.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/Gzip.h"
#include "foundation/Json.h"
#include "foundation/testing/ScopedManualClock.h"
#include "net/HttpClient.h"
#include "net/HttpRequest.h"
#include "net/NetError.h"
#include "net/testing/ScriptedTransport.h"
#include "store/FullStore.h"
#include "store/sqlite/SqlDatabaseQueue.h"
#include "syncserver/SyncServer.h"
#include "zelmore/TZCErrors.h"
#include "zelmore/TZCGetItemsRESTHandler.h"
#include "zelmore/TZCStreamingGetItemsParser.h"

namespace synctest {
namespace {

class GetItemsLoopbackTest : public LoopbackFixture {};

TEST_F(GetItemsLoopbackTest, FirstSyncStoresTheShareOnceAndOpensVerifyEvents) {
    threads->requestSync();
    const std::string line = syncOnce();
    ASSERT_EQ(line.rfind("getItems {success", 0), 0u) << line;
    EXPECT_EQ(syncLog->linesContaining("getItems {request").front().substr(0, 10), "getItems {");
    EXPECT_NE(syncLog->linesContaining("} Sync Requested").size(), 0u);
    // The server ends with "eom" and then "]": one end, one success line.
    EXPECT_EQ(syncLog->linesContaining("getItems {success").size(), 1u);

    const auto orders = server->items("Acme", "Order");
    ASSERT_FALSE(orders.empty());
    const fnd::Array stored = store->allItemsOfType("Order");
    ASSERT_EQ(stored.size(), orders.size());
    for (const auto& value : stored) EXPECT_EQ(value.objectAs<tq::TQMItem>()->header()->syncStatus(), "3");
    EXPECT_GE(store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kVerify), static_cast<long>(orders.size()));

    // Counted once: the synced size is the sum of the success line's parts.
    long parts = 0;
    for (std::size_t at = line.find(':'); at != std::string::npos; at = line.find(':', at + 1))
        parts += std::stol(line.substr(at + 1));
    EXPECT_EQ(controller().itemsSyncedSize(), parts);
    EXPECT_TRUE(controller().zelmoreHasSynced());
    EXPECT_EQ(threads->openRequestCount(), 0u);
    EXPECT_EQ(threads->openProcessingCount(), 0u);
    EXPECT_FALSE(threads->syncRequested());
}

TEST_F(GetItemsLoopbackTest, BadRepliesFailOnceAndDoNotWedgeSync) {
    auto status = [](int code, std::string body) {
        syncserver::FaultRule rule;
        rule.action = syncserver::FaultAction::Status;
        rule.status = code;
        rule.body = std::move(body);
        return rule;
    };
    syncserver::FaultRule truncated;
    truncated.action = syncserver::FaultAction::Stream;
    truncated.stream = syncserver::StreamFault::TruncateAfter;
    truncated.element = 3;
    syncserver::FaultRule malformed = truncated;
    malformed.stream = syncserver::StreamFault::MalformedAt;
    syncserver::FaultRule dropped;
    dropped.action = syncserver::FaultAction::Drop;
    dropped.times = 2;  // the client may retry a dropped reused connection once
    syncserver::FaultRule html;
    html.action = syncserver::FaultAction::Html200;
    const std::vector<std::pair<std::string, syncserver::FaultRule>> cases = {
        {"malformed", malformed},
        {"truncated mid-stream", truncated},
        {"empty 200", status(200, "")},
        {"html 200", html},
        {"object 200", status(200, R"({"error":"x"})")},
        {"500 with a body", status(500, "[]")},
        {"401", status(401, "{}")},
        {"dropped connection", dropped},
    };
    for (const auto& [name, rule] : cases) {
        SCOPED_TRACE(name);
        // A fresh delivery, so every case meets a stream with elements in it.
        std::string error;
        ASSERT_TRUE(server->reset(&error)) << error;
        host->token = logIn();
        syncLog->clear();
        auto fault = rule;
        fault.path = "/tz/api/sync/3.1/getItems";
        server->addFault(fault);
        threads->requestSync();
        const std::string line = syncOnce();
        EXPECT_EQ(line.rfind("getItems {failed", 0), 0u) << line;
        EXPECT_EQ(endLines().size(), 1u);
        EXPECT_EQ(threads->openRequestCount(), 0u);
        EXPECT_EQ(threads->openProcessingCount(), 0u);
        EXPECT_TRUE(threads->syncRequested());
        if (line.rfind("getItems {failed", 0) == 0 &&
            (rule.action == syncserver::FaultAction::Stream ||
             rule.action == syncserver::FaultAction::Html200 ||
             (rule.action == syncserver::FaultAction::Status && rule.status == 200))) {
            EXPECT_EQ(line.substr(line.find('}') + 2), "Encountered Content Error, Retrying");
        }
        server->clearFaults();
        EXPECT_EQ(syncOnce().rfind("getItems {success", 0), 0u) << "the next tick syncs";
    }

    // Three in a row, then the next one succeeds.
    auto empty = status(200, "");
    empty.path = "/tz/api/sync/3.1/getItems";
    empty.times = 3;
    server->addFault(empty);
    threads->requestSync();  // each failure then asks for the next one itself
    for (int i = 0; i < 3; ++i) EXPECT_EQ(syncOnce().rfind("getItems {failed", 0), 0u);
    EXPECT_EQ(syncOnce().rfind("getItems {success", 0), 0u);
    // What the failed replies may have carried is lost, and no repair
    // reaches this fixture's server: the first sync does not count as
    // complete.
    EXPECT_TRUE(threads->receivedItemsLost());
    EXPECT_FALSE(controller().zelmoreHasSynced());
}

// A server error may come after the server wrote its reply and counted it
// delivered (a gateway's 502 or 504 once the reply was under way), so it
// records a loss; an answer that refuses the request carries no items and
// records none.
TEST_F(GetItemsLoopbackTest, AServerErrorRecordsALossAndARefusalDoesNot) {
    threads->requestSync();
    ASSERT_EQ(syncOnce().rfind("getItems {success", 0), 0u);
    const std::vector<std::pair<int, bool>> cases = {{502, true},  {504, true},  {500, true},  {503, true},
                                                     {501, false}, {505, false}, {404, false}, {400, false}};
    for (const auto& [code, lost] : cases) {
        SCOPED_TRACE(code);
        threads->forgetLostItems();
        syncserver::FaultRule rule;
        rule.action = syncserver::FaultAction::Status;
        rule.status = code;
        rule.body = "{}";
        rule.path = "/tz/api/sync/3.1/getItems";
        server->addFault(rule);
        threads->requestSync();
        const std::string line = syncOnce();
        EXPECT_EQ(line.rfind("getItems {failed", 0), 0u) << line;
        EXPECT_EQ(threads->receivedItemsLost(), lost);
    }
    threads->forgetLostItems();
}

TEST_F(GetItemsLoopbackTest, ATransportFailureLogsTheErrorsOwnDescriptionOrTheFallback) {
    auto transport = net::testing::ScriptedTransport::install();
    const std::string path = "/tz/api/sync/3.1/getItems";
    transport->answer(path, net::testing::ScriptedAnswer::fail(fnd::Error(net::kNetErrorDomain, 7)), 1);
    transport->answer(path,
                      net::testing::ScriptedAnswer::fail(
                          net::makeNetError(net::kNetErrorConnectionLost, "Connection reset by peer")),
                      1);
    const auto text = [](const std::string& line) { return line.substr(line.find('}') + 2); };
    threads->requestSync();
    const std::string bare = syncOnce();
    EXPECT_EQ(bare.rfind("getItems {failed", 0), 0u) << bare;
    EXPECT_EQ(text(bare), "Unknown connection error");
    threads->requestSync();
    EXPECT_EQ(text(syncOnce()), "Connection reset by peer");
    net::HttpClient::shared().setTransport(nullptr);
}

TEST_F(GetItemsLoopbackTest, AGzipBodyThatDoesNotInflateToItsEndFailsWithTheHttpClientsError) {
    // Loose numbers, which the stream drops, and its end.
    std::string json = "[";
    for (int i = 0; i < 4000; ++i) json += std::to_string(i * 7919) + ",";
    json += "{\"eom\": {}}]";
    const fnd::Data packed =
        *fnd::gzip(fnd::ByteSpan(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
    fnd::Data garbled(packed.begin(), packed.begin() + 10);  // a gzip header, then no valid block
    garbled.insert(garbled.end(), 64, 0xFF);
    const fnd::Data cut(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packed.size() / 2));
    const std::vector<std::tuple<std::string, fnd::Data, std::string>> cases = {
        {"garbled", garbled, "The response body does not inflate."},
        {"cut short", cut, "The response body ends before its gzip stream does."},
    };
    const std::string path = "/tz/api/sync/3.1/getItems";
    for (const auto& [name, body, text] : cases) {
        SCOPED_TRACE(name);
        auto transport = net::testing::ScriptedTransport::install();
        net::testing::ScriptedAnswer answer;
        answer.headers.set("Content-Encoding", "gzip");
        for (std::size_t at = 0; at < body.size(); at += 512)
            answer.chunks.emplace_back(
                body.begin() + static_cast<std::ptrdiff_t>(at),
                body.begin() + static_cast<std::ptrdiff_t>(std::min(body.size(), at + 512)));
        transport->answer(path, answer, 1);
        syncLog->clear();
        threads->requestSync();
        const std::string line = syncOnce();
        EXPECT_EQ(line.rfind("getItems {failed", 0), 0u) << line;
        EXPECT_EQ(line.substr(line.find('}') + 2), text);
        EXPECT_EQ(endLines().size(), 1u);
        EXPECT_EQ(threads->openRequestCount(), 0u);
        EXPECT_EQ(threads->openProcessingCount(), 0u);
        EXPECT_TRUE(threads->syncRequested());
        net::HttpClient::shared().setTransport(nullptr);
    }
}

// A small gzip reply whose one item inflates past the element limit fails
// the request with its own error, and nothing of that item is stored;
// the items of the same reply within the limit are unaffected by the limit.
TEST_F(GetItemsLoopbackTest, AnElementThatInflatesPastItsLimitFailsTheRequestAndIsNotStored) {
    threads->requestSync();
    ASSERT_EQ(syncOnce().rfind("getItems {success", 0), 0u);  // the Order schema is known now
    constexpr std::size_t kLimit = tq::TZCStreamingGetItemsParser::kMaxElementBytes;
    const auto order = [](const std::string& id, std::size_t noteLength) {
        return R"({"item": {"headers": {"type": "Order", "id": ")" + id + R"(", "clientId": ")" + id +
               R"("}, "data": {"orderNo": ")" + id + R"(", "note": ")" + std::string(noteLength, 'n') +
               R"("}}})";
    };
    const std::string path = "/tz/api/sync/3.1/getItems";
    struct Case {
        const char* name;
        std::size_t noteLength;
        bool stored;
    };
    const std::vector<Case> cases = {
        {"past the limit", kLimit, false},
        {"well within it", kLimit / 4, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = std::string("Big-") + (c.stored ? "kept" : "refused");
        const std::string json = "[" + order(id, c.noteLength) + R"(, {"eom": {}}])";
        const fnd::Data packed =
            *fnd::gzip(fnd::ByteSpan(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
        ASSERT_LT(packed.size(), 64u * 1024);
        auto transport = net::testing::ScriptedTransport::install();
        net::testing::ScriptedAnswer answer;
        answer.headers.set("Content-Encoding", "gzip");
        answer.chunks.push_back(packed);  // one chunk: it is inflated a slice at a time
        transport->answer(path, answer, 1);
        syncLog->clear();
        threads->requestSync();
        const std::string line = syncOnce();
        net::HttpClient::shared().setTransport(nullptr);
        if (c.stored) {
            EXPECT_EQ(line.rfind("getItems {success", 0), 0u) << line;
            EXPECT_TRUE(store->itemOfType("Order", id));
            continue;
        }
        EXPECT_EQ(line.rfind("getItems {failed", 0), 0u) << line.substr(0, 200);
        EXPECT_EQ(line.substr(line.find('}') + 2), tq::kTZCElementTooLargeErrorMessage);
        EXPECT_EQ(endLines().size(), 1u);
        EXPECT_EQ(threads->openRequestCount(), 0u);
        EXPECT_EQ(threads->openProcessingCount(), 0u);
        EXPECT_TRUE(threads->syncRequested());
        fnd::testing::waitUntilIdle(10);
        EXPECT_FALSE(store->itemOfType("Order", id));
    }
}

TEST_F(GetItemsLoopbackTest, AStalledReplyFailsAtTheIdleTimeOutAndTheNextTickSyncs) {
    fnd::testing::ScopedManualClock clock;
    syncserver::FaultRule stall;
    stall.path = "/tz/api/sync/3.1/getItems";
    stall.action = syncserver::FaultAction::Stall;
    server->addFault(stall);
    const auto getItemsRequests = [&] {
        std::size_t n = 0;
        for (const auto& record : server->requests()) n += record.path == "/tz/api/sync/3.1/getItems";
        return n;
    };
    threads->requestSync();
    threads->getItemsRunloopIteration();
    ASSERT_TRUE(waitFor([&] { return getItemsRequests() == 1; }));

    // Short of the idle time the request stays open.
    clock->advance(tq::TZCRestStateHandler::kTimeoutSeconds - 1);
    fnd::testing::waitUntilIdle(10);
    EXPECT_TRUE(endLines().empty());
    EXPECT_EQ(threads->openRequestCount(), 1u);

    clock->advance(2);
    ASSERT_TRUE(waitFor([&] { return !endLines().empty(); }));
    fnd::testing::waitUntilIdle(10);
    fnd::testing::drainMainQueue();
    ASSERT_EQ(endLines().size(), 1u);
    EXPECT_EQ(endLines().front().rfind("getItems {failed", 0), 0u) << endLines().front();
    EXPECT_EQ(threads->openRequestCount(), 0u);
    EXPECT_EQ(threads->openProcessingCount(), 0u);
    EXPECT_TRUE(threads->syncRequested());
    EXPECT_FALSE(controller().zelmoreHasSynced());

    EXPECT_EQ(syncOnce().rfind("getItems {success", 0), 0u) << "the next tick syncs";
    EXPECT_EQ(getItemsRequests(), 2u);
    // What the stalled reply may have carried counts as lost, and no repair
    // reaches this fixture's server: the first sync is not complete.
    EXPECT_TRUE(threads->receivedItemsLost());
    EXPECT_FALSE(controller().zelmoreHasSynced());
}

TEST_F(GetItemsLoopbackTest, ABatchTheStoreRefusesFailsTheStream) {
    // The schemas arrive first and are applied one by one: cut the stream
    // after them, so the tables exist, then make the Order table refuse rows.
    cutNextGetItemsAfter(8);
    ASSERT_EQ(syncOnce().rfind("getItems {failed", 0), 0u);
    const auto schema = store->itemSchemaByNameForItemType("Order");
    ASSERT_NE(schema, nullptr);
    const std::string table = schema->tableName();
    bool made = false;
    store->writerQueue()->inDatabase([&](tq::SqlDatabase& db) {
        made = db.executeUpdate("CREATE TRIGGER refuse_orders BEFORE INSERT ON \"" + table +
                                    "\" BEGIN SELECT RAISE(ABORT, 'refused'); END",
                                {});
    });
    ASSERT_TRUE(made);

    syncLog->clear();
    const std::string line = syncOnce();
    const std::string tail = "} Store failed to apply received items";
    EXPECT_EQ(line.rfind("getItems {failed ", 0), 0u) << line;
    ASSERT_GT(line.size(), tail.size());
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
    EXPECT_TRUE(syncLog->linesContaining("getItems {success").empty());
    EXPECT_EQ(countRows("SELECT count(*) FROM zelmore_events WHERE eventType = 2 AND itemType = 'Order'"), 0);
    EXPECT_FALSE(controller().zelmoreHasSynced());
    EXPECT_TRUE(threads->syncRequested());
    EXPECT_EQ(threads->openProcessingCount(), 0u);
}

}  // namespace
}  // namespace synctest

namespace synctest {
namespace {

// A first download larger than one response, in odd chunk sizes: three
// schemas (the headers', Record and Note), one definitions element, 3,500
// Records and 3,500 Notes. Two full-sized responses and the empty one that
// ends the sync are all the paging needs: one full response of 5,000
// elements, one past the 20% share (2,004), then none.
constexpr std::int64_t kFirstSyncPerType = 3500;

class LargeFirstSyncTest : public LoopbackFixture {
  protected:
    std::string dataset() const override { return "firstsync"; }
    std::pair<std::string, std::string> credentials() const override { return {"bench", "bench-pw"}; }
    std::optional<std::int64_t> generateCount() const override { return kFirstSyncPerType; }
};

// The parts of a success line ("... items:5000 deletes:2") by name.
std::map<std::string, long> successParts(const std::string& line) {
    std::map<std::string, long> parts;
    std::size_t at = line.find('}');
    while (at != std::string::npos && (at = line.find(' ', at)) != std::string::npos) {
        const std::size_t colon = line.find(':', at);
        if (colon == std::string::npos) break;
        parts[line.substr(at + 1, colon - at - 1)] += std::stol(line.substr(colon + 1));
        at = colon;
    }
    return parts;
}

TEST_F(LargeFirstSyncTest, LargeResponsesAreFollowedAtOnceUntilASmallOneCompletesTheSync) {
    syncserver::FaultRule chunks;
    chunks.path = "/tz/api/sync/3.1/getItems";
    chunks.action = syncserver::FaultAction::Stream;
    chunks.firstChunkBytes = 7;
    chunks.chunkBytes = 4096;
    chunks.times = -1;
    server->addFault(chunks);

    // Two deletions waiting in the change log behind the share.
    ASSERT_TRUE(server->deleteItem("Acme", "Record", "Record-1"));
    ASSERT_TRUE(server->deleteItem("Acme", "Record", "Record-2"));
    threads->requestSync();
    std::vector<std::string> reasons;
    std::map<std::string, long> streamed;
    for (int i = 0; i < 8 && !controller().zelmoreHasSynced(); ++i) {
        const auto reason = threads->shouldSync();
        ASSERT_TRUE(reason);
        reasons.push_back(*reason);
        const std::string line = syncOnce();
        ASSERT_EQ(line.rfind("getItems {success", 0), 0u) << line;
        long elements = 0;
        for (const auto& [name, count] : successParts(line)) {
            streamed[name] += count;
            elements += count;
        }
        EXPECT_LE(elements, 5000) << line;
    }
    ASSERT_TRUE(controller().zelmoreHasSynced());
    EXPECT_EQ(streamed, (std::map<std::string, long>{
                            {"schemas", 3}, {"definitions", 1}, {"items", 2 * kFirstSyncPerType - 2}, {"deletes", 2}}));
    ASSERT_GE(reasons.size(), 3u);
    EXPECT_EQ(reasons.front(), "Sync Requested");
    for (std::size_t i = 1; i < reasons.size(); ++i) EXPECT_EQ(reasons[i], ">20% Received") << i;

    std::set<std::string> requestIds;
    std::size_t requests = 0;
    for (const auto& r : server->requests()) {
        if (r.path != "/tz/api/sync/3.1/getItems") continue;
        ++requests;
        std::map<std::string, std::string> form(r.form.begin(), r.form.end());
        EXPECT_EQ(form["count"], "5000");
        EXPECT_EQ(form["weight"], "250000");
        requestIds.insert(form["requestId"]);
    }
    EXPECT_EQ(requests, reasons.size());
    EXPECT_EQ(requestIds.size(), requests) << "a fresh request id each time";

    // The two deletions arrive as deleteItem elements: their rows are gone,
    // and their "Deleted" revisions are verified like the saved ones.
    const std::set<std::string> serverRecords = serverIds("Record");
    const std::size_t expected = serverRecords.size();
    EXPECT_EQ(expected, static_cast<std::size_t>(kFirstSyncPerType - 2));
    EXPECT_EQ(countRows("SELECT count(*) FROM zelmore_events WHERE eventType = 2 AND itemType = 'Record'"),
              static_cast<long>(expected + 2));
    EXPECT_EQ(countRows("SELECT count(*) FROM zelmore_events WHERE eventType = 2 AND revisionId = 'Deleted'"),
              2);
    EXPECT_EQ(countRows("SELECT count(*) FROM zelmore_events WHERE eventType = 2 AND itemType = 'Note'"),
              kFirstSyncPerType);
    // Exactly the server's items of both types, each as received; each
    // type's items are read once (thousands of them).
    const auto storedAsReceived = [&](const char* type) {
        std::set<std::string> ids;
        std::size_t received = 0;
        const fnd::Array items = store->allItemsOfType(type);
        for (const auto& value : items) {
            const auto header = value.objectAs<tq::TQMItem>()->header();
            ids.insert(header->clientId());
            received += header->syncStatus() == "3";
        }
        EXPECT_EQ(received, items.size()) << type;
        EXPECT_EQ(ids.size(), items.size()) << type;
        return ids;
    };
    const auto records = storedAsReceived("Record");
    EXPECT_EQ(records.size(), expected);
    EXPECT_EQ(records, serverRecords);
    EXPECT_EQ(records.count("Record-1") + records.count("Record-2"), 0u);
    const auto notes = storedAsReceived("Note");
    EXPECT_EQ(notes.size(), static_cast<std::size_t>(kFirstSyncPerType));
    EXPECT_EQ(notes, serverIds("Note"));
    EXPECT_EQ(store->definitions().count("cellDef"), 1u);
}

}  // namespace
}  // namespace synctest

namespace synctest {
namespace {

class GetItemsElementsTest : public SyncFixture {};

// Every element kind from one document fed straight to a handler's parser.
TEST_F(GetItemsElementsTest, EveryElementKindReachesTheStoreInHandOverOrder) {
    auto handler = std::make_shared<tq::TZCGetItemsRESTHandler>();
    const std::string document = R"([
      {"schema": {"type": "Note", "category": "main", "community": "Acme",
                  "fields": [{"name": "text", "dataType": "string", "primary": true}]}},
      {"relationship": {"name": "NoteToNote", "fromType": "Note", "fromField": ["text"],
                        "toType": "Note", "toField": ["text"]}},
      {"definitions": {"cellDef": {"Note": "{\"row1\": \"text\"}"}}},
      {"item": {"headers": {"type": "Note", "id": "N1", "clientId": "N1"}, "data": {"text": "one"}}},
      {"item": {"headers": {"type": "Note", "id": "N2", "clientId": "N2"}, "data": {"text": "two"}}},
      {"item": {"headers": {"type": "Unknown", "id": "U1"}, "data": {}}},
      {"deleteItem": {"headers": {"type": "Note", "id": "N2", "clientId": "N2"}}},
      {"eom": true}])";
    handler->parser()->parse(fnd::Data(document.begin(), document.end()));
    ASSERT_TRUE(waitFor([&] { return !syncLog->linesContaining("{success").empty(); }));
    fnd::testing::waitUntilIdle(10);

    const std::string line = syncLog->linesContaining("{success").front();
    EXPECT_EQ(line.substr(line.find('}') + 1), " schemas:1 relationships:1 definitions:1 items:3 deletes:1");
    EXPECT_TRUE(store->relationshipSchemaNamed("NoteToNote"));
    EXPECT_EQ(store->definitions().count("cellDef"), 1u);
    auto kept = store->itemOfType("Note", "N1");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->header()->syncStatus(), "3");
    // The deletion was handed over after the items: N2 came and went.
    EXPECT_FALSE(store->itemOfType("Note", "N2"));
    EXPECT_EQ(handler->storeFailed(), false);
}

// A schema, relationship or definitions element the store does not keep
// fails the stream as a batch of items does, and the loss is recorded for
// the repair: the server sent it once.
TEST_F(GetItemsElementsTest, AnElementOfTheHeadTheStoreDoesNotKeepFailsTheStreamAndIsRecordedLost) {
    const auto refuseInserts = [this](const std::string& table, bool refuse) {
        store->writerQueue()->inDatabase([&](tq::SqlDatabase& db) {
            const std::string trigger = "refuse_" + table;
            ASSERT_TRUE(db.executeUpdate(refuse ? "CREATE TRIGGER " + trigger + " BEFORE INSERT ON " + table +
                                                      " BEGIN SELECT RAISE(ABORT, 'refused'); END"
                                                : "DROP TRIGGER " + trigger,
                                         {}));
        });
    };
    struct Case {
        const char* name;
        std::string element;
        std::function<void(bool)> refuse;  // true before the stream, false after
    };
    const std::vector<Case> cases = {
        {"schema",
         R"({"schema": {"type": "Memo", "category": "main", "community": "Acme",
                        "fields": [{"name": "text", "dataType": "string", "primary": true}]}})",
         [this](bool full) {
             ASSERT_TRUE(full ? storetest::limitStoreGrowth(*store, 0) : storetest::liftStoreLimit(*store));
         }},
        {"relationship",
         R"({"relationship": {"name": "MemoToMemo", "fromType": "Memo", "fromField": ["text"],
                              "toType": "Memo", "toField": ["text"]}})",
         [&](bool refuse) { refuseInserts("TQM_relationshipSchemas", refuse); }},
        {"definitions", R"({"definitions": {"cellDef": {"Memo": "{\"row1\": \"text\"}"}}})",
         [&](bool refuse) { refuseInserts("TQM_definitions", refuse); }},
        // Rows a truncation leaves may be another user's.
        {"truncate", R"({"truncate": "Diary"})",
         [this](bool refuse) {
             const std::string json = R"({"type": "Diary", "category": "main", "community": "Acme",
                                          "fields": [{"name": "text", "dataType": "string", "primary": true}]})";
             auto schema = std::make_shared<tq::TQMItemSchema>();
             schema->setupWithDict(fnd::Json::parse(json));
             if (refuse) {
                 ASSERT_TRUE(store->processItemSchema(schema, json));
             }
             store->writerQueue()->inDatabase([&](tq::SqlDatabase& db) {
                 if (!refuse) {
                     ASSERT_TRUE(db.executeUpdate("DROP TRIGGER refuse_diary_deletes", {}));
                     return;
                 }
                 ASSERT_TRUE(db.executeUpdate(
                     "INSERT INTO " + schema->tableName() + " (h_clientId, h_id) VALUES ('D1', 'D1')", {}));
                 ASSERT_TRUE(db.executeUpdate("CREATE TRIGGER refuse_diary_deletes BEFORE DELETE ON " +
                                                  schema->tableName() +
                                                  " BEGIN SELECT RAISE(ABORT, 'refused'); END",
                                              {}));
             });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(host->setReceivedItemsLost(false));
        auto fresh = std::make_shared<tq::TZCSyncThreads>(host);
        fresh->setDataManager(store);
        tq::TZCSyncThreads::setShared(fresh);
        syncLog->clear();
        c.refuse(true);
        if (HasFatalFailure()) return;
        auto handler = std::make_shared<tq::TZCGetItemsRESTHandler>();
        const std::string document = "[" + c.element + R"(, {"eom": true}])";
        handler->parser()->parse(fnd::Data(document.begin(), document.end()));
        ASSERT_TRUE(waitFor([&] { return !syncLog->linesContaining("getItems {").empty(); }));
        fnd::testing::waitUntilIdle(10);
        c.refuse(false);

        const auto lines = syncLog->linesContaining("getItems {");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("{failed"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("Store failed to apply received items"), std::string::npos) << lines[0];
        EXPECT_TRUE(handler->storeFailed());
        EXPECT_TRUE(fresh->receivedItemsLost());
        EXPECT_TRUE(host->receivedItemsLost());
    }
    tq::TZCSyncThreads::setShared(threads);
}

// A schema refused for what it names (here the store's own events table) is
// logged and skipped: asking for it again would bring the same refusal, so
// the stream succeeds and no loss is recorded.
TEST_F(GetItemsElementsTest, ASchemaTheStoreRefusesIsSkippedWithoutALoss) {
    ASSERT_TRUE(host->setReceivedItemsLost(false));
    auto fresh = std::make_shared<tq::TZCSyncThreads>(host);
    fresh->setDataManager(store);
    tq::TZCSyncThreads::setShared(fresh);
    syncLog->clear();
    auto handler = std::make_shared<tq::TZCGetItemsRESTHandler>();
    const std::string document = R"([
      {"schema": {"type": "Aimed", "category": "main", "community": "Acme", "viewName": "zelmore_events",
                  "fields": [{"name": "text", "dataType": "string"}]}},
      {"eom": true}])";
    handler->parser()->parse(fnd::Data(document.begin(), document.end()));
    ASSERT_TRUE(waitFor([&] { return !syncLog->linesContaining("getItems {").empty(); }));
    ASSERT_TRUE(fnd::testing::waitUntilIdle(10));
    const auto lines = syncLog->linesContaining("getItems {");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("{success"), std::string::npos) << lines[0];
    EXPECT_FALSE(handler->storeFailed());
    EXPECT_FALSE(fresh->receivedItemsLost());
    EXPECT_EQ(store->itemSchemaByNameForItemType("Aimed"), nullptr);
    tq::TZCSyncThreads::setShared(threads);
}

// Items of a type the store holds, received while its stored schemas cannot
// be read (their read cut at its time limit since the open): not dropped as
// of an unknown type, but a failed stream with the type recorded lost, so
// the repair asks for them again.
TEST_F(GetItemsElementsTest, ItemsOfATypeWhoseStoredSchemaIsUnreadAreRecordedLost) {
    const std::string json = R"({"type": "Memo", "category": "main", "community": "Acme",
                                 "fields": [{"name": "text", "dataType": "string", "primary": true}]})";
    auto schema = std::make_shared<tq::TQMItemSchema>();
    schema->setupWithDict(fnd::Json::parse(json));
    ASSERT_TRUE(store->processItemSchema(schema, json));
    const auto write = [this](const std::string& sql) {
        store->writerQueue()->inDatabase([&](tq::SqlDatabase& db) { ASSERT_TRUE(db.executeUpdate(sql, {})); });
    };
    // A read of the stored schemas that never ends, from the open on.
    write("ALTER TABLE TQM_itemSchemas RENAME TO kept_aside");
    write("CREATE VIEW TQM_itemSchemas AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
          "SELECT 'T' || i AS typename, '{}' AS itemschemajson FROM n WHERE i < 0");
    const auto limit = tq::SqlDatabase::readStatementTimeLimit();
    tq::SqlDatabase::setReadStatementTimeLimit(0.3);
    ASSERT_TRUE(store->openDatabaseWithName("Sync"));
    ASSERT_TRUE(store->itemSchemasUnread());
    ASSERT_TRUE(host->setReceivedItemsLost(false));
    auto fresh = std::make_shared<tq::TZCSyncThreads>(host);
    fresh->setDataManager(store);
    tq::TZCSyncThreads::setShared(fresh);
    syncLog->clear();
    auto handler = std::make_shared<tq::TZCGetItemsRESTHandler>();
    const std::string document = R"([
      {"item": {"headers": {"type": "Memo", "id": "M1", "clientId": "M1"}, "data": {"text": "one"}}},
      {"eom": true}])";
    handler->parser()->parse(fnd::Data(document.begin(), document.end()));
    const bool ended = waitFor([&] { return !syncLog->linesContaining("getItems {").empty(); });
    fnd::testing::waitUntilIdle(10);
    tq::SqlDatabase::setReadStatementTimeLimit(limit);
    write("DROP VIEW TQM_itemSchemas");
    write("ALTER TABLE kept_aside RENAME TO TQM_itemSchemas");
    tq::TZCSyncThreads::setShared(threads);
    ASSERT_TRUE(ended);
    const auto lines = syncLog->linesContaining("getItems {");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("{failed"), std::string::npos) << lines[0];
    EXPECT_TRUE(handler->storeFailed());
    EXPECT_TRUE(fresh->receivedItemsLost());
}

// Records each batch of items as it reaches the store, and the stream's total
// weight.
class BatchRecordingHandler : public tq::TZCGetItemsRESTHandler {
  public:
    void processItems(fnd::Array& batch) override {
        {
            std::lock_guard lock(mutex_);
            sizes_.push_back(batch.size());
        }
        TZCGetItemsRESTHandler::processItems(batch);
    }
    void finishProcessingCount(std::int32_t count, std::int32_t weight) override {
        totalWeight_ = weight;
        TZCGetItemsRESTHandler::finishProcessingCount(count, weight);
    }
    std::vector<std::size_t> batchSizes() const {
        std::lock_guard lock(mutex_);
        return sizes_;
    }
    std::int32_t totalWeight() const { return totalWeight_; }

  private:
    mutable std::mutex mutex_;
    std::vector<std::size_t> sizes_;
    std::atomic<std::int32_t> totalWeight_{-1};
};

// Items are handed over in batches of at most 5000 or a weight of 250000,
// whichever is reached first; what is pending goes over at the end of the
// stream. Each item is parsed on its own, so the item a batch goes over at is
// seen.
TEST_F(GetItemsElementsTest, ItemBatchesCloseAt5000ItemsOrAWeightOf250000) {
    struct Case {
        int items;
        int fillers;  // scalars added to the item's four
        std::vector<int> handedOverAt;
        std::vector<std::size_t> batches;
    };
    const std::vector<Case> cases = {
        {10001, 0, {5000, 10000}, {5000, 5000, 1}},
        {2000, 196, {1250}, {1250, 750}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.items);
        auto handler = std::make_shared<BatchRecordingHandler>();
        auto parser = handler->parser();
        auto feed = [&](const std::string& text) { parser->parse(fnd::Data(text.begin(), text.end())); };
        feed(R"([{"schema": {"type": "Note", "category": "main", "community": "Acme",
                             "fields": [{"name": "text", "dataType": "string", "primary": true}]}})");
        std::string fillers;
        for (int i = 0; i < c.fillers; ++i) fillers += i ? ",0" : "0";
        std::vector<int> handedOverAt;
        for (int i = 1; i <= c.items; ++i) {
            const std::string id = "W" + std::to_string(c.items) + "-" + std::to_string(i);
            feed(R"(,{"item": {"headers": {"type": "Note", "id": ")" + id + R"(", "clientId": ")" + id +
                 R"("}, "data": {"text": "t", "more": [)" + fillers + "]}}}");
            if (handler->pendingCount() == 0) handedOverAt.push_back(i);
        }
        EXPECT_EQ(handler->pendingCount(), c.items - (handedOverAt.empty() ? 0 : handedOverAt.back()));
        feed(R"(,{"eom": true}])");
        ASSERT_TRUE(waitFor([&] { return handler->totalWeight() >= 0; }));
        fnd::testing::waitUntilIdle(10);

        EXPECT_EQ(handedOverAt, c.handedOverAt);
        EXPECT_EQ(handler->batchSizes(), c.batches);
        // The items' weights, and the schema's 1.
        EXPECT_EQ(handler->totalWeight(), c.items * (4 + c.fillers) + 1);
        EXPECT_FALSE(handler->storeFailed());
    }
    EXPECT_EQ(store->countOfOpenEventsOfType(tq::TQMZelmoreEvent::kVerify), 12001);
}

}  // namespace
}  // namespace synctest

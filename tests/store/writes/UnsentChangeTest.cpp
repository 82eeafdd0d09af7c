// What the server's word may not take: a local change still waiting to be
// submitted, when received rows replace a type's rows or a truncation
// empties the type; and, for a reply to a request, any row another path
// wrote since or that waits for the server's answer to a change.
#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "../frame/StoreFixture.h"
#include "BulkWriteFixture.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/Clock.h"
#include "foundation/Iso8601.h"
#include "foundation/NotificationCenter.h"
#include "foundation/testing/NotificationRecorder.h"
#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"
#include "statements/TQMFilter.h"
#include "statements/TQMQueryFilter.h"

namespace {

using storetest::StoreFixture;

const std::vector<const char*> kUnsentChangeSchemas = {
    R"({"type":"Task","category":"sales","community":"north","fields":[
        {"name":"code","dataType":"string"},{"name":"region","dataType":"string"}]})",
    R"({"type":"Note","category":"sales","community":"north","fields":[{"name":"text","dataType":"string"}]})",
    R"({"type":"Spot","category":"geo","community":"north","supportedOperations":["Create","Update","Delete"],"fields":[{"name":"area","dataType":"string"},
        {"name":"name","dataType":"string","searchIndexType":"UTF8Lucene","searchIndexName":"Names"}]})",
};

class UnsentChangeTest : public StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(openWithSchemas(kUnsentChangeSchemas));
    }

    // A copy of the item as the server holds it (it has a server id).
    static std::shared_ptr<tq::TQMItem> serverTask(const std::string& clientId, const std::string& code,
                                                   const std::string& region = "EU") {
        auto item = tq::TQMItem::initWithType(
            "Task", {{"code", fnd::Value(code)}, {"region", fnd::Value(region)}}, std::nullopt);
        item->header()->setClientId(clientId);
        item->header()->setId("S-" + clientId);
        return item;
    }
    // T1, T2 (EU) and T3 (US) received; T1 then changed on the device to
    // "mine" and T9 made on the device, neither sent yet.
    void storeReceivedAndUnsent() {
        ASSERT_TRUE(write("delete from north_sales_Task"));
        ASSERT_TRUE(write("delete from zelmore_events"));
        ASSERT_TRUE(
            store->saveItemsFromArray({fnd::Value(serverTask("T1", "k")), fnd::Value(serverTask("T2", "k")),
                                       fnd::Value(serverTask("T3", "k", "US"))}));
        ASSERT_TRUE(store->transactCreateOrUpdateWithItem(serverTask("T1", "mine")));
        auto created = tq::TQMItem::initWithType(
            "Task", {{"code", fnd::Value("new")}, {"region", fnd::Value("EU")}}, std::nullopt);
        created->header()->setClientId("T9");
        ASSERT_TRUE(store->transactCreateOrUpdateWithItem(created));
    }
    std::string tasks() {
        return readOne(
            "select ifnull(group_concat(h_clientId || '=' || code), '') from (select * from north_sales_Task "
            "order by "
            "h_clientId)");
    }
    // A request made after every row so far was stored.
    tq::TQMDataManager::WriteMark askedNow() { return store->writeMark(); }
    // The items removeItemsPendingSubmit keeps, read on the writer connection.
    std::optional<fnd::Array> pendingLeftOut(const fnd::Array& items) {
        std::optional<fnd::Array> kept;
        store->writerQueue()->inDatabase(
            [&](tq::SqlDatabase& db) { kept = store->removeItemsPendingSubmit(items, db); });
        return kept;
    }
    std::string unsent() {
        return readOne(
            "select ifnull(group_concat(clientId), '') from (select clientId from zelmore_events where "
            "eventType = 0 "
            "order by clientId)");
    }
};

TEST_F(UnsentChangeTest, ReceivedRowsNeverReplaceAChangeNotYetSent) {
    struct Case {
        const char* name;
        std::vector<std::shared_ptr<tq::TQMItem>> received;
        fnd::Dictionary fieldValues;
        bool stored;
        const char* tasks;
    };
    const std::vector<Case> cases = {
        // The lost-items repair: every item of the type, no rows deleted.
        {"whole type",
         {serverTask("T1", "theirs"), serverTask("T4", "k")},
         {},
         true,
         "T1=mine,T2=k,T3=k,T4=k,T9=new"},
        // The matching rows are replaced, all but those changed on the device.
        {"by field value",
         {serverTask("T1", "theirs"), serverTask("T4", "k")},
         {{"region", fnd::Value("EU")}},
         true,
         "T1=mine,T3=k,T4=k,T9=new"},
        {"only unsent items",
         {serverTask("T1", "theirs")},
         {{"region", fnd::Value("EU")}},
         true,
         "T1=mine,T3=k,T9=new"},
        // One item that cannot be stored (a full disk) keeps every row as it was.
        {"a failed item",
         {serverTask("T4", "k"), serverTask("T5", "bad")},
         {{"region", fnd::Value("EU")}},
         false,
         "T1=mine,T2=k,T3=k,T9=new"},
    };
    ASSERT_TRUE(
        write("create trigger refuse_bad_task before insert on north_sales_Task when new.code = 'bad' "
              "begin select raise(abort, 'disk full'); end"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(storeReceivedAndUnsent());
        fnd::Array items;
        for (const auto& item : c.received) items.push_back(fnd::Value(item));
        EXPECT_EQ(store->cacheItemsFromArray(items, c.fieldValues, askedNow()), c.stored);
        EXPECT_EQ(tasks(), c.tasks);
        EXPECT_EQ(unsent(), "T1,T9");
    }

    // Received item dictionaries are sorted out the same way, by client id
    // or, without one, by id.
    const fnd::Array dictionaries = {
        fnd::Value(fnd::Dictionary{{"headers", fnd::Value(fnd::Dictionary{{"clientId", fnd::Value("T1")}})}}),
        fnd::Value(fnd::Dictionary{{"headers", fnd::Value(fnd::Dictionary{{"id", fnd::Value("T9")}})}}),
        fnd::Value(fnd::Dictionary{{"headers", fnd::Value(fnd::Dictionary{{"clientId", fnd::Value("T2")}})}}),
    };
    EXPECT_EQ(pendingLeftOut(dictionaries), std::optional<fnd::Array>(fnd::Array{dictionaries[2]}));

    // Events that cannot be read say nothing of what waits: nothing is kept
    // as safe to replace, and the cache stores nothing.
    ASSERT_NO_FATAL_FAILURE(storeReceivedAndUnsent());
    ASSERT_TRUE(write("alter table zelmore_events rename to zelmore_events_aside"));
    EXPECT_EQ(pendingLeftOut(dictionaries), std::nullopt);
    EXPECT_FALSE(store->cacheItemsFromArray({fnd::Value(serverTask("T1", "theirs"))}, {}, askedNow()));
    EXPECT_EQ(tasks(), "T1=mine,T2=k,T3=k,T9=new");
    ASSERT_TRUE(write("alter table zelmore_events_aside rename to zelmore_events"));
}

// A store of the release before kept no base for a waiting change (no
// TQM_unsentBases at all). It opens, its waiting change stays with its
// event, a copy that arrives leaves the change as it is, and the next local
// change is written as any.
TEST_F(UnsentChangeTest, AStoreWithAWaitingChangeAndNoRecordedBaseKeepsAndSendsIt) {
    ASSERT_NO_FATAL_FAILURE(storeReceivedAndUnsent());
    ASSERT_TRUE(write("drop table TQM_unsentBases"));
    store->closeDatabase();
    ASSERT_TRUE(openWithSchemas(kUnsentChangeSchemas));
    EXPECT_EQ(readOne("select count(*) from TQM_unsentBases"), "0");
    EXPECT_EQ(tasks(), "T1=mine,T2=k,T3=k,T9=new");
    EXPECT_EQ(unsent(), "T1,T9");

    fnd::Array stored;
    ASSERT_TRUE(store->saveReceivedItems({fnd::Value(serverTask("T1", "k", "US"))}, stored));
    ASSERT_TRUE(store->cacheItemsFromArray({fnd::Value(serverTask("T1", "k", "US"))}, {}, 0));
    EXPECT_EQ(tasks(), "T1=mine,T2=k,T3=k,T9=new");
    EXPECT_EQ(readOne("select region from north_sales_Task where h_clientId = 'T1'"), "EU");
    EXPECT_EQ(unsent(), "T1,T9");

    ASSERT_TRUE(store->transactCreateOrUpdateWithItem(serverTask("T1", "mine again")));
    EXPECT_EQ(readOne("select code from north_sales_Task where h_clientId = 'T1'"), "mine again");
    EXPECT_EQ(unsent(), "T1,T9");
}

// A store of the release before kept the base of every change for good.
// At open the bases no waiting change holds go (a change answered long ago,
// an item gone); the waiting change's stays.
TEST_F(UnsentChangeTest, BasesNoWaitingChangeHoldsAreRemovedAtOpen) {
    ASSERT_NO_FATAL_FAILURE(storeReceivedAndUnsent());
    ASSERT_TRUE(write("insert into TQM_unsentBases (tableName, clientId, base) values ('north_sales_Task', 'T2', "
                      "'{}'), ('north_sales_Task', 'GONE', '{}')"));
    store->closeDatabase();
    ASSERT_TRUE(openWithSchemas(kUnsentChangeSchemas));
    EXPECT_EQ(readOne("select group_concat(clientId) from TQM_unsentBases"), "T1");
    EXPECT_EQ(unsent(), "T1,T9");
}

// A note of a send whose answer had not been settled when the process
// ended: while a change of the item waits it stays (the server may hold what
// was sent); with none waiting the answer came, and the note goes at open,
// so the item's next change merges the copies that come.
TEST_F(UnsentChangeTest, ANoteOfASendNoWaitingChangeHoldsIsRemovedAtOpen) {
    ASSERT_NO_FATAL_FAILURE(storeReceivedAndUnsent());
    ASSERT_TRUE(write("insert into TQM_sentChanges (clientId, eventId, heldCopy) values ('T1', 1, '{}'), ('T2', 2, "
                      "'{}')"));
    store->closeDatabase();
    ASSERT_TRUE(openWithSchemas(kUnsentChangeSchemas));
    EXPECT_EQ(readOne("select group_concat(clientId) from TQM_sentChanges"), "T1");
    EXPECT_EQ(unsent(), "T1,T9");
}

// A waiting change taken over a newer copy writes the merged row, the new
// base and the reopened submit event in one transaction: a failure at any of
// them leaves all three as they were, and the copy lands whole next time.
TEST_F(UnsentChangeTest, AWaitingChangeTakenOverANewerCopyIsWholeOrNotAtAll) {
    const auto state = [&] {
        return readOne(
                   "select code || '/' || region from north_sales_Task where h_clientId = 'T1'") +
               " | " + readOne("select ifnull(group_concat(base), '') from TQM_unsentBases where clientId = 'T1'") +
               " | " +
               readOne("select group_concat(clientId || ':' || eventStatus || ':' || submitAction) from "
                       "(select * from zelmore_events order by clientId)");
    };
    for (const char* table : {"north_sales_Task", "TQM_unsentBases", "zelmore_events"}) {
        SCOPED_TRACE(table);
        ASSERT_NO_FATAL_FAILURE(storeReceivedAndUnsent());  // T1's base: k/EU
        // The submit is under way: the merge opens it again.
        ASSERT_TRUE(write("update zelmore_events set eventStatus = 2 where clientId = 'T1'"));
        const std::string before = state();
        for (const char* when : {"insert", "update"})
            ASSERT_TRUE(write(std::string("create trigger cut_") + when + " before " + when + " on " + table +
                              " begin select raise(abort, 'cut'); end"));
        fnd::Array stored;
        EXPECT_FALSE(store->saveReceivedItems({fnd::Value(serverTask("T1", "k", "US"))}, stored));
        EXPECT_EQ(state(), before);
        ASSERT_TRUE(write("drop trigger cut_insert") && write("drop trigger cut_update"));

        ASSERT_TRUE(store->saveReceivedItems({fnd::Value(serverTask("T1", "k", "US"))}, stored));
        EXPECT_EQ(readOne("select code || '/' || region from north_sales_Task where h_clientId = 'T1'"),
                  "mine/US");
        EXPECT_NE(readOne("select base from TQM_unsentBases where clientId = 'T1'").find("US"), std::string::npos);
        EXPECT_EQ(readOne("select eventStatus from zelmore_events where clientId = 'T1' and eventType = 0"),
                  "0");
    }
}

// A copy older than the one a waiting change stands over (a slow poll's
// answer after a getItems': stamped before it, or of the same second and
// asked before it arrived) neither takes the change on top nor becomes its
// base: the change stays over the newer copy.
TEST_F(UnsentChangeTest, ACopyOlderThanAWaitingChangesBaseLeavesTheChangeOverItsBase) {
    const auto stamped = [](const char* region, const char* at, const char* revision) {
        auto copy = serverTask("T1", "k", region);
        copy->header()->setValueForKey("updatedAt", fnd::Value(at));
        copy->header()->setValueForKey("revisionId", fnd::Value(revision));
        return fnd::Value(copy);
    };
    const char* late = "2026-03-01T10:05:00Z";
    struct Case {
        const char* name;
        const char* olderAt;  // "updatedAt" of the older answer
        bool askedBefore;     // its request went out before the newer copy arrived
    };
    const Case cases[] = {{"stamped before", "2026-03-01T10:00:00Z", false}, {"the same second", late, true}};
    sync->synced = true;  // past the first download: each row's write is numbered
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write("delete from north_sales_Task"));
        ASSERT_TRUE(write("delete from zelmore_events"));
        ASSERT_TRUE(write("delete from TQM_unsentBases"));
        tq::TQMDataManager::WriteSpans ownWrites;
        const tq::TQMDataManager::AskedAt asked{askedNow(), &ownWrites};
        fnd::Array stored;
        ASSERT_TRUE(store->saveReceivedItems({stamped("US", late, "r2")}, stored));
        ASSERT_TRUE(store->transactCreateOrUpdateWithItem(serverTask("T1", "mine", "US")));
        ASSERT_TRUE(store->saveReceivedItems({stamped("EU", c.olderAt, "r1")}, stored,
                                             tq::TQMDataManager::CopyTimes::ServerStamped,
                                             c.askedBefore ? std::optional(asked) : std::nullopt));
        EXPECT_EQ(readOne("select code || '/' || region from north_sales_Task where h_clientId = 'T1'"), "mine/US");
        EXPECT_EQ(readOne("select base from TQM_unsentBases where clientId = 'T1'").find("EU"), std::string::npos);
        EXPECT_EQ(unsent(), "T1");
    }
}

// A whole-type reply replaces only the rows it is the one source of: a row
// absent from it goes, unless another path wrote it (an unsent change, a
// change sent and not yet polled, one stored since the request was made),
// and only from the table of the type it was given. A type the store makes
// is never replaced.
TEST_F(UnsentChangeTest, AWholeTypeReplaceRemovesOnlyRowsTheReplyIsTheOneSourceOf) {
    fnd::testing::ScopedManualClock clock;
    ASSERT_NO_FATAL_FAILURE(storeReceivedAndUnsent());
    // T3 and T6 stored before the request; T6 sent from the device and not
    // yet polled.
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(serverTask("T6", "sent"))}));
    ASSERT_TRUE(store->openReceiveEvent("T6", "tx-6"));
    auto note = tq::TQMItem::initWithType("Note", {{"text", fnd::Value("keep")}}, std::nullopt);
    note->header()->setClientId("N1");
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(note)}));
    clock->advance(5);
    const auto asked = store->writeMark();
    // T7 changed on the server after it answered, and polled before the reply came.
    clock->advance(1);
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(serverTask("T7", "polled"))}));
    clock->advance(1);

    EXPECT_TRUE(
        store->replaceItemsOfType("Task",
                                  {fnd::Value(serverTask("T1", "theirs")),
                                   fnd::Value(serverTask("T2", "new")), fnd::Value(serverTask("T4", "k"))},
                                  asked));
    EXPECT_EQ(tasks(), "T1=mine,T2=new,T4=k,T6=sent,T7=polled,T9=new");
    EXPECT_EQ(unsent(), "T1,T9");
    EXPECT_EQ(readOne("select count(*) from north_sales_Note"), "1");

    // A schema the store registers under a name of its own, over the Task
    // table, and a type whose table is a view: neither is replaced, and no
    // row goes.
    auto decorated = tq::TQMItemSchema::initWithJSONString(kUnsentChangeSchemas[0]);
    store->addItemSchema(decorated, "DecoratedTask");
    EXPECT_TRUE(store->storeMakesType("DecoratedTask"));
    EXPECT_FALSE(store->replaceItemsOfType("DecoratedTask", {}, store->writeMark()));
    EXPECT_FALSE(store->storeMakesType("Task"));
    ASSERT_TRUE(write("drop table north_sales_Note"));
    ASSERT_TRUE(write("create view north_sales_Note as select * from north_sales_Task"));
    EXPECT_TRUE(store->storeMakesType("Note"));
    EXPECT_FALSE(store->replaceItemsOfType("Note", {}, store->writeMark()));
    EXPECT_EQ(tasks(), "T1=mine,T2=new,T4=k,T6=sent,T7=polled,T9=new");
}

// The store is its identity's own: a truncation empties the type of what
// the server sent, never of a change the device has yet to send.
TEST_F(UnsentChangeTest, ATruncationKeepsTheRowsOfUnsentChangesWithTheirEvents) {
    fnd::testing::NotificationRecorder discarded(tq::TQMDataManager::kUnsentChangesDiscardedNotification);
    ASSERT_NO_FATAL_FAILURE(storeReceivedAndUnsent());
    // T9's submit is on its way (pending); T7 a deletion on the device whose
    // row is gone; N1 a change of another type.
    ASSERT_TRUE(write("update zelmore_events set eventStatus = 2 where clientId = 'T9'"));
    store->openSubmitEvent("T7", "Task", "Delete");
    auto note = tq::TQMItem::initWithType("Note", {{"text", fnd::Value("keep")}}, std::nullopt);
    note->header()->setClientId("N1");
    ASSERT_TRUE(store->transactCreateOrUpdateWithItem(note));
    const std::string events = readOne(
        "select group_concat(clientId || ':' || eventStatus || ':' || submitAction) from "
        "(select * from zelmore_events order by clientId)");

    EXPECT_TRUE(store->truncateType("Task"));
    fnd::testing::drainMainQueue();
    EXPECT_EQ(tasks(), "T1=mine,T9=new");
    EXPECT_EQ(unsent(), "N1,T1,T7,T9");
    EXPECT_EQ(readOne("select group_concat(clientId || ':' || eventStatus || ':' || submitAction) from "
                      "(select * from zelmore_events order by clientId)"),
              events);
    EXPECT_EQ(readOne("select count(*) from north_sales_Note"), "1");
    // What the server sends next does not replace them.
    ASSERT_TRUE(store->cacheItemsFromArray(
        {fnd::Value(serverTask("T1", "theirs")), fnd::Value(serverTask("T2", "k"))}, {}, askedNow()));
    EXPECT_EQ(tasks(), "T1=mine,T2=k,T9=new");

    // With nothing unsent the type is emptied.
    ASSERT_TRUE(write("delete from zelmore_events"));
    EXPECT_TRUE(store->truncateType("Task"));
    EXPECT_EQ(tasks(), "");
    // Nothing was discarded: nothing to tell.
    fnd::testing::drainMainQueue();
    EXPECT_EQ(discarded.count(), 0u);
}

// Who wrote a row last before the server's "blue lake" for it arrives, in
// answer to a request made after the row's first copy was stored.
enum class LastWriter {
    Reply,       // the server, before the request: the reply is the newer copy
    Poll,        // a poll, after the request was made
    SentEdit,    // a local edit, sent and not yet polled (its receive event)
    UnsentEdit,  // a local edit not yet sent (its submit event)
};
struct WriterRow {
    const char* name;
    LastWriter writer;
    const char* replaced;  // the row's name after the whole-type replace or the cache
    const char* absent;    // ... after either, when the reply leaves the row out
    const char* saved;     // ... after the server's item is received (getItems, poll)
    const char* deleted;   // ... after the server's deletion is received
};
void PrintTo(const WriterRow& row, std::ostream* out) {
    *out << row.name;
}

// Spots, after the first download, with word search kept.
class SpotRowTest : public UnsentChangeTest {
  protected:
    void SetUp() override {
        UnsentChangeTest::SetUp();
        if (HasFatalFailure()) return;
        sync->synced = true;
        sync->wordLookup = true;
        // As the first download's optimization leaves a store: its word
        // tables recorded current.
        store->regenerateWordLookupsOfAnOlderFold();
    }
    // A server copy (storetest::spotCopy).
    static std::shared_ptr<tq::TQMItem> spot(const std::string& clientId, const std::string& name,
                                             const std::string& server = "") {
        return storetest::spotCopy(clientId, name, server);
    }
    std::string nameOf(const std::string& clientId) {
        return readOne("select name from north_geo_Spot where h_clientId = '" + clientId + "'");
    }
    // The two writers of a reply to a request: the whole-type replace and
    // the cache by field values (the items of area "x").
    using ReplyWrite = std::function<bool(const fnd::Array&, tq::TQMDataManager::WriteMark)>;
    std::vector<std::pair<const char*, ReplyWrite>> replyWriters() {
        return {
            {"replace",
             [this](const fnd::Array& items, tq::TQMDataManager::WriteMark asked) {
                 return store->replaceItemsOfType("Spot", items, asked);
             }},
            {"cache",
             [this](const fnd::Array& items, tq::TQMDataManager::WriteMark asked) {
                 return store->cacheItemsFromArray(items, {{"area", fnd::Value("x")}}, asked);
             }},
        };
    }
    // A new process over the same file.
    void reopen() {
        store->closeDatabase();
        store = std::make_shared<tq::TQMDataManager>();
        ASSERT_TRUE(open());
        tq::StoreServices::setShared(store);
    }
    // The file as the release before this order of writes left it: its
    // entries in TQM_rowWrites (without their server times in the release
    // before that one), numbered by triggers of its own.
    void becomeEarlierRelease(bool withTimes) {
        const std::string times = withTimes ? ", serverUpdatedAt" : "";
        ASSERT_TRUE(
            write("CREATE TABLE TQM_rowWrites (writeNumber INTEGER PRIMARY KEY, tableName text, clientId "
                  "text" +
                  times + (withTimes ? " text" : "") + ", UNIQUE (tableName, clientId))"));
        ASSERT_TRUE(write("INSERT INTO TQM_rowWrites SELECT writeNumber, tableName, clientId" + times +
                          " FROM TQM_writeOrder WHERE serverId IS NULL"));
        for (const char* sql :
             {"DROP TRIGGER tqm_order_written_north_geo_Spot",
              "DROP TRIGGER tqm_order_removed_north_geo_Spot",
              "CREATE TRIGGER tqm_written_north_geo_Spot AFTER INSERT ON north_geo_Spot BEGIN INSERT OR "
              "REPLACE INTO TQM_rowWrites (tableName, clientId) VALUES ('north_geo_Spot', new.h_clientId); "
              "END",
              "CREATE TRIGGER tqm_removed_north_geo_Spot AFTER DELETE ON north_geo_Spot BEGIN INSERT OR "
              "REPLACE INTO TQM_rowWrites (tableName, clientId) VALUES ('north_geo_Spot', old.h_clientId); "
              "END",
              "DROP TABLE TQM_writeOrder", "DROP TABLE TQM_writeCount", "DROP TABLE TQM_tableWrites"}) {
            ASSERT_TRUE(write(sql)) << sql;
        }
    }
    // The file rolled back to the release before this order of writes: it
    // keeps this release's tables and triggers (it knows nothing of them),
    // and makes its own, empty, beside them.
    void rollBackToEarlierRelease() {
        for (const char* sql :
             {"CREATE TABLE TQM_rowWrites (writeNumber INTEGER PRIMARY KEY, tableName text, clientId text, "
              "serverUpdatedAt text, UNIQUE (tableName, clientId))",
              "CREATE TRIGGER tqm_written_north_geo_Spot AFTER INSERT ON north_geo_Spot BEGIN INSERT OR "
              "REPLACE INTO TQM_rowWrites (tableName, clientId) VALUES ('north_geo_Spot', new.h_clientId); "
              "END",
              "CREATE TRIGGER tqm_removed_north_geo_Spot AFTER DELETE ON north_geo_Spot BEGIN INSERT OR "
              "REPLACE INTO TQM_rowWrites (tableName, clientId) VALUES ('north_geo_Spot', old.h_clientId); "
              "END"}) {
            ASSERT_TRUE(write(sql)) << sql;
        }
    }
    // The client ids word search finds for the word.
    std::string found(const std::string& word) {
        auto filter = store->wordLookupWithSearchText(word, "Spot", {"name"});
        if (!filter) return "<none>";
        const auto& value = filter->queryFilterClauses().at(0)->filterArray().at(0)->value();
        std::string ids;
        for (const auto& id : value.isArray() ? value.array() : fnd::Array{value})
            ids += (ids.empty() || id.stringValue().empty() ? "" : ",") + id.stringValue();
        return ids;
    }
};

class ReplyOverRowTest : public SpotRowTest, public ::testing::WithParamInterface<WriterRow> {
  protected:
    // P1 as the last writer left it; the time of the request is returned.
    tq::TQMDataManager::WriteMark writeRow(fnd::testing::ScopedManualClock& clock, LastWriter writer) {
        EXPECT_TRUE(store->saveItemsFromArray({fnd::Value(spot("P1", "old pond"))}));
        if (writer == LastWriter::SentEdit) {
            EXPECT_TRUE(store->saveItemsFromArray({fnd::Value(spot("P1", "green river"))}));
            EXPECT_TRUE(store->openReceiveEvent("P1", "tx-1"));
        } else if (writer == LastWriter::UnsentEdit) {
            EXPECT_TRUE(store->transactCreateOrUpdateWithItem(spot("P1", "green river")));
        }
        clock->advance(5);
        const auto asked = store->writeMark();
        clock->advance(1);
        if (writer == LastWriter::Poll) {
            EXPECT_TRUE(store->saveItemsFromArray({fnd::Value(spot("P1", "green river"))}));
        }
        clock->advance(1);
        return asked;
    }
    // The reply: P1 as the server held it when it answered, and P2.
    static fnd::Array reply() {
        return {fnd::Value(spot("P1", "blue lake")), fnd::Value(spot("P2", "red hill"))};
    }
    std::string name() { return nameOf("P1"); }
    // The row and what word search finds of both copies.
    void expectRow(const std::string& expected) {
        EXPECT_EQ(name(), expected);
        const bool newer = expected == "green river";
        EXPECT_EQ(found("green"), newer ? "P1" : "");
        EXPECT_EQ(found("lake"), expected == "blue lake" ? "P1" : "");
    }
};

// The whole-type replace and the cache by field values (the items of area
// "x") take the same rows.
TEST_P(ReplyOverRowTest, TheReplyTakesOnlyRowsItIsTheNewestCopyOf) {
    const WriterRow row = GetParam();
    fnd::testing::ScopedManualClock clock;
    const auto writes = replyWriters();
    for (const auto& [name, write] : writes) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(this->write("delete from north_geo_Spot"));
        ASSERT_TRUE(this->write("delete from zelmore_events"));
        ASSERT_TRUE(write(reply(), writeRow(clock, row.writer)));
        expectRow(row.replaced);
        EXPECT_EQ(readOne("select name from north_geo_Spot where h_clientId = 'P2'"), "red hill");

        ASSERT_TRUE(write({fnd::Value(spot("P2", "red hill"))}, writeRow(clock, row.writer)));
        expectRow(row.absent);
    }
}

// A received item or deletion comes in the server's order and wins over
// anything but a local change not yet sent.
TEST_P(ReplyOverRowTest, AServerSaveOrDeleteSparesOnlyAChangeNotYetSent) {
    const WriterRow row = GetParam();
    fnd::testing::ScopedManualClock clock;
    writeRow(clock, row.writer);
    const bool unsentEdit = row.writer == LastWriter::UnsentEdit;
    fnd::Array written;
    ASSERT_TRUE(store->saveReceivedItems(reply(), written));
    EXPECT_EQ(written.size(), unsentEdit ? 1u : 2u);
    expectRow(row.saved);

    ASSERT_NO_FATAL_FAILURE(writeRow(clock, row.writer));
    ASSERT_TRUE(store->deleteReceivedItems({fnd::Value(spot("P1", ""))}, written));
    EXPECT_EQ(written.size(), unsentEdit ? 0u : 1u);
    expectRow(row.deleted);
    EXPECT_EQ(unsent(), unsentEdit ? "P1" : "");
}

INSTANTIATE_TEST_SUITE_P(
    LastWriters, ReplyOverRowTest,
    ::testing::Values(
        WriterRow{"Reply", LastWriter::Reply, "blue lake", "<no row>", "blue lake", "<no row>"},
        WriterRow{"Poll", LastWriter::Poll, "green river", "green river", "blue lake", "<no row>"},
        WriterRow{"SentEdit", LastWriter::SentEdit, "green river", "green river", "blue lake", "<no row>"},
        WriterRow{"UnsentEdit", LastWriter::UnsentEdit, "green river", "green river", "green river",
                  "green river"}),
    [](const ::testing::TestParamInfo<WriterRow>& info) { return std::string(info.param.name); });

// Which copy is newer is told by the order of writes in the store, not the
// time of day: a wall clock set back after the request, or run ahead when
// the row was written, changes nothing.
TEST_F(SpotRowTest, TheOrderOfWritesNotTheClockTellsWhichCopyIsNewer) {
    struct Case {
        const char* name;
        double beforeRequest;  // the wall clock's jump before the request is made
        double afterRequest;   // ... after it, before the poll
        bool polled;           // a poll writes "green river" after the request
        const char* p1;
    };
    const Case cases[] = {
        // The poll's row is newer than the reply though its clock says earlier.
        {"clock set back", 0, -3600, true, "green river"},
        // The row was written ahead of the request's time, but before it.
        {"clock ran ahead", 3600, -3600, false, "blue lake"},
        {"steady clock, written a moment before", 0, 0, false, "blue lake"},
    };
    fnd::testing::ScopedManualClock clock;
    const auto writes = replyWriters();
    for (const auto& c : cases) {
        for (const auto& [name, write] : writes) {
            SCOPED_TRACE(std::string(c.name) + " " + name);
            ASSERT_TRUE(this->write("delete from zelmore_events"));
            ASSERT_TRUE(store->truncateType("Spot"));
            clock->jumpWallClock(c.beforeRequest);
            ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(spot("P1", "old pond"))}));
            clock->jumpWallClock(-c.beforeRequest);
            const auto asked = store->writeMark();
            clock->jumpWallClock(c.afterRequest);
            if (c.polled) {
                fnd::Array stored;
                ASSERT_TRUE(store->saveReceivedItems({fnd::Value(spot("P1", "green river"))}, stored));
            }
            ASSERT_TRUE(write({fnd::Value(spot("P1", "blue lake"))}, asked));
            clock->jumpWallClock(-c.afterRequest);
            EXPECT_EQ(nameOf("P1"), c.p1);
        }
    }
}

// Answers to different requests arrive out of the server's order (a slow
// poll's answer after a later getItems'): a received copy the server stamped
// earlier than the copy a row it would replace holds never replaces it,
// whichever writer of server copies wrote the row, and across a restart.
// Without both times, or when the device wrote the row last, the copy lands
// as it comes.
TEST_F(SpotRowTest, AReceivedCopyStampedBeforeTheRowsCopyNeverReplacesIt) {
    enum class Row {
        Received,        // received, as getItems writes
        BesideAFailure,  // received in a page where another item failed
        Cache,           // a reply, by field values
        Replace,         // a reply, the whole type
        OtherClientId,   // received under client id Q1, holding P1's server id
        DeviceWrite,     // received, then written by the device
        Restart,         // received, then the store opened anew over the file
        EarlierRelease,  // received by the release before this order of writes, then opened by this one
        OldestRelease,   // ... by the release before that, whose order of writes had no times
        RolledBack       // received by the release before this one after a rollback, then opened by this one
    };
    struct Case {
        const char* name;
        Row row;
        const char* rowStamp;   // "updatedAt" of the row's "green river" ("" none; "date:" as a date)
        const char* copyStamp;  // ... of the received "blue lake" that comes next
        const char* p1;         // P1's name afterwards
    };
    const char* early = "2026-03-01T10:00:00Z";
    const char* late = "2026-03-01T10:05:00Z";
    const Case cases[] = {
        {"a slow poll's older answer", Row::Received, late, early, "green river"},
        {"stamped as a date", Row::Received, "date:2026-03-01T10:05:00Z", early, "green river"},
        {"newer", Row::Received, early, late, "blue lake"},
        {"the same time", Row::Received, early, early, "blue lake"},
        {"a copy without a time", Row::Received, late, "", "blue lake"},
        {"a row without one", Row::Received, "", early, "blue lake"},
        {"another item of its page failed", Row::BesideAFailure, late, early, "green river"},
        {"a cached reply's row", Row::Cache, late, early, "green river"},
        {"a whole-type reply's row", Row::Replace, late, early, "green river"},
        {"the row holding its server id", Row::OtherClientId, late, early, "<no row>"},
        {"the device wrote last", Row::DeviceWrite, late, early, "blue lake"},
        {"after a restart", Row::Restart, late, early, "green river"},
        {"a store of the previous release", Row::EarlierRelease, late, early, "green river"},
        {"a store of a release without times", Row::OldestRelease, late, early, "blue lake"},
        {"received after a rollback", Row::RolledBack, late, early, "green river"},
    };
    const auto stamped = [](const std::string& clientId, const char* name, const std::string& stamp) {
        auto item = spot(clientId, name, "P1");
        if (stamp.rfind("date:", 0) == 0)
            item->header()->setValueForKey("updatedAt", fnd::Value(*fnd::Iso8601::parse(stamp.substr(5))));
        else if (!stamp.empty())
            item->header()->setValueForKey("updatedAt", fnd::Value(stamp));
        return item;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(store->truncateType("Spot"));
        const auto held = stamped(c.row == Row::OtherClientId ? "Q1" : "P1", "green river", c.rowStamp);
        fnd::Array stored;
        switch (c.row) {
            case Row::Cache:
                ASSERT_TRUE(store->cacheItemsFromArray({fnd::Value(held)}, {{"area", fnd::Value("x")}},
                                                       store->writeMark()));
                break;
            case Row::Replace:
                ASSERT_TRUE(store->replaceItemsOfType("Spot", {fnd::Value(held)}, store->writeMark()));
                break;
            case Row::RolledBack:
                // This release received it first; the earlier release, rolled
                // back to, received a newer copy and recorded its time.
                ASSERT_TRUE(store->saveReceivedItems({fnd::Value(stamped("P1", "old pond", early))}, stored));
                ASSERT_NO_FATAL_FAILURE(rollBackToEarlierRelease());
                ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(held)}));
                ASSERT_TRUE(write(std::string("UPDATE TQM_rowWrites SET serverUpdatedAt = '") + c.rowStamp +
                                  "' WHERE clientId = 'P1'"));
                break;
            case Row::BesideAFailure:
                ASSERT_TRUE(write(
                    "CREATE TRIGGER refuse_p3 BEFORE INSERT ON north_geo_Spot WHEN new.h_clientId = 'P3' "
                    "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
                EXPECT_FALSE(
                    store->saveReceivedItems({fnd::Value(held), fnd::Value(spot("P3", "dry well"))}, stored));
                ASSERT_TRUE(write("DROP TRIGGER refuse_p3"));
                break;
            default:
                ASSERT_TRUE(store->saveReceivedItems({fnd::Value(held)}, stored));
                ASSERT_EQ(stored.size(), 1u);
        }
        if (c.row == Row::DeviceWrite) {
            ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(spot("P1", "green river"))}));
        } else if (c.row == Row::Restart) {
            ASSERT_NO_FATAL_FAILURE(reopen());
        } else if (c.row == Row::EarlierRelease || c.row == Row::OldestRelease || c.row == Row::RolledBack) {
            if (c.row != Row::RolledBack) {
                ASSERT_NO_FATAL_FAILURE(becomeEarlierRelease(c.row == Row::EarlierRelease));
            }
            ASSERT_NO_FATAL_FAILURE(reopen());
            // The earlier order of writes and its triggers are gone; the
            // numbers go on from its largest.
            EXPECT_EQ(
                readOne("select count(*) from sqlite_master where name like 'tqm_written%' or name like "
                        "'tqm_removed%' or name = 'TQM_rowWrites'"),
                "0");
        }
        ASSERT_TRUE(store->saveReceivedItems(
            {fnd::Value(stamped("P1", "blue lake", c.copyStamp)), fnd::Value(spot("P2", "red hill"))},
            stored));
        const bool older = std::string(c.p1) != "blue lake";
        // The older copy counts as written, but is neither stored nor announced.
        EXPECT_EQ(stored.size(), older ? 1u : 2u);
        EXPECT_EQ(nameOf("P1"), c.p1);
        EXPECT_EQ(nameOf("Q1"), c.row == Row::OtherClientId ? "green river" : "<no row>");
        EXPECT_EQ(nameOf("P2"), "red hill");
        EXPECT_EQ(found("green"), older ? (c.row == Row::OtherClientId ? "Q1" : "P1") : "");
        EXPECT_EQ(found("lake"), older ? "" : "P1");
    }
}

// Every writer of a copy the device sent or received, with a change landing
// between its read and its write (the store's copy-write hook): what the row
// P1 (stored from the server as "old pond"), a row Q1, P1's events and word
// search hold afterwards. The submit's rows send P1 as changed on the device;
// the others write the server's "blue lake" for it, in answer to a request
// made after "old pond" was stored.
TEST_F(SpotRowTest, AChangeLandingBetweenAWritersReadAndItsWriteStands) {
    enum class Meanwhile {
        Edit,            // a local edit to "green river"
        Delete,          // a local delete
        Received,        // the server's newer "green river", received
        OtherClientId,   // the same, received under client id Q1 (its server id S-P1)
        DeleteAnswered,  // a local delete, sent and answered (no event left)
        ServerDelete     // the server's deletion, received
    };
    struct Case {
        const char*
            writer;  // submit build ("1"), submit answer ("2"), received (poll, getItems), replace, cache
        Meanwhile meanwhile;
        const char* p1;  // P1's name afterwards, "<no row>" when gone
        const char* q1;
        const char* events;  // P1's events: type:action, by id
        const char* lake;    // word search for "lake" and "green"
        const char* green;
    };
    const Case cases[] = {
        {"submit 1", Meanwhile::Edit, "green river", "<no row>", "0:Update", "", "P1"},
        {"submit 1", Meanwhile::Delete, "<no row>", "<no row>", "0:Delete", "", ""},
        // The change sent (to the same name) waits for its answer: the
        // server's newer copy may be the server's result of it, so it is
        // held for the answer and the row stays as it was sent.
        {"submit 1", Meanwhile::Received, "old pond", "<no row>", "0:Update", "", ""},
        {"submit 1", Meanwhile::OtherClientId, "old pond", "<no row>", "0:Update", "", ""},
        {"submit 2", Meanwhile::Edit, "green river", "<no row>", "0:Update", "", "P1"},
        {"submit 2", Meanwhile::Delete, "<no row>", "<no row>", "0:Delete", "", ""},
        // The server's copies come in its order: the later one is written.
        {"received", Meanwhile::Edit, "green river", "<no row>", "0:Update", "", "P1"},
        {"received", Meanwhile::Delete, "<no row>", "<no row>", "0:Delete", "", ""},
        {"received", Meanwhile::Received, "blue lake", "<no row>", "", "P1", ""},
        {"received", Meanwhile::OtherClientId, "blue lake", "<no row>", "", "P1", ""},
        {"replace", Meanwhile::Edit, "green river", "<no row>", "0:Update", "", "P1"},
        {"replace", Meanwhile::Delete, "<no row>", "<no row>", "0:Delete", "", ""},
        {"replace", Meanwhile::Received, "green river", "<no row>", "", "", "P1"},
        {"replace", Meanwhile::OtherClientId, "<no row>", "green river", "", "", "Q1"},
        {"cache", Meanwhile::Edit, "green river", "<no row>", "0:Update", "", "P1"},
        {"cache", Meanwhile::Delete, "<no row>", "<no row>", "0:Delete", "", ""},
        {"cache", Meanwhile::Received, "green river", "<no row>", "", "", "P1"},
        {"cache", Meanwhile::OtherClientId, "<no row>", "green river", "", "", "Q1"},
        // A row removed after the request stays removed; the server's word
        // comes in arrival order.
        {"received", Meanwhile::DeleteAnswered, "blue lake", "<no row>", "", "P1", ""},
        {"received", Meanwhile::ServerDelete, "blue lake", "<no row>", "", "P1", ""},
        {"replace", Meanwhile::DeleteAnswered, "<no row>", "<no row>", "", "", ""},
        {"replace", Meanwhile::ServerDelete, "<no row>", "<no row>", "", "", ""},
        {"cache", Meanwhile::DeleteAnswered, "<no row>", "<no row>", "", "", ""},
        {"cache", Meanwhile::ServerDelete, "<no row>", "<no row>", "", "", ""},
    };
    fnd::testing::ScopedManualClock clock;
    for (const auto& c : cases) {
        const std::string writer = c.writer;
        SCOPED_TRACE(writer + " " + std::to_string(static_cast<int>(c.meanwhile)));
        // Rows and their words go.
        ASSERT_TRUE(write("delete from zelmore_events"));
        ASSERT_TRUE(store->truncateType("Spot"));
        ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(spot("P1", "old pond"))}));
        const bool submit = writer.rfind("submit", 0) == 0;
        tq::TQMZelmoreEvents sent;
        if (submit) {
            ASSERT_TRUE(store->transactCreateOrUpdateWithItem(spot("P1", "old pond")));
            sent = store->attemptEventsOfType(tq::TQMZelmoreEvent::kSubmit);
            ASSERT_EQ(sent.size(), 1u);
        }
        clock->advance(5);
        const auto asked = store->writeMark();
        clock->advance(1);
        bool landed = false;
        tq::TQMDataManager::setCopyWriteHookForTesting([&](const std::string& name) {
            if (landed || name != (submit ? std::string("submit") : writer)) return;
            landed = true;
            switch (c.meanwhile) {
                case Meanwhile::Edit:
                    EXPECT_TRUE(store->transactCreateOrUpdateWithItem(spot("P1", "green river")));
                    break;
                case Meanwhile::Delete:
                case Meanwhile::DeleteAnswered:
                    EXPECT_TRUE(store->transactDeleteWithItem(spot("P1", "")));
                    if (c.meanwhile == Meanwhile::DeleteAnswered) {
                        EXPECT_TRUE(write("delete from zelmore_events where clientId = 'P1'"));
                    }
                    break;
                case Meanwhile::ServerDelete: {
                    fnd::Array deleted;
                    EXPECT_TRUE(store->deleteReceivedItems({fnd::Value(spot("P1", ""))}, deleted));
                    EXPECT_EQ(deleted.size(), 1u);
                    break;
                }
                case Meanwhile::Received:
                case Meanwhile::OtherClientId: {
                    fnd::Array stored;
                    const bool other = c.meanwhile == Meanwhile::OtherClientId;
                    EXPECT_TRUE(store->saveReceivedItems(
                        {fnd::Value(spot(other ? "Q1" : "P1", "green river", "P1"))}, stored));
                    break;
                }
            }
        });
        const fnd::Array reply = {fnd::Value(spot("P1", "blue lake"))};
        fnd::Array stored;
        if (submit) {
            EXPECT_TRUE(store->setSyncStatusOfSubmittedRows(tq::listOfEvents(sent), writer.substr(7)));
        } else if (writer == "received") {
            EXPECT_TRUE(store->saveReceivedItems(reply, stored));
        } else if (writer == "replace") {
            EXPECT_TRUE(store->replaceItemsOfType("Spot", reply, asked));
        } else {
            EXPECT_TRUE(store->cacheItemsFromArray(reply, {{"area", fnd::Value("x")}}, asked));
        }
        tq::TQMDataManager::setCopyWriteHookForTesting(nullptr);
        EXPECT_TRUE(landed);
        EXPECT_EQ(nameOf("P1"), c.p1);
        EXPECT_EQ(nameOf("Q1"), c.q1);
        EXPECT_EQ(
            readOne("select ifnull(group_concat(eventType || ':' || ifnull(submitAction, '')), '') from "
                    "(select * from zelmore_events where clientId = 'P1' order by eventId)"),
            c.events);
        EXPECT_EQ(found("lake"), c.lake);
        EXPECT_EQ(found("green"), c.green);
        // A submit marks only a row whose sent event is still there.
        if (submit && c.meanwhile == Meanwhile::Edit) {
            EXPECT_EQ(readOne("select h_syncStatus from north_geo_Spot where h_clientId = 'P1'"), "0");
        }
        if (submit && std::string(c.p1) == "old pond") {
            EXPECT_EQ(readOne("select h_syncStatus from north_geo_Spot where h_clientId = 'P1'"),
                      writer.substr(7));
        }
    }
}

// A row deleted after a request was made keeps every copy of its item in
// the reply out, whichever client id the copy carries (another, or none: it
// is then read under its server id), whatever removed the row; and a table
// whose name comes spelt in other letters keeps its order of writes.
TEST_F(SpotRowTest, ARowRemovedAfterTheRequestStaysRemovedWhateverTheReplysCopyCarries) {
    enum class Removal { ServerWord, Truncation, DeviceDeleteAnswered, None };
    struct Case {
        const char* name;
        Removal removal;
        const char* carries;  // the reply copy's client id ("" none)
        bool respelt;         // the schema received again with its community as "North"
        const char* holder;   // the client id of the row holding P1's server id afterwards ("" none)
    };
    const Case cases[] = {
        {"server's word, another client id", Removal::ServerWord, "Q1", false, ""},
        {"server's word, no client id", Removal::ServerWord, "", false, ""},
        {"truncation, another client id", Removal::Truncation, "Q1", false, ""},
        {"truncation, no client id", Removal::Truncation, "", false, ""},
        {"device delete answered, another client id", Removal::DeviceDeleteAnswered, "Q1", false, ""},
        {"device delete answered, no client id", Removal::DeviceDeleteAnswered, "", false, ""},
        {"the same client id, respelt table", Removal::ServerWord, "P1", true, ""},
        {"another client id, respelt table", Removal::ServerWord, "Q1", true, ""},
        // Nothing removed: the reply's copy lands under the client id it carries.
        {"nothing removed", Removal::None, "Q1", false, "Q1"},
        {"nothing removed, no client id", Removal::None, "", false, "S-P1"},
    };
    using Mark = tq::TQMDataManager::WriteMark;
    const auto writes = replyWriters();
    const std::string spotSchema = kUnsentChangeSchemas[2];
    for (const auto& c : cases) {
        for (const auto& [name, write] : writes) {
            SCOPED_TRACE(std::string(c.name) + " " + name);
            ASSERT_TRUE(this->write("delete from zelmore_events"));
            ASSERT_TRUE(store->truncateType("Spot"));
            std::string json = spotSchema;
            if (c.respelt) json.replace(json.find("\"north\""), 7, "\"North\"");
            ASSERT_TRUE(store->processItemSchema(tq::TQMItemSchema::initWithJSONString(json), json));
            ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(spot("P1", "old pond"))}));
            const Mark asked = store->writeMark();
            fnd::Array deleted;
            switch (c.removal) {
                case Removal::ServerWord:
                    ASSERT_TRUE(store->deleteReceivedItems({fnd::Value(spot("P1", ""))}, deleted));
                    ASSERT_EQ(deleted.size(), 1u);
                    break;
                case Removal::Truncation:
                    ASSERT_TRUE(store->truncateType("Spot"));
                    break;
                case Removal::DeviceDeleteAnswered:
                    ASSERT_TRUE(store->transactDeleteWithItem(spot("P1", "")));
                    ASSERT_TRUE(this->write("delete from zelmore_events where clientId = 'P1'"));
                    break;
                case Removal::None:
                    break;
            }
            auto copy = spot(c.carries, "blue lake", "P1");
            ASSERT_TRUE(write({fnd::Value(copy)}, asked));
            EXPECT_EQ(readOne("select ifnull(max(h_clientId), '') from north_geo_Spot where h_id = 'S-P1'"),
                      c.holder);
            EXPECT_EQ(found("lake"), c.holder);
        }
    }
    // Back to the spelling the other tests use.
    const std::string json = spotSchema;
    ASSERT_TRUE(store->processItemSchema(tq::TQMItemSchema::initWithJSONString(json), json));
}

// A received deletion keeps the server's time of the copy it removed: a
// slower copy the server stamped before that one stays out, under its
// client id or another holding its server id; one stamped later (the item
// made again on the server) lands, as does one without a time.
TEST_F(SpotRowTest, AReceivedDeletionKeepsOutCopiesStampedBeforeTheCopyItRemoved) {
    struct Case {
        const char* name;
        const char* carries;    // the late copy's client id
        const char* copyStamp;  // its "updatedAt" ("" none)
        bool lands;
    };
    const char* early = "2026-03-01T10:00:00Z";
    const char* late = "2026-03-01T10:05:00Z";
    const Case cases[] = {
        {"stamped before, same client id", "P1", early, false},
        {"stamped before, another client id", "Q1", early, false},
        {"stamped later", "P1", "2026-03-01T10:09:00Z", true},
        {"without a time", "P1", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(store->truncateType("Spot"));
        auto held = spot("P1", "green river");
        held->header()->setValueForKey("updatedAt", fnd::Value(late));
        fnd::Array stored;
        ASSERT_TRUE(store->saveReceivedItems({fnd::Value(held)}, stored));
        ASSERT_TRUE(store->deleteReceivedItems({fnd::Value(spot("P1", ""))}, stored));
        ASSERT_EQ(stored.size(), 1u);
        auto copy = spot(c.carries, "blue lake", "P1");
        if (*c.copyStamp) copy->header()->setValueForKey("updatedAt", fnd::Value(c.copyStamp));
        ASSERT_TRUE(store->saveReceivedItems({fnd::Value(copy)}, stored));
        EXPECT_EQ(stored.size(), c.lands ? 1u : 0u);
        EXPECT_EQ(readOne("select ifnull(max(name), '') from north_geo_Spot where h_id = 'S-P1'"),
                  c.lands ? "blue lake" : "");
    }
}

}  // namespace

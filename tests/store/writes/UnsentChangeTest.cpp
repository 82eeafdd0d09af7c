// What the server's word may not take: a local change still waiting to be
// submitted, when received rows replace a type's rows or a truncation
// empties the type.
#include <string>
#include <vector>

#include "../frame/StoreFixture.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/testing/NotificationRecorder.h"
#include "foundation/testing/RunLoopTesting.h"
#include "foundation/testing/ScopedManualClock.h"

namespace {

using storetest::StoreFixture;

const std::vector<const char*> kUnsentChangeSchemas = {
    R"({"type":"Task","category":"sales","community":"north","fields":[
        {"name":"code","dataType":"string"},{"name":"region","dataType":"string"}]})",
    R"({"type":"Note","category":"sales","community":"north","fields":[{"name":"text","dataType":"string"}]})",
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
        auto item = tq::TQMItem::initWithType("Task", {{"code", fnd::Value(code)}, {"region", fnd::Value(region)}},
                                              std::nullopt);
        item->header()->setClientId(clientId);
        item->header()->setId("S-" + clientId);
        return item;
    }
    // T1, T2 (EU) and T3 (US) received; T1 then changed on the device to
    // "mine" and T9 made on the device, neither sent yet.
    void storeReceivedAndUnsent() {
        ASSERT_TRUE(write("delete from north_sales_Task"));
        ASSERT_TRUE(write("delete from zelmore_events"));
        ASSERT_TRUE(store->saveItemsFromArray(
            {fnd::Value(serverTask("T1", "k")), fnd::Value(serverTask("T2", "k")), fnd::Value(serverTask("T3", "k", "US"))}));
        ASSERT_TRUE(store->transactCreateOrUpdateWithItem(serverTask("T1", "mine")));
        auto created =
            tq::TQMItem::initWithType("Task", {{"code", fnd::Value("new")}, {"region", fnd::Value("EU")}}, std::nullopt);
        created->header()->setClientId("T9");
        ASSERT_TRUE(store->transactCreateOrUpdateWithItem(created));
    }
    std::string tasks() {
        return readOne(
            "select ifnull(group_concat(h_clientId || '=' || code), '') from (select * from north_sales_Task order by "
            "h_clientId)");
    }
    std::string unsent() {
        return readOne(
            "select ifnull(group_concat(clientId), '') from (select clientId from zelmore_events where eventType = 0 "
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
        {"whole type", {serverTask("T1", "theirs"), serverTask("T4", "k")}, {}, true, "T1=mine,T2=k,T3=k,T4=k,T9=new"},
        // The matching rows are replaced, all but those changed on the device.
        {"by field value",
         {serverTask("T1", "theirs"), serverTask("T4", "k")},
         {{"region", fnd::Value("EU")}},
         true,
         "T1=mine,T3=k,T4=k,T9=new"},
        {"only unsent items", {serverTask("T1", "theirs")}, {{"region", fnd::Value("EU")}}, true, "T1=mine,T3=k,T9=new"},
        // One item that cannot be stored (a full disk) keeps every row as it was.
        {"a failed item",
         {serverTask("T4", "k"), serverTask("T5", "bad")},
         {{"region", fnd::Value("EU")}},
         false,
         "T1=mine,T2=k,T3=k,T9=new"},
    };
    ASSERT_TRUE(write(
        "create trigger refuse_bad_task before insert on north_sales_Task when new.code = 'bad' "
        "begin select raise(abort, 'disk full'); end"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(storeReceivedAndUnsent());
        fnd::Array items;
        for (const auto& item : c.received) items.push_back(fnd::Value(item));
        EXPECT_EQ(store->cacheItemsFromArray(items, c.fieldValues), c.stored);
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
    EXPECT_EQ(store->removeItemsPendingSubmit(dictionaries), std::optional<fnd::Array>(fnd::Array{dictionaries[2]}));

    // Events that cannot be read say nothing of what waits: nothing is kept
    // as safe to replace, and the cache stores nothing.
    ASSERT_NO_FATAL_FAILURE(storeReceivedAndUnsent());
    ASSERT_TRUE(write("alter table zelmore_events rename to zelmore_events_aside"));
    EXPECT_EQ(store->removeItemsPendingSubmit(dictionaries), std::nullopt);
    EXPECT_FALSE(store->cacheItemsFromArray({fnd::Value(serverTask("T1", "theirs"))}, {}));
    EXPECT_EQ(tasks(), "T1=mine,T2=k,T3=k,T9=new");
    ASSERT_TRUE(write("alter table zelmore_events_aside rename to zelmore_events"));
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
    const fnd::Date asked = clock->now();
    // T7 changed on the server after it answered, and polled before the reply came.
    clock->advance(1);
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(serverTask("T7", "polled"))}));
    clock->advance(1);

    EXPECT_TRUE(store->replaceItemsOfType(
        "Task", {fnd::Value(serverTask("T1", "theirs")), fnd::Value(serverTask("T2", "new")), fnd::Value(serverTask("T4", "k"))},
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
    EXPECT_FALSE(store->replaceItemsOfType("DecoratedTask", {}, clock->now()));
    EXPECT_FALSE(store->storeMakesType("Task"));
    ASSERT_TRUE(write("drop table north_sales_Note"));
    ASSERT_TRUE(write("create view north_sales_Note as select * from north_sales_Task"));
    EXPECT_TRUE(store->storeMakesType("Note"));
    EXPECT_FALSE(store->replaceItemsOfType("Note", {}, clock->now()));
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
    ASSERT_TRUE(store->cacheItemsFromArray({fnd::Value(serverTask("T1", "theirs")), fnd::Value(serverTask("T2", "k"))}, {}));
    EXPECT_EQ(tasks(), "T1=mine,T2=k,T9=new");

    // With nothing unsent the type is emptied.
    ASSERT_TRUE(write("delete from zelmore_events"));
    EXPECT_TRUE(store->truncateType("Task"));
    EXPECT_EQ(tasks(), "");
    // Nothing was discarded: nothing to tell.
    fnd::testing::drainMainQueue();
    EXPECT_EQ(discarded.count(), 0u);
}

}  // namespace

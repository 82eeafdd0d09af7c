/*
 * Writes received items to a SQLite store and checks the result twice, in the raw tables and
 * through the store's own reads. The usual subject is an Order, which a save spreads over its own
 * row in north_sales_Order, one row per block in north_block_Line and one row per list element in
 * TQM_lists. Saves that shrink a list, fail halfway or repeat an item must leave those three
 * tables in agreement, and so must deletes. The fixture opens the store with the schemas below
 * before each test. Tests that need the state after the first download set sync->synced themselves
 * before the call that depends on it.
 */
#include <mutex>
#include <string>
#include <vector>

#include "../frame/StoreFixture.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "foundation/Json.h"
#include "foundation/NotificationCenter.h"
#include "foundation/testing/RunLoopTesting.h"
#include "store/TQMChangeNotificationManager.h"

namespace {

using storetest::StoreFixture;

// Order brings together the field kinds that are stored differently: a list of blocks, a plain
// list, a date, and a block whose type comes from the item's own kind value. With kind set to
// "Line", the extra block lands in north_block_Line. Customer is a sales type with an ordinary
// field called parent_id, the same name as the column that links block rows to their owner; the
// dynamic block type test depends on that clash.
const std::vector<const char*> kSchemas = {
    R"({"type":"Line","category":"block","community":"north","fields":[
        {"name":"sku","dataType":"string"},{"name":"qty","dataType":"int"}]})",
    R"({"type":"Customer","category":"sales","community":"north","fields":[
        {"name":"name","dataType":"string"},{"name":"parent_id","dataType":"string"}]})",
    R"({"type":"Order","category":"sales","community":"north","fields":[
        {"name":"code","dataType":"string"},
        {"name":"lines","dataType":"list","listElementType":"block","blockType":"sales.Line"},
        {"name":"tags","dataType":"list"},
        {"name":"due","dataType":"date"},
        {"name":"kind","dataType":"string"},
        {"name":"extra","dataType":"block","blockType":"${kind}"}]})",
};

fnd::Dictionary line(const char* sku, int qty) {
    return fnd::Dictionary{{"sku", fnd::Value(sku)}, {"qty", fnd::Value(qty)}};
}

class ItemWriteTest : public StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so this one has to
        // stop by itself before it uses the store.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(openWithSchemas(kSchemas));
    }
    // Builds an unsaved Order. The code is derived from the client id, so "O1" gives "K-O1". An
    // empty client id is passed on as it is, which lets a test leave the server id as the only id.
    std::shared_ptr<tq::TQMItem> order(const std::string& clientId, const fnd::Array& lines,
                                       const fnd::Value& tags = fnd::Value()) {
        fnd::Dictionary data{{"code", fnd::Value("K-" + clientId)}, {"lines", fnd::Value(lines)}};
        // A nil value means no tags key in the data at all, which is not the same as an empty
        // list.
        if (!tags.isNil()) data["tags"] = tags;
        auto item = tq::TQMItem::initWithType("Order", data, std::nullopt);
        item->header()->setClientId(clientId);
        return item;
    }
    // The answer is text, so counts are compared with strings such as "1".
    std::string count(const std::string& sql) { return readOne(sql); }
    // logDBErrors adds the connection's error after the message.
    bool logged(const std::string& prefix) {
        for (const auto& l : log->lines()) {
            // rfind with start position 0 can match only at the beginning, so this is a prefix
            // test.
            if (l.rfind(prefix, 0) == 0) return true;
        }
        return false;
    }
    // Collects the first column only, in the order the statement gives. A test that expects
    // several rows in a fixed order has to say order by.
    std::vector<std::string> column(const std::string& sql) {
        std::vector<std::string> out;
        auto rows = store->executeSelect(sql);
        while (rows.next()) out.push_back(rows.stringForColumn(0));
        return out;
    }
};

// An item whose list read is cut at its time limit is not answered with part
// of its list: the read that reports failure reports it (as a result set's
// page read does), the one that cannot answers none.
TEST_F(ItemWriteTest, AnItemWhoseListReadIsCutAnswersFailureNotPartOfItsList) {
    fnd::Array tags;
    for (int i = 0; i < 20000; ++i) tags.push_back(fnd::Value("t" + std::to_string(i)));
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(order("O1", {fnd::Value(line("a", 1))}, fnd::Value(tags)))},
                                          false));
    const auto schema = store->itemSchemaByNameForItemType("Order");
    const std::string sql = "select * from north_sales_Order";
    {
        // The one-row read ends before the limit is first looked at; the
        // list's 20,000 rows do not.
        const storetest::ScopedReadTimeLimit tiny(1e-6);
        EXPECT_FALSE(store->fetchItemsFromSqlQueryOrFailure(sql, schema, nullptr, true).has_value());
        EXPECT_EQ(store->itemOfType("Order", "O1"), nullptr);
    }
    // The limit ended with the scope above. The same read now succeeds with the full list, so the
    // failures came from the limit and not from the stored data.
    auto whole = store->fetchItemsFromSqlQueryOrFailure(sql, schema, nullptr, true);
    ASSERT_TRUE(whole.has_value());
    ASSERT_EQ(whole->size(), 1U);
    EXPECT_EQ(whole->front().objectAs<tq::TQMItem>()->dataDict().at("tags").array().size(), tags.size());
}

TEST_F(ItemWriteTest, ReceivedOrderComesBackWithBlocksListsAndDate) {
    // Three blocks on one order and one on the other let the checks below tell apart blocks that
    // are mixed up between parents.
    auto o1 = order("O1", {fnd::Value(line("a", 1)), fnd::Value(line("b", 2)), fnd::Value(line("c", 3))},
                    fnd::Value(fnd::Array{fnd::Value("a"), fnd::Value("b")}));
    o1->setValueForKey("due", fnd::Value(fnd::Date(1457000000.0)));
    auto o2 = order("O2", {fnd::Value(line("z", 9))});
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(o1), fnd::Value(o2)}, false));

    // A block row's client id is its parent's client id, a colon and its position from 0, so the
    // third line of O1 is O1:2.
    EXPECT_EQ(column("select h_clientId from north_block_Line order by h_clientId"),
              (std::vector<std::string>{"O1:0", "O1:1", "O1:2", "O2:0"}));
    // The list lives in TQM_lists and, as JSON text, in the row.
    EXPECT_EQ(readOne("select tags from north_sales_Order where h_clientId = 'O1'"), R"(["a","b"])");

    auto loaded = store->itemOfType("Order", "O1");
    ASSERT_NE(loaded, nullptr);
    auto lines = loaded->dataDict().at("lines");
    ASSERT_TRUE(lines.isArray());
    ASSERT_EQ(lines.array().size(), 3u);
    // The read must give the blocks back in list order, with the position also present in the
    // header as parent_sequence.
    for (int i = 0; i < 3; ++i) {
        auto block = lines.array()[static_cast<std::size_t>(i)].objectAs<tq::TQMItem>();
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->header()->clientId(), "O1:" + std::to_string(i));
        EXPECT_EQ(block->header()->valueForKey("parent_sequence").stringValue(), std::to_string(i));
    }
    EXPECT_EQ(loaded->dataDict().at("tags"), fnd::Value(fnd::Array{fnd::Value("a"), fnd::Value("b")}));
    // The date is held in the row as seconds, and the read turns it back into a Date because the
    // schema says so.
    EXPECT_EQ(readOne("select due from north_sales_Order where h_clientId = 'O1'"), "1457000000");
    EXPECT_EQ(loaded->valueForKey("due"), fnd::Value(fnd::Date(1457000000.0)));
    // Blocks and lists also load lazily for one item.
    auto one = store->blocksForField("lines", *loaded);
    EXPECT_EQ(one.size(), 3u);
    EXPECT_EQ(store->listsForField("tags", *loaded), (fnd::Array{fnd::Value("a"), fnd::Value("b")}));

    // Reading the whole type must still hand each order its own blocks: three for O1 and one for
    // O2 make the 4 expected below.
    auto all = store->allItemsOfType("Order");
    ASSERT_EQ(all.size(), 2u);
    std::size_t blocks = 0;
    for (const auto& v : all) {
        auto it = v.objectAs<tq::TQMItem>();
        auto value = it->dataDict().at("lines");
        ASSERT_TRUE(value.isArray()) << it->header()->clientId();
        blocks += value.array().size();
    }
    EXPECT_EQ(blocks, 4u);
}

TEST_F(ItemWriteTest, SkippedElementKeepsPositionsAndShorterListDropsTheRest) {
    // The number 42 is no block, so no row is written for it. The element after it keeps position
    // 2 instead of moving up to 1, and the save still succeeds.
    auto o1 = order("O1", {fnd::Value(line("a", 1)), fnd::Value(42), fnd::Value(line("c", 3))});
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(o1)}, false));
    EXPECT_EQ(column("select parent_sequence from north_block_Line order by parent_sequence"),
              (std::vector<std::string>{"0", "2"}));
    auto again = order("O1", {fnd::Value(line("a", 5))});
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(again)}, false));
    // Position and quantity are joined into one text: "05" is position 0 with qty 5. A single
    // result shows that the old row at position 0 was replaced and the one at position 2 removed.
    EXPECT_EQ(column("select parent_sequence || qty from north_block_Line"),
              (std::vector<std::string>{"05"}));
    // One written block goes back into the field as an array: the field is a list.
    EXPECT_TRUE(again->dataDict().at("lines").isArray());
}

TEST_F(ItemWriteTest, RowStatementBindsHostileValuesAndFillsClientIdFromServerId) {
    // With an empty client id and a server id, the row is stored under the server id, here S'1.
    // The quote in the id and the SQL text in code must both arrive as plain values.
    auto item = order("", {});
    item->header()->setId("S'1");
    item->setValueForKey("code", fnd::Value("x'); drop table north_sales_Order; --"));
    // No schema is registered for this type, so there is no table to write to. The item is skipped
    // with a log line and does not turn the answer of the save to false.
    auto unknown = tq::TQMItem::initWithItemSchema(nullptr, false);
    unknown->header()->setType("Nope");
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(item), fnd::Value(unknown)}, false));
    EXPECT_EQ(readOne("select code from north_sales_Order where h_clientId = 'S''1'"),
              "x'); drop table north_sales_Order; --");
    EXPECT_TRUE(
        logged("Failed to save item - unknown item type: Nope description: " + unknown->description()));
    // Saving again replaces the row as a whole.
    auto second = order("S'1", {});
    // With no data at all, code must become null. The result "1/null" means one row, with nothing
    // left over from the earlier save.
    second->setDataDict({});
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(second)}, false));
    EXPECT_EQ(count("select count(*) || '/' || ifnull(code, 'null') from north_sales_Order"), "1/null");
}

TEST_F(ItemWriteTest, FailedBlockRowFailsItsWholeItemButThePageCommits) {
    // The trigger makes SQLite refuse just the Line rows whose sku is "bad", so a failure can be
    // placed at a chosen block.
    ASSERT_TRUE(
        write("create trigger fail_line before insert on north_block_Line when new.sku = 'bad' "
              "begin select raise(abort, 'x'); end"));
    auto good = order("O1", {fnd::Value(line("a", 1))});
    // The good line comes first, so a block row for O2 has already been written when the second
    // one fails and has to be undone.
    auto bad = order("O2", {fnd::Value(line("ok", 1)), fnd::Value(line("bad", 2))});
    auto after = order("O3", {fnd::Value(line("b", 1))});
    // One failed item is enough for the answer false, even though the items before and after it
    // are stored.
    EXPECT_FALSE(store->saveItemsFromArray({fnd::Value(good), fnd::Value(bad), fnd::Value(after)}, false));
    // The failed item leaves neither its row nor the block row written before
    // the failing one; the items around it commit.
    EXPECT_EQ(column("select h_clientId from north_sales_Order order by 1"),
              (std::vector<std::string>{"O1", "O3"}));
    EXPECT_EQ(column("select h_clientId from north_block_Line order by 1"),
              (std::vector<std::string>{"O1:0", "O3:0"}));
    EXPECT_TRUE(logged("Failed to save item of type: Order description: " + bad->description()));
}

TEST_F(ItemWriteTest, DeleteRemovesRowsBlocksAndListsOfThePageOnly) {
    sync->synced = true;
    std::vector<std::shared_ptr<tq::TQMItem>> orders;
    // The id with a quote in it checks that the delete matches ids as values in all three tables.
    for (const char* id : {"O1", "O'3", "O2"}) {
        orders.push_back(order(id, {fnd::Value(line("a", 1)), fnd::Value(line("b", 2))},
                               fnd::Value(fnd::Array{fnd::Value("t")})));
    }
    ASSERT_TRUE(store->saveItemsFromArray(
        {fnd::Value(orders[0]), fnd::Value(orders[1]), fnd::Value(orders[2])}, false));
    // Starts as false, so the test also fails if the queue never runs the block. The delete works
    // on the connection the queue hands in.
    bool ok = false;
    store->writerQueue()->inDatabase([&](tq::SqlDatabase& db) {
        ok = store->executeDeleteForItems({fnd::Value(orders[0]), fnd::Value(orders[1])}, db);
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(column("select h_clientId from north_sales_Order"), (std::vector<std::string>{"O2"}));
    EXPECT_EQ(column("select distinct parent_id from north_block_Line"), (std::vector<std::string>{"O2"}));
    EXPECT_EQ(column("select distinct clientId from TQM_lists"), (std::vector<std::string>{"O2"}));
}

TEST_F(ItemWriteTest, DynamicBlockTypeDeletesOnlyFromRegisteredBlockTables) {
    // This customer's parent_id equals the client id of the order deleted below. A delete by
    // parent_id in the Customer table would take it away.
    ASSERT_TRUE(write("insert into north_sales_Customer (h_clientId, parent_id) values ('C1', 'O1')"));
    // This order is never saved; the delete works from the values the item carries. Its kind names
    // Customer, which is a registered type but not a block type, so that table must be left alone.
    auto o1 = order("O1", {});
    o1->setValueForKey("kind", fnd::Value("Customer"));
    auto o2 = order("O2", {});
    // The counterpart: Line is a block type, so the row written for extra has to go with its
    // order.
    o2->setValueForKey("kind", fnd::Value("Line"));
    o2->setValueForKey("extra", fnd::Value(line("x", 1)));
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(o2)}, false));
    ASSERT_EQ(count("select count(*) from north_block_Line where parent_fieldName = 'extra'"), "1");
    bool ok = false;
    store->writerQueue()->inDatabase([&](tq::SqlDatabase& db) {
        ok = store->executeDeleteForItems({fnd::Value(o1), fnd::Value(o2)}, db);
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(count("select count(*) from north_sales_Customer"), "1");
    EXPECT_EQ(count("select count(*) from north_block_Line"), "0");
}

// During the first download too: a row sent twice, or written again by a
// download a kill cut short, keeps only its last list.
TEST_F(ItemWriteTest, ListRowsBeyondTheListGoDuringTheFirstDownloadAndAfter) {
    // A failed ASSERT leaves only the lambda, so each call is wrapped in ASSERT_NO_FATAL_FAILURE
    // to stop the test as well.
    auto save = [&](fnd::Array tags) {
        ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(order("O1", {}, fnd::Value(tags)))}, false));
    };
    // The number 3 is stored as the text "3", as list values are kept as text.
    ASSERT_NO_FATAL_FAILURE(save({fnd::Value("a"), fnd::Value(3), fnd::Value("c")}));
    EXPECT_EQ(column("select listValue from TQM_lists order by listIndex"),
              (std::vector<std::string>{"a", "3", "c"}));
    ASSERT_NO_FATAL_FAILURE(save({fnd::Value("x")}));
    EXPECT_EQ(column("select listValue from TQM_lists order by listIndex"), (std::vector<std::string>{"x"}));
    // Grows the list to two rows again, so that the save after the switch to the synced state has
    // one row to drop.
    ASSERT_NO_FATAL_FAILURE(save({fnd::Value("x"), fnd::Value("b")}));
    sync->synced = true;
    ASSERT_NO_FATAL_FAILURE(save({fnd::Value("y")}));
    EXPECT_EQ(column("select listValue from TQM_lists order by listIndex"), (std::vector<std::string>{"y"}));
}

// An ordinary list field that arrives holding an element of another kind
// (a null, a list, an object) or as no list at all: its texts are still
// rows a filter finds, and it reads back as those texts, an empty list when
// there are none.
TEST_F(ItemWriteTest, AListWithElementsOfAnotherKindKeepsItsTextsAsRows) {
    // One tags value as sent, with the rows and the list that must come out of it.
    struct Case {
        const char* tags;      // as the server sends it
        const char* rows;      // its list rows, joined by "|"
        const char* readBack;  // the field after a read, as JSON
    };
    // Texts and numbers are kept, while nulls, lists and objects inside the list are dropped. A
    // string that itself holds a JSON list is read as that list, so "[\"a\", {}, 3]" gives the
    // rows a and 3. An object, a plain word or an empty string gives no rows and reads back as [].
    const std::vector<Case> cases = {
        {R"(["a", null, "b"])", "a|b", R"(["a","b"])"},
        {R"([["x"], "a", {"path": "/G"}])", "a", R"(["a"])"},
        {R"("[\"a\", {}, 3]")", "a|3", R"(["a","3"])"},
        {R"({"a": 1})", "", "[]"},
        {R"("a")", "", "[]"},
        {R"("")", "", "[]"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tags);
        // Each case gets its own id, so the rows of one case cannot be counted in the next.
        const std::string id = "S" + std::to_string(n++);
        // The item is put together as JSON text and parsed, so tags reaches the store in the shape
        // it has in a download and not as a value built by the test.
        const std::string sent = R"([{"headers": {"type": "Order", "id": ")" + id + R"(", "clientId": ")" + id +
                                 R"("}, "data": {"code": "c", "tags": )" + c.tags + "}}]";
        fnd::Array stored;
        ASSERT_TRUE(store->saveReceivedItems(store->itemInstancesForItemDictionaries(fnd::Json::parse(sent).array()),
                                             stored, tq::TQMDataManager::CopyTimes::Unknown));
        std::string rows;
        for (const auto& value : column("select listValue from TQM_lists where clientId = '" + id + "' order by listIndex"))
            rows += (rows.empty() ? "" : "|") + value;
        EXPECT_EQ(rows, c.rows);
        auto loaded = store->itemOfType("Order", id);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(fnd::Json::write(loaded->dataDict().at("tags")).value_or("<no list>"), c.readBack);
    }
}

TEST_F(ItemWriteTest, BatchIsAnnouncedOnlyAfterFirstSync) {
    // Waiting comes first: work still running could post to the main queue after it had been
    // drained.
    fnd::testing::waitUntilIdle();
    fnd::testing::drainMainQueue();  // posts of earlier tests
    storetest::ChangePostRecorder recorder;
    // Saved while the first download is not yet marked as done, so it must not be announced,
    // neither now nor together with the next save.
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(order("O1", {}))}, false));
    sync->synced = true;
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(order("O2", {}))}, false));
    const auto posts = recorder.drain();
    // Two saves, one post, and that post names O2 alone.
    ASSERT_EQ(posts.size(), 1u);
    auto changes = posts[0].dictionary().at("changes").dictionary().at("Order").dictionary();
    EXPECT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changes.count("O2"));
}

}  // namespace

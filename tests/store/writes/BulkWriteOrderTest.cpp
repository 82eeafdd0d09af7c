// The bulk writers' share of the order of writes: what a failure of their
// word tables undoes, block items at the top level of a reply, items parsed
// under their schema's earlier spelling, and a first download's pages.
#include <string>
#include <vector>

#include "BulkWriteFixture.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "store/sqlite/SqlDatabaseQueue.h"

namespace {

using storetest::StoreFixture;
using Mark = tq::TQMDataManager::WriteMark;

class BulkWriteOrderTest : public storetest::BulkWriteFixture {
  protected:
    void SetUp() override {
        BulkWriteFixture::SetUp();
        if (HasFatalFailure()) return;
        sync->synced = true;
    }
};

const std::vector<const char*> kBulkWriteSpotSchemas = {
    R"({"type":"Spot","category":"geo","community":"north","supportedOperations":["Create","Update","Delete"],"fields":[{"name":"area","dataType":"string"},
        {"name":"name","dataType":"string","searchIndexType":"UTF8Lucene","searchIndexName":"Names"}]})",
};

class BulkWriteOrderWordsTest : public storetest::StoreFixture {
  protected:
    void SetUp() override {
        StoreFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(openWithSchemas(kBulkWriteSpotSchemas));
        sync->synced = true;
        sync->wordLookup = true;
    }
    static std::shared_ptr<tq::TQMItem> spot(const std::string& clientId, const std::string& name,
                                             const std::string& server = "") {
        return storetest::spotCopy(clientId, name, server);
    }
    std::string nameOf(const std::string& clientId) {
        return readOne("select name from north_geo_Spot where h_clientId = '" + clientId + "'");
    }
};

// A writer whose word tables fail at the end undoes its rows, and numbers
// none of them: the removed row keeps its server id.
TEST_F(BulkWriteOrderWordsTest, WordsFailureInBulkWriterKeepsTheDeletionsServerId) {
    for (int writer = 0; writer < 4; ++writer) {
        SCOPED_TRACE("writer " + std::to_string(writer));
        ASSERT_TRUE(store->truncateType("Spot"));
        ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(spot("P1", "old pond"))}));
        const std::string words = readOne(
            "select name from sqlite_master where type = 'table' and name like '%word%' and name not like "
            "'%fts%' limit 1");
        ASSERT_NE(words, "<no row>");
        const Mark asked = store->writeMark();
        ASSERT_TRUE(store->deleteItems({fnd::Value(spot("P1", "old pond"))}));
        ASSERT_EQ(readOne("select serverId from TQM_writeOrder where clientId = 'P1'"), "S-P1");
        ASSERT_TRUE(write("CREATE TRIGGER refuse_poison BEFORE INSERT ON \"" + words +
                          "\" WHEN new.word LIKE 'poison%' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        fnd::Array stored;
        const fnd::Array page = {fnd::Value(spot("P1", "poison ivy"))};
        if (writer == 0) EXPECT_FALSE(store->saveReceivedItems(page, stored));
        if (writer == 1) EXPECT_FALSE(store->replaceItemsOfType("Spot", page, store->writeMark()));
        if (writer == 2) EXPECT_FALSE(store->cacheItemsFromArray(page, {}, store->writeMark()));
        if (writer == 3) EXPECT_FALSE(store->saveItemsFromArray(page));
        ASSERT_TRUE(write("DROP TRIGGER refuse_poison"));
        EXPECT_EQ(nameOf("P1"), "<no row>");
        // The removed row's entry still holds its server id.
        EXPECT_EQ(readOne("select ifnull(serverId, 'null') from TQM_writeOrder where clientId = 'P1'"),
                  "S-P1");
        // A reply to the request made before the deletion does not bring the row back under another client
        // id.
        EXPECT_TRUE(store->cacheItemsFromArray({fnd::Value(spot("Q1", "old pond", "P1"))}, {}, asked));
        EXPECT_EQ(nameOf("Q1"), "<no row>");
    }
}

// An undone page leaves no server time on the row's entry: a later copy
// stamped between the row's and the undone one's lands.
TEST_F(BulkWriteOrderWordsTest, WordsFailureInReceivedPageLeavesUndoneCopysTime) {
    const auto stamped = [](const char* name, const char* time) {
        auto item = spot("P1", name);
        item->header()->setValueForKey("updatedAt", fnd::Value(time));
        return item;
    };
    fnd::Array stored;
    ASSERT_TRUE(store->saveReceivedItems({fnd::Value(stamped("old pond", "2026-01-01T00:00:00Z"))}, stored));
    const std::string words = readOne(
        "select name from sqlite_master where type = 'table' and name like '%word%' and name not like "
        "'%fts%' limit 1");
    ASSERT_TRUE(write("CREATE TRIGGER refuse_poison BEFORE INSERT ON \"" + words +
                      "\" WHEN new.word LIKE 'poison%' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    EXPECT_FALSE(
        store->saveReceivedItems({fnd::Value(stamped("poison ivy", "2026-03-01T00:00:00Z"))}, stored));
    ASSERT_TRUE(write("DROP TRIGGER refuse_poison"));
    EXPECT_EQ(nameOf("P1"), "old pond");
    ASSERT_TRUE(
        store->saveReceivedItems({fnd::Value(stamped("green river", "2026-02-01T00:00:00Z"))}, stored));
    EXPECT_EQ(nameOf("P1"), "green river");
}

// A block item at the top level of a reply is stored as it comes, beside the
// reply's other items, whichever comes first.
TEST_F(BulkWriteOrderTest, BlockItemsAtTopLevel) {
    auto line = tq::TQMItem::initWithType("Line", {{"sku", fnd::Value("loose")}}, std::nullopt);
    line->header()->setClientId("L1");
    fnd::Array stored;
    EXPECT_TRUE(store->saveReceivedItems({fnd::Value(line), fnd::Value(task("T1", "one"))}, stored));
    EXPECT_EQ(codeOf("T1"), "one");
    EXPECT_TRUE(store->cacheItemsFromArray({fnd::Value(line), fnd::Value(task("T2", "two"))}, {},
                                           store->writeMark()));
    EXPECT_EQ(codeOf("T2"), "two");
    EXPECT_TRUE(store->cacheItemsFromArray({fnd::Value(task("T3", "three")), fnd::Value(line)}, {},
                                           store->writeMark()));
    EXPECT_EQ(codeOf("T3"), "three");
    EXPECT_EQ(triggers("north_sales_Task"), "2");
}

// Items parsed under the schema before it came again in other letters, then
// written by a bulk writer: every row is numbered, whichever spelling its
// item carries.
TEST_F(BulkWriteOrderTest, ItemsOfTheEarlierSpellingInABulkWriter) {
    for (int writer = 0; writer < 3; ++writer) {
        SCOPED_TRACE("writer " + std::to_string(writer));
        const char* lower = R"({"type":"Task","category":"sales","community":"north","fields":[
            {"name":"code","dataType":"string"},{"name":"region","dataType":"string"}]})";
        ASSERT_TRUE(store->processItemSchema(tq::TQMItemSchema::initWithJSONString(lower), lower));
        ASSERT_TRUE(store->truncateType("Task"));
        auto earlier = task("T1", "one");  // parsed under "north"
        ASSERT_EQ(earlier->itemSchema()->tableName(), "north_sales_Task");
        const char* upper = R"({"type":"Task","category":"sales","community":"North","fields":[
            {"name":"code","dataType":"string"},{"name":"region","dataType":"string"}]})";
        ASSERT_TRUE(store->processItemSchema(tq::TQMItemSchema::initWithJSONString(upper), upper));
        auto later = task("T2", "two");  // parsed under "North"
        ASSERT_EQ(later->itemSchema()->tableName(), "North_sales_Task");
        const Mark asked = store->writeMark();
        fnd::Array stored;
        if (writer == 0)
            ASSERT_TRUE(store->replaceItemsOfType("Task", {fnd::Value(earlier), fnd::Value(later)}, asked));
        if (writer == 1)
            ASSERT_TRUE(store->cacheItemsFromArray({fnd::Value(later), fnd::Value(earlier)}, {}, asked));
        if (writer == 2)
            ASSERT_TRUE(store->saveReceivedItems({fnd::Value(later), fnd::Value(earlier)}, stored));
        EXPECT_EQ(codeOf("T1"), "one");
        EXPECT_GT(number("north_sales_Task", "T1"), asked);
        EXPECT_GT(number("north_sales_Task", "T2"), asked);
        EXPECT_EQ(triggers("north_sales_Task"), "2");
        // A reply to a request made before keeps its copy out.
        EXPECT_TRUE(store->cacheItemsFromArray(
            {fnd::Value(task("T1", "old")), fnd::Value(task("X1", "old", "T1"))}, {}, asked));
        EXPECT_EQ(codeOf("T1"), "one");
        EXPECT_EQ(codeOf("X1"), "<no row>");
    }
}

// A first download's pages into a table no entry covers count as one write
// of the table each: no entry per row, a reply to a request made before
// keeps out every copy of the table, and the first write after the download
// numbers its rows one by one again. A table an entry covers is numbered by
// row throughout, and so is every table once the download is done.
TEST_F(BulkWriteOrderTest, FirstDownloadPagesCountAsOneWriteOfTheirTable) {
    sync->synced = false;
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(note("N1", "local"))}));  // an entry covers Note
    const Mark beforeDownload = store->writeMark();
    fnd::Array stored;
    ASSERT_TRUE(
        store->saveReceivedItems({fnd::Value(task("T1", "one")), fnd::Value(note("N2", "two"))}, stored));
    const Mark afterFirstPage = store->writeMark();
    ASSERT_TRUE(store->saveReceivedItems({fnd::Value(task("T2", "two")), fnd::Value(task("T1", "one again"))},
                                         stored));
    EXPECT_EQ(codeOf("T1"), "one again");
    EXPECT_EQ(codeOf("T2"), "two");
    EXPECT_EQ(readOne("select count(*) from TQM_writeOrder where tableName = 'north_sales_Task'"), "0");
    EXPECT_EQ(readOne("select writeNumber from TQM_tableWrites where tableName = 'north_sales_Task'"),
              std::to_string(store->writeMark()));
    EXPECT_GT(number("north_sales_Note", "N2"), beforeDownload);
    EXPECT_EQ(triggers("north_sales_Task"), "2");
    // Replies asked before the last page keep every Task copy out, and only
    // the Note copies written since.
    ASSERT_TRUE(store->cacheItemsFromArray(
        {fnd::Value(task("T1", "stale")), fnd::Value(task("T3", "new")), fnd::Value(note("N3", "new"))}, {},
        afterFirstPage));
    EXPECT_EQ(codeOf("T1"), "one again");
    EXPECT_EQ(codeOf("T3"), "<no row>");
    EXPECT_EQ(readOne("select text from north_sales_Note where h_clientId = 'N3'"), "new");
    // A local edit numbers its row; the table's later pages number theirs.
    ASSERT_TRUE(store->saveItemsFromArray({fnd::Value(task("T2", "edited"))}));
    ASSERT_TRUE(store->saveReceivedItems({fnd::Value(task("T4", "four"))}, stored));
    EXPECT_GT(number("north_sales_Task", "T4"), afterFirstPage);
    // Once synced, a table no entry covers is numbered row by row too.
    ASSERT_TRUE(store->truncateType("Task"));
    sync->synced = true;
    const Mark synced = store->writeMark();
    ASSERT_TRUE(store->saveReceivedItems({fnd::Value(task("T5", "five"))}, stored));
    EXPECT_GT(number("north_sales_Task", "T5"), synced);
    const Mark asked = store->writeMark();
    ASSERT_TRUE(store->cacheItemsFromArray({fnd::Value(task("T6", "six"))}, {}, asked));
    EXPECT_EQ(codeOf("T6"), "six");
}

}  // namespace

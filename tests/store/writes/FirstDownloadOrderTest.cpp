// The order of writes around a first download, as a host runs the store: a
// reply asked before a page, a page that fails or a process that stops
// between pages, other writers between pages, a store of the earlier release
// opened midway, the server's times as an earlier store wrote them, and a
// table name spelt in other letters.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "BulkWriteFixture.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "datamodel/TQMItemSchema.h"
#include "store/sqlite/SqlDatabaseQueue.h"

namespace {

using Mark = tq::TQMDataManager::WriteMark;

const char* const kEarly = "2026-03-01T10:00:00Z";
const char* const kLate = "2026-03-01T10:05:00Z";

class FirstDownloadOrderTest : public storetest::BulkWriteFixture {
  protected:
    void SetUp() override {
        BulkWriteFixture::SetUp();
        if (HasFatalFailure()) return;
        sync->synced = false;
    }
    // A server copy of a Task of region EU, stamped "updatedAt" when a
    // stamp is given.
    static std::shared_ptr<tq::TQMItem> task(const std::string& clientId, const std::string& code,
                                             const std::string& stamp = "") {
        auto item = BulkWriteFixture::task(clientId, code);
        if (!stamp.empty()) item->header()->setValueForKey("updatedAt", fnd::Value(stamp));
        return item;
    }
    bool page(const fnd::Array& items) {
        fnd::Array stored;
        return store->saveReceivedItems(items, stored);
    }
    long long number(const std::string& clientId) {
        return BulkWriteFixture::number("north_sales_Task", clientId);
    }
    // A new process over the same file: the store is opened before the
    // controller starts.
    void reopen() {
        store->closeDatabase();
        store = std::make_shared<tq::TQMDataManager>();
        ASSERT_TRUE(open());
        tq::StoreServices::setShared(store);
    }
};

// A reply to a request made before a first download's page is older than
// every row of the table: it removes none of them, neither the page's rows
// it does not hold (the whole-type replace) nor those it holds and keeps
// out (the cache by field values).
TEST_F(FirstDownloadOrderTest, AReplyAskedBeforeAPageRemovesNoRowOfTheTable) {
    using Reply = std::function<bool(const fnd::Array&, Mark)>;
    const std::vector<std::pair<const char*, Reply>> replies = {
        {"replace", [this](const fnd::Array& items,
                           Mark asked) { return store->replaceItemsOfType("Task", items, asked); }},
        {"cache",
         [this](const fnd::Array& items, Mark asked) {
             return store->cacheItemsFromArray(items, {{"region", fnd::Value("EU")}}, asked);
         }},
    };
    for (const auto& [name, reply] : replies) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(store->truncateType("Task"));
        ASSERT_TRUE(page({fnd::Value(task("T1", "one"))}));
        const Mark asked = store->writeMark();
        ASSERT_TRUE(page({fnd::Value(task("T2", "two"))}));
        ASSERT_TRUE(reply({fnd::Value(task("T1", "stale"))}, asked));
        EXPECT_EQ(codeOf("T1"), "one");
        EXPECT_EQ(codeOf("T2"), "two");
    }
}

// A page that fails after the triggers were dropped (its table write, or a
// row that ends the transaction), then a new process, twice: the triggers
// are there again, no number was taken, and the pages after it are numbered
// as before the failure.
TEST_F(FirstDownloadOrderTest, AFailedPageThenARestartLeavesTheOrderAsItWas) {
    ASSERT_TRUE(page({fnd::Value(task("T1", "one"))}));
    const char* poisons[] = {
        "CREATE TRIGGER poison BEFORE INSERT ON TQM_tableWrites BEGIN SELECT RAISE(ABORT, 'full'); END",
        "CREATE TRIGGER poison BEFORE UPDATE ON TQM_tableWrites BEGIN SELECT RAISE(ABORT, 'full'); END",
        ("CREATE TRIGGER poison BEFORE INSERT ON north_sales_Task WHEN new.h_clientId = 'T3' BEGIN SELECT "
         "RAISE(ROLLBACK, 'gone'); END"),
    };
    for (const char* poison : poisons) {
        SCOPED_TRACE(poison);
        const Mark before = store->writeMark();
        const std::string tableWrite = readOne("select writeNumber from TQM_tableWrites");
        ASSERT_TRUE(write(poison));
        EXPECT_FALSE(page({fnd::Value(task("T2", "two")), fnd::Value(task("T3", "three"))}));
        ASSERT_TRUE(write("DROP TRIGGER poison"));
        EXPECT_EQ(triggers("north_sales_Task"), "2");
        EXPECT_EQ(store->writeMark(), before);
        EXPECT_EQ(readOne("select writeNumber from TQM_tableWrites"), tableWrite);
        EXPECT_EQ(codeOf("T2"), "<no row>");
        for (int restart = 0; restart < 2; ++restart) {
            ASSERT_NO_FATAL_FAILURE(reopen());
            EXPECT_EQ(triggers("north_sales_Task"), "2");
            EXPECT_EQ(store->writeMark(), before);
        }
        // The next page counts as one write of the table again; a reply
        // asked before it keeps out every copy.
        const Mark asked = store->writeMark();
        ASSERT_TRUE(page({fnd::Value(task("T2", "two"))}));
        EXPECT_EQ(readOne("select count(*) from TQM_writeOrder where tableName = 'north_sales_Task'"), "0");
        EXPECT_GT(std::stoll(readOne("select writeNumber from TQM_tableWrites")), asked);
        ASSERT_TRUE(store->cacheItemsFromArray({fnd::Value(task("T2", "stale"))}, {}, asked));
        EXPECT_EQ(codeOf("T2"), "two");
        ASSERT_TRUE(store->truncateType("Task"));
        ASSERT_TRUE(page({fnd::Value(task("T1", "one"))}));
    }
}

// Pages committed, then a new process (still before the first sync is
// over), twice: the pages go on counting as writes of the table, a local
// edit between them is numbered by the triggers, and the later pages and
// replies respect it.
TEST_F(FirstDownloadOrderTest, ARestartBetweenPagesKeepsTheNumbering) {
    ASSERT_TRUE(page({fnd::Value(task("T1", "one")), fnd::Value(order("O1", "first"))}));
    for (int restart = 0; restart < 2; ++restart) {
        ASSERT_NO_FATAL_FAILURE(reopen());
        EXPECT_EQ(triggers("north_sales_Task"), "2");
        EXPECT_EQ(triggers("north_sales_Order"), "2");
        const Mark asked = store->writeMark();
        const std::string n = std::to_string(restart + 2);
        ASSERT_TRUE(page({fnd::Value(task("T" + n, "more")), fnd::Value(order("O" + n, "more"))}));
        EXPECT_EQ(readOne("select count(*) from TQM_writeOrder where tableName = 'north_sales_Task'"), "0");
        ASSERT_TRUE(store->cacheItemsFromArray({fnd::Value(order("O1", "stale"))}, {}, asked));
        EXPECT_EQ(readOne("select code from north_sales_Order where h_clientId = 'O1'"), "first");
        EXPECT_EQ(readOne("select count(*) from north_sales_Order"), std::to_string(restart + 2));
    }
    // A local edit is numbered; a reply asked before it keeps it, a page
    // after it numbers its rows one by one.
    const Mark beforeEdit = store->writeMark();
    ASSERT_TRUE(store->transactCreateOrUpdateWithItem(task("T1", "edited")));
    EXPECT_GT(number("T1"), beforeEdit);
    ASSERT_NO_FATAL_FAILURE(reopen());
    ASSERT_TRUE(page({fnd::Value(task("T1", "server")), fnd::Value(task("T9", "nine"))}));
    EXPECT_EQ(codeOf("T1"), "edited");
    EXPECT_GT(number("T9"), beforeEdit);
    ASSERT_TRUE(store->cacheItemsFromArray({fnd::Value(task("T9", "stale"))}, {}, beforeEdit));
    EXPECT_EQ(codeOf("T9"), "nine");
}

// Other writers of a table between a first download's pages: raw SQL and a
// deletion (the server's or the device's) number their rows, and the
// table's later pages number theirs; a reply asked before takes only what
// no write since touched.
TEST_F(FirstDownloadOrderTest, OtherWritersBetweenPages) {
    const std::vector<std::pair<const char*, std::function<bool()>>> writers = {
        {"raw SQL",
         [this] {
             return store->executeUpdateQuery(
                 "insert into north_sales_Task (h_clientId, h_id, code) values ('R1', 'S-R1', 'raw')");
         }},
        {"received deletion",
         [this] {
             fnd::Array deleted;
             return store->deleteReceivedItems({fnd::Value(task("T1", ""))}, deleted);
         }},
        {"device delete", [this] { return store->deleteItems({fnd::Value(task("T1", ""))}); }},
    };
    for (const auto& [name, writeBetween] : writers) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(store->truncateType("Task"));
        ASSERT_TRUE(write("delete from zelmore_events"));
        ASSERT_TRUE(page({fnd::Value(task("T1", "one"))}));
        const Mark asked = store->writeMark();
        ASSERT_TRUE(writeBetween());
        ASSERT_TRUE(page({fnd::Value(task("T2", "two"))}));
        EXPECT_GT(number("T2"), asked);
        // A reply asked before the writes brings back no row deleted since,
        // overwrites none written since, and adds what the table lacks.
        ASSERT_TRUE(store->cacheItemsFromArray(
            {fnd::Value(task("T1", "stale")), fnd::Value(task("T2", "stale")), fnd::Value(task("T5", "new"))},
            {}, asked));
        EXPECT_EQ(codeOf("T1"), std::string(name) == "raw SQL" ? "stale" : "<no row>");
        EXPECT_EQ(codeOf("T2"), "two");
        EXPECT_EQ(codeOf("T5"), "new");
    }
}

// A store of the release before this order of writes (its entries in
// TQM_rowWrites, with the server's times as ISO text), opened in the middle
// of a first download: its rows stay numbered one by one, their times keep
// older copies out, and its next pages are numbered as well.
TEST_F(FirstDownloadOrderTest, AnEarlierReleasesStoreOpenedMidDownload) {
    sync->synced = true;  // the earlier release numbered every row
    ASSERT_TRUE(page({fnd::Value(task("T1", "late", kLate))}));
    sync->synced = false;
    for (const char* sql : {
             "CREATE TABLE TQM_rowWrites (writeNumber INTEGER PRIMARY KEY, tableName text, clientId text, "
             "serverUpdatedAt text, UNIQUE (tableName, clientId))",
             "INSERT INTO TQM_rowWrites SELECT writeNumber, tableName, clientId, '2026-03-01T10:05:00Z' FROM "
             "TQM_writeOrder WHERE serverId IS NULL",
             "DROP TRIGGER tqm_order_written_north_sales_Task",
             "DROP TRIGGER tqm_order_removed_north_sales_Task",
             "CREATE TRIGGER tqm_written_north_sales_Task AFTER INSERT ON north_sales_Task BEGIN INSERT OR "
             "REPLACE INTO TQM_rowWrites (tableName, clientId) VALUES ('north_sales_Task', new.h_clientId); "
             "END",
             "DROP TABLE TQM_writeOrder",
             "DROP TABLE TQM_writeCount",
             "DROP TABLE TQM_tableWrites",
         }) {
        ASSERT_TRUE(write(sql)) << sql;
    }
    ASSERT_NO_FATAL_FAILURE(reopen());
    EXPECT_EQ(triggers("north_sales_Task"), "2");
    EXPECT_EQ(readOne("select serverUpdatedAt from TQM_writeOrder where clientId = 'T1'"), kLate);
    const Mark asked = store->writeMark();
    ASSERT_TRUE(page({fnd::Value(task("T1", "early", kEarly)), fnd::Value(task("T2", "two", kEarly))}));
    EXPECT_EQ(codeOf("T1"), "late");
    EXPECT_GT(number("T2"), asked);
    // Beside the adopted ISO text, the new entries' times compare as well.
    ASSERT_TRUE(page({fnd::Value(task("T2", "older", "2026-03-01T09:00:00Z")),
                      fnd::Value(task("T1", "later", "2026-03-01T11:00:00Z"))}));
    EXPECT_EQ(codeOf("T1"), "later");
    EXPECT_EQ(codeOf("T2"), "two");
    // A deletion keeps the adopted text time of the row it removes.
    ASSERT_TRUE(
        write("UPDATE TQM_writeOrder SET serverUpdatedAt = '2026-03-01T12:00:00Z' WHERE clientId = 'T1'"));
    fnd::Array deleted;
    ASSERT_TRUE(store->deleteReceivedItems({fnd::Value(task("T1", ""))}, deleted));
    ASSERT_TRUE(page({fnd::Value(task("T1", "before the deletion", "2026-03-01T11:30:00Z"))}));
    EXPECT_EQ(codeOf("T1"), "<no row>");
    ASSERT_TRUE(page({fnd::Value(task("T1", "made again", "2026-03-01T12:30:00Z"))}));
    EXPECT_EQ(codeOf("T1"), "made again");
}

// The server's times keep their fractions: a copy stamped as the row's copy
// (to the microsecond) lands, as one of the same whole second does, and one
// stamped a microsecond before stays out.
TEST_F(FirstDownloadOrderTest, ServerTimesKeepTheirFractions) {
    sync->synced = true;
    ASSERT_TRUE(page({fnd::Value(task("T1", "held", "2026-03-01T10:05:00.123456Z"))}));
    ASSERT_TRUE(page({fnd::Value(task("T1", "before", "2026-03-01T10:05:00.123455Z"))}));
    EXPECT_EQ(codeOf("T1"), "held");
    ASSERT_TRUE(page({fnd::Value(task("T1", "same", "2026-03-01T10:05:00.123456Z"))}));
    EXPECT_EQ(codeOf("T1"), "same");
}

// A schema received again in other letters during the download: its pages
// still count as writes of the one table, and the table's records are found
// whatever the spelling.
TEST_F(FirstDownloadOrderTest, ATableSpeltInOtherLetters) {
    ASSERT_TRUE(page({fnd::Value(task("T1", "one"))}));
    const char* upper = R"({"type":"Task","category":"sales","community":"North","fields":[
        {"name":"code","dataType":"string"},{"name":"region","dataType":"string"}]})";
    ASSERT_TRUE(store->processItemSchema(tq::TQMItemSchema::initWithJSONString(upper), upper));
    const Mark asked = store->writeMark();
    ASSERT_TRUE(page({fnd::Value(task("T2", "two"))}));
    EXPECT_EQ(readOne("select count(*) from TQM_tableWrites"), "1");
    EXPECT_EQ(triggers("north_sales_Task"), "2");
    ASSERT_TRUE(store->cacheItemsFromArray({fnd::Value(task("T2", "stale")), fnd::Value(task("T3", "new"))},
                                           {}, asked));
    EXPECT_EQ(codeOf("T2"), "two");
    EXPECT_EQ(codeOf("T3"), "<no row>");
    ASSERT_TRUE(store->transactCreateOrUpdateWithItem(task("T2", "edited")));
    EXPECT_GT(number("T2"), asked);
}

}  // namespace

// How a bulk writer sets its tables' triggers aside: a poll page by a mark
// in its own transaction, so it changes no schema, a first download's page
// by dropping them; what a host service that throws inside a page leaves
// (nothing, and later edits numbered); the previous release's triggers
// renewed on open; and a mark a file holds at a restart.
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BulkWriteFixture.h"
#include "datamodel/TQMDimension.h"
#include "datamodel/TQMItem.h"
#include "datamodel/TQMItemHeader.h"
#include "store/sqlite/SqlDatabase.h"
#include "store/sqlite/SqlDatabaseQueue.h"

namespace {

using Mark = tq::TQMDataManager::WriteMark;

// The sync client as a host fills it, whose services throw at their n-th
// call made inside a block of the store's writer.
class ThrowingInWriterSync : public storetest::FakeSync {
  public:
    std::shared_ptr<tq::SqlDatabaseQueue> writer;
    std::atomic<int> throwAt{0};  // none while 0
    mutable std::atomic<int> calls{0};

    bool zelmoreHasSynced() const override {
        fail();
        return FakeSync::zelmoreHasSynced();
    }
    std::optional<std::string> communityName() const override {
        fail();
        return FakeSync::communityName();
    }
    bool requiresOldstyleWordlookup() const override {
        fail();
        return FakeSync::requiresOldstyleWordlookup();
    }
    std::optional<std::string> credentialedUserId() const override {
        fail();
        return FakeSync::credentialedUserId();
    }

  private:
    void fail() const {
        if (throwAt.load() == 0 || !writer || !writer->isRunningBlockOnCurrentThread()) return;
        if (++calls == throwAt.load()) throw std::runtime_error("the host's service failed");
    }
};

const char* const kBulkWriteMarksDimension =
    R"({"type":"Dimension","category":"dimension","community":"north","fields":[
        {"name":"path","dataType":"string","primary":true},{"name":"level","dataType":"string"}]})";

class BulkWriteMarksTest : public storetest::BulkWriteFixture {
  protected:
    BulkWriteMarksTest() { sync = host; }
    void SetUp() override {
        BulkWriteFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(storetest::registerSchemas(*store, {kBulkWriteMarksDimension}));
        sync->synced = true;
        host->writer = store->writerQueue();
    }
    void TearDown() override {
        tq::TQMDimension::evictAllForTesting();
        BulkWriteFixture::TearDown();
    }
    // A dimension member, whose row the store writes with the host's word
    // on whether the first download is done.
    static std::shared_ptr<tq::TQMItem> member(const std::string& clientId) {
        auto item = tq::TQMItem::initWithType(
            "Dimension", {{"path", fnd::Value("/Regions/" + clientId)}, {"level", fnd::Value("Region")}},
            std::nullopt);
        item->header()->setClientId(clientId);
        return item;
    }
    bool page(const fnd::Array& items) {
        fnd::Array stored;
        return store->saveReceivedItems(items, stored);
    }
    // The file's schema as another connection on it sees it.
    std::string schemaVersion() {
        tq::SqlDatabase other(store->databasePath());
        if (!other.open()) return "<not opened>";
        auto rows = other.executeQuery("PRAGMA schema_version");
        return rows.next() ? rows.stringForColumn(0) : std::string("<no row>");
    }
    // Three local edits of Tasks, each saved and numbered after `after`.
    void threeLocalEdits(const std::string& prefix, Mark after) {
        for (int i = 0; i < 3; ++i) {
            const std::string id = prefix + std::to_string(i);
            EXPECT_TRUE(store->transactCreateOrUpdateWithItem(task(id, "edited"))) << id;
            EXPECT_EQ(codeOf(id), "edited") << id;
            EXPECT_GT(number("north_sales_Task", id), after) << id;
        }
    }
    // A new process over the same file.
    void reopen() {
        store->closeDatabase();
        store = std::make_shared<tq::TQMDataManager>();
        ASSERT_TRUE(open());
        tq::StoreServices::setShared(store);
        host->writer = store->writerQueue();
    }
    std::shared_ptr<ThrowingInWriterSync> host = std::make_shared<ThrowingInWriterSync>();
};

// A host service that throws at each of its calls inside a received page
// (before the first download is done and after): the page fails and leaves
// nothing, the writer is outside any transaction, no table stays marked,
// and three local edits save and are numbered; then the page saves whole.
TEST_F(BulkWriteMarksTest, AHostServiceThrowingInsideAPageLeavesTheWriterWorking) {
    for (const bool synced : {false, true}) {
        SCOPED_TRACE(synced ? "synced" : "first download");
        sync->synced = synced;
        const std::string tag = synced ? "s" : "f";
        bool saved = false;
        for (int at = 1; at < 40 && !saved; ++at) {
            SCOPED_TRACE("throw at call " + std::to_string(at));
            const std::string id = tag + std::to_string(at);
            const fnd::Array items{fnd::Value(task("P" + id, "page")), fnd::Value(member("D" + id)),
                                   fnd::Value(order("O" + id, "page")), fnd::Value(note("N" + id, "page"))};
            const Mark before = store->writeMark();
            host->calls = 0;
            host->throwAt = at;
            saved = page(items);
            host->throwAt = 0;
            if (saved) {
                EXPECT_GT(at, synced ? 3 : 1);  // calls made before the rows and among them threw
                EXPECT_EQ(codeOf("P" + id), "page");
                break;
            }
            EXPECT_EQ(codeOf("P" + id), "<no row>");
            EXPECT_EQ(readOne("select count(*) from north_block_Line where parent_id = 'O" + id + "'"), "0");
            EXPECT_EQ(store->writeMark(), before);
            EXPECT_EQ(readOne("select count(*) from TQM_bulkWriting"), "0");
            ASSERT_NO_FATAL_FAILURE(threeLocalEdits("L" + id + "-", before));
            EXPECT_EQ(triggers("north_sales_Task"), "2");
        }
        EXPECT_TRUE(saved);
    }
}

// The frequent bulk writers (a poll page, a reply cached by field values)
// change no schema: a connection on the file prepares nothing again after
// them. The large, rare ones (a first download's page, a whole-type
// replace) drop their tables' triggers and make them again. All of their
// rows are numbered, the triggers stand after each, and the local edits
// after them are numbered.
TEST_F(BulkWriteMarksTest, PollPagesAndCachedRepliesChangeNoSchema) {
    std::string version = schemaVersion();
    sync->synced = false;
    ASSERT_TRUE(page({fnd::Value(task("T1", "first")), fnd::Value(order("O1", "first"))}));
    EXPECT_NE(schemaVersion(), version);
    EXPECT_EQ(triggers("north_sales_Task"), "2");
    sync->synced = true;
    version = schemaVersion();
    Mark before = store->writeMark();
    ASSERT_TRUE(page({fnd::Value(task("T2", "poll")), fnd::Value(note("N1", "poll"))}));
    EXPECT_GT(number("north_sales_Task", "T2"), before);
    EXPECT_EQ(schemaVersion(), version);
    before = store->writeMark();
    ASSERT_TRUE(store->replaceItemsOfType("Task", {fnd::Value(task("T3", "reply"))}, before));
    EXPECT_GT(number("north_sales_Task", "T3"), before);
    EXPECT_GT(number("north_sales_Task", "T2"), before);  // removed by the reply
    EXPECT_NE(schemaVersion(), version);
    EXPECT_EQ(triggers("north_sales_Task"), "2");
    version = schemaVersion();
    before = store->writeMark();
    ASSERT_TRUE(store->cacheItemsFromArray({fnd::Value(task("T4", "cached"))}, {{"region", fnd::Value("EU")}},
                                           before));
    EXPECT_GT(number("north_sales_Task", "T4"), before);
    EXPECT_EQ(schemaVersion(), version);
    EXPECT_EQ(readOne("select count(*) from TQM_bulkWriting"), "0");
    ASSERT_NO_FATAL_FAILURE(threeLocalEdits("L", store->writeMark()));
}

// A store the previous release wrote: its triggers set nothing aside for a
// bulk writer (each page dropped them and made them again) and it has no
// marks' table. Opened, its triggers are this release's, every one of them:
// a first download's page into an uncovered table writes no entry, a poll
// page changes no schema, and local edits are numbered.
TEST_F(BulkWriteMarksTest, ThePreviousReleasesTriggersAreRenewedOnOpen) {
    sync->synced = false;
    for (const std::string table : {"north_sales_Task", "north_sales_Order", "north_sales_Note"}) {
        const std::string next =
            "UPDATE TQM_writeCount SET lastNumber = lastNumber + 1; INSERT INTO TQM_writeOrder (tableName, "
            "clientId, writeNumber, serverId) VALUES ('" +
            table + "', ifnull(";
        const std::string thisNumber = ", ''), (SELECT lastNumber FROM TQM_writeCount), ";
        for (const std::string& sql : {
                 "DROP TRIGGER tqm_order_written_" + table,
                 "DROP TRIGGER tqm_order_removed_" + table,
                 "CREATE TRIGGER tqm_order_written_" + table + " AFTER INSERT ON " + table + " BEGIN " + next +
                     "new.h_clientId" + thisNumber +
                     "NULL) ON CONFLICT (tableName, clientId) DO UPDATE SET writeNumber = "
                     "excluded.writeNumber, serverId = NULL, serverUpdatedAt = NULL; END",
                 "CREATE TRIGGER tqm_order_removed_" + table + " AFTER DELETE ON " + table +
                     " WHEN NOT EXISTS (SELECT 1 FROM TQM_writeCount WHERE truncating = '" + table +
                     "') BEGIN " + next + "old.h_clientId" + thisNumber +
                     "ifnull(old.h_id, '')) ON CONFLICT (tableName, clientId) DO UPDATE SET "
                     "writeNumber = excluded.writeNumber, serverId = excluded.serverId; END",
             }) {
            ASSERT_TRUE(write(sql)) << sql;
        }
    }
    ASSERT_TRUE(write("DROP TABLE TQM_bulkWriting"));
    ASSERT_NO_FATAL_FAILURE(reopen());
    EXPECT_EQ(readOne("select count(*) from sqlite_master where type = 'trigger' and name like 'tqm_order_%'"),
              "8");
    EXPECT_EQ(readOne("select count(*) from sqlite_master where type = 'trigger' and name like 'tqm_order_%' "
                      "and instr(sql, 'TQM_bulkWriting') = 0"),
              "0");
    ASSERT_TRUE(page({fnd::Value(task("T1", "first")), fnd::Value(order("O1", "first"))}));
    EXPECT_EQ(readOne("select count(*) from TQM_writeOrder"), "0");
    sync->synced = true;
    const std::string version = schemaVersion();
    ASSERT_TRUE(page({fnd::Value(task("T2", "poll")), fnd::Value(order("O2", "poll"))}));
    EXPECT_EQ(schemaVersion(), version);
    ASSERT_NO_FATAL_FAILURE(threeLocalEdits("L", store->writeMark()));
    // Opened again, nothing is left to renew.
    ASSERT_NO_FATAL_FAILURE(reopen());
    EXPECT_EQ(schemaVersion(), version);
}

// A mark a file holds when a process opens it (none is ever committed: a
// writer killed mid-page takes its mark with it) is cleared by the open, so
// the table's local edits are numbered.
TEST_F(BulkWriteMarksTest, AnOpenClearsAMarkTheFileHolds) {
    ASSERT_TRUE(page({fnd::Value(task("T1", "one"))}));
    ASSERT_TRUE(write("INSERT INTO TQM_bulkWriting (tableName) VALUES ('north_sales_Task')"));
    ASSERT_NO_FATAL_FAILURE(reopen());
    EXPECT_EQ(readOne("select count(*) from TQM_bulkWriting"), "0");
    ASSERT_NO_FATAL_FAILURE(threeLocalEdits("L", store->writeMark()));
}

}  // namespace

// The two writers of a request's reply (a whole-type replace, which drops
// the table's triggers, and a reply cached by field values, which marks
// it), with a host service that throws at each of its calls inside their
// block (a dimension member's row asks the host whether the first download
// is done): the reply leaves nothing, no mark, the triggers in place, and
// three local edits save and are numbered; then the reply saves whole.
TEST_F(BulkWriteMarksTest, AHostServiceThrowingInsideARequestsReplyLeavesTheWriterWorking) {
    const std::string table = "north_dimension_Dimension";
    const auto stored = [&](const std::string& id) {
        return readOne("select count(*) from " + table + " where h_clientId = '" + id + "'");
    };
    for (const std::string kind : {"replace", "cache"}) {
        SCOPED_TRACE(kind);
        bool saved = false;
        int at = 1;
        for (; at < 40 && !saved; ++at) {
            SCOPED_TRACE("throw at call " + std::to_string(at));
            const std::string id = kind.substr(0, 1) + std::to_string(at);
            const Mark before = store->writeMark();
            host->calls = 0;
            host->throwAt = at;
            const fnd::Array reply{fnd::Value(member("A" + id)), fnd::Value(member("B" + id))};
            saved = kind == "replace" ? store->replaceItemsOfType("Dimension", reply, before)
                                      : store->cacheItemsFromArray(reply, {{"level", fnd::Value("Region")}}, before);
            host->throwAt = 0;
            if (saved) {
                EXPECT_EQ(stored("B" + id), "1");
                EXPECT_GT(number(table, "B" + id), before);
                break;
            }
            EXPECT_EQ(stored("A" + id), "0");
            EXPECT_EQ(store->writeMark(), before);
            EXPECT_EQ(readOne("select count(*) from TQM_bulkWriting"), "0");
            EXPECT_EQ(triggers(table), "2");
            ASSERT_NO_FATAL_FAILURE(threeLocalEdits("L" + id + "-", before));
            EXPECT_TRUE(store->transactCreateOrUpdateWithItem(member("E" + id))) << id;
            EXPECT_GT(number(table, "E" + id), before);
        }
        EXPECT_TRUE(saved);
        EXPECT_GT(at, 1);  // the host was called inside the reply's block, and threw
    }
}

// Another connection on the file while a poll page holds its mark (a probe
// fired by the page's own row writes): it sees no mark and cannot write
// (the page holds the write lock); once the page commits, its write is
// numbered by the triggers.
TEST_F(BulkWriteMarksTest, AnotherConnectionNeverSeesAPollPagesMark) {
    tq::SqlDatabase other(store->databasePath());
    ASSERT_TRUE(other.open());
    other.setMaxBusyRetryTimeInterval(0);
    std::string seen;
    bool wrote = true;
    ASSERT_TRUE(store->writerQueue()->inDatabase([&](tq::SqlDatabase& db) {
        EXPECT_TRUE(db.makeFunction("bulk_marks_probe", 0, [&](const fnd::Array&) {
            if (seen.empty()) {
                auto rows = other.executeQuery("select count(*) from TQM_bulkWriting");
                seen = rows.next() ? rows.stringForColumn(0) : std::string("<no row>");
                rows.close();
                wrote = other.executeUpdate(
                    "insert into north_sales_Task (h_clientId, code) values ('Other1', 'other')");
                auto own = db.executeQuery("select count(*) from TQM_bulkWriting");
                if (!own.next() || own.stringForColumn(0) != "1") seen += " (not marked in the page)";
            }
            return fnd::Value(0);
        }));
        EXPECT_TRUE(db.executeUpdate("create temp trigger bulk_marks_probe_on_task after insert on "
                                     "north_sales_Task begin select bulk_marks_probe(); end"));
    }));
    const Mark before = store->writeMark();
    ASSERT_TRUE(page({fnd::Value(task("T1", "poll"))}));
    EXPECT_EQ(seen, "0");
    EXPECT_FALSE(wrote);
    ASSERT_TRUE(store->writerQueue()->inDatabase(
        [](tq::SqlDatabase& db) { EXPECT_TRUE(db.executeUpdate("drop trigger bulk_marks_probe_on_task")); }));
    const Mark paged = store->writeMark();
    EXPECT_GT(paged, before);
    EXPECT_TRUE(other.executeUpdate("insert into north_sales_Task (h_clientId, code) values ('Other1', 'other')"));
    EXPECT_GT(number("north_sales_Task", "Other1"), paged);
}
